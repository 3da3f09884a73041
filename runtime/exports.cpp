// The runtime library's table of groups, and the registration of groups.
#include "runtime/exports.h"

#include <mutex>

namespace kx::runtime {
namespace {

// Rows run in table order, and registerExports hands the whole table to registerGroups, so a new
// library file needs a row here as well as its declaration in the header.
constexpr LibraryGroup kGroups[] = {
    {"variants", registerVariantExports},
    {"errors", registerErrorExports},
    {"strings", registerStringExports},
    {"console", registerConsoleExports},
    {"memory", registerMemoryExports},
    {"arrays", registerArrayExports},
    {"encodings", registerEncodingExports},
    {"mathematics", registerMathExports},
    {"statistics", registerStatisticsExports},
    {"complex numbers", registerComplexExports},
    {"matrices", registerMatrixExports},
    {"dates and times", registerDateTimeExports},
    {"date texts", registerDateTextExports},
    {"file names", registerFileNameExports},
    {"file operations", registerFileOpExports},
    {"processes", registerProcessExports},
    {"screen values", registerScreenValueExports},
};

}  // namespace

void registerGroups(std::span<const LibraryGroup> groups) {
  for (const LibraryGroup& group : groups) group.registerGroup();
}

void registerExports() {
  // std::call_once makes concurrent first callers wait until every group has registered; if a
  // group's function throws, the call does not count and the next call starts again at the first
  // row.
  static std::once_flag once;
  std::call_once(once, [] { registerGroups(kGroups); });
}

}  // namespace kx::runtime
