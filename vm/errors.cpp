// Out-of-line raisers for the hot memory checks: keeps the throw off the
// inlined fast paths of the accessors.
#include "vm/errors.h"

namespace kx {

void throwAccessViolation() { throw EAccessViolation("Memory access violation"); }
void throwOutOfMemory() { throw EOutOfMemory("Out of memory"); }

std::string exceptionMessage(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

}  // namespace kx
