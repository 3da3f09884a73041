// The registry of end-of-outermost-run hooks.
#include "vm/run_hooks.h"

#include <mutex>
#include <vector>

namespace kx {
namespace {

std::mutex& hooksMutex() {
  static std::mutex m;
  return m;
}
std::vector<RunEndHook>& hooks() {
  static std::vector<RunEndHook> h;
  return h;
}

}  // namespace

void addOutermostRunEndHook(RunEndHook hook) {
  if (!hook) return;
  std::lock_guard lock(hooksMutex());
  for (RunEndHook h : hooks())
    if (h == hook) return;
  hooks().push_back(hook);
}

void runOutermostRunEndHooks() noexcept {
  // A hook that runs script code ends another outermost run; its hooks are
  // the ones already running.
  thread_local bool running = false;
  if (running) return;
  running = true;
  std::vector<RunEndHook> copy;
  {
    std::lock_guard lock(hooksMutex());
    copy = hooks();
  }
  for (RunEndHook h : copy) {
    try {
      h();
    } catch (...) {
    }
  }
  running = false;
}

}  // namespace kx
