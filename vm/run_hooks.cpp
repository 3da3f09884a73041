// The list of outermost-run-end hooks.
#include "vm/run_hooks.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <vector>

namespace kx {
namespace {
std::mutex g_mutex;
// A function-local static, so the list is built on first use.
std::vector<void (*)()>& hooks() {
  static std::vector<void (*)()> list;
  return list;
}
}  // namespace

void addOutermostRunEndHook(void (*hook)()) {
  std::lock_guard lock(g_mutex);
  auto& list = hooks();
  // Null hooks are ignored and a hook already present is not added again, so adding it twice runs
  // it once.
  if (hook && std::find(list.begin(), list.end(), hook) == list.end()) list.push_back(hook);
}

void runOutermostRunEndHooks() {
  std::vector<void (*)()> list;
  {
    std::lock_guard lock(g_mutex);
    // The hooks run on a copy, outside the lock. A hook may therefore add hooks without
    // deadlocking; those run on the next call.
    list = hooks();
  }
  std::exception_ptr first;
  for (auto hook : list) {
    try {
      hook();
    } catch (...) {
      // Only the first failure is kept, and later ones are dropped.
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace kx
