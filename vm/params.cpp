// Storage of the script's command-line arguments.
#include "vm/params.h"

#include <mutex>

namespace kx {
namespace {
// g_mutex guards g_params, and every function below holds it while it touches the list.
std::mutex g_mutex;
std::vector<std::string> g_params;
}  // namespace

void setScriptParams(std::vector<std::string> params) {
  std::lock_guard lock(g_mutex);
  g_params = std::move(params);
}

int32_t scriptParamCount() {
  std::lock_guard lock(g_mutex);
  // Entry 0 is not counted, so {"prog", "a", "b"} gives 2. The empty check keeps size() - 1 from
  // wrapping around to a huge value.
  return g_params.empty() ? 0 : int32_t(g_params.size() - 1);
}

std::string scriptParam(int32_t index) {
  std::lock_guard lock(g_mutex);
  // Index 0 is valid. A negative index, or one at or past the end, gives an empty string.
  if (index < 0 || size_t(index) >= g_params.size()) return {};
  return g_params[size_t(index)];
}

}  // namespace kx
