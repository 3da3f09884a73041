// registerExports: the one place that lists the library's files.
#include "runtime/exports.h"

#include <mutex>

namespace kx::runtime {

void registerExports() {
  static std::once_flag once;
  std::call_once(once, [] {
    registerVariantExports();
    registerErrorExports();
    registerStringExports();
    registerConsoleExports();
    registerMemoryExports();
    registerArrayExports();
    registerEncodingExports();
    registerMathExports();
    registerStatisticsExports();
    registerComplexExports();
    registerMatrixExports();
    registerDateTimeExports();
  });
}

}  // namespace kx::runtime
