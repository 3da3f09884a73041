// Fuzz target: arbitrary bytes run as code.  Every input must end normally,
// with a run-time error, or by exhausting the instruction budget; anything
// else (a crash, a sanitizer report, another exception) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vm/interpreter.h"
#include "vm/vm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kx::TKXVM* vm = new kx::TKXVM;
  static size_t dirty = kx::TKXVM::MemoryCapacity;
  if (size > 65536) return 0;
  std::memset(vm->memory(), 0, dirty);  // the previous input may have written its data
  std::memcpy(vm->memory(), data, size);
  vm->CodeSize = int32_t(size);
  vm->DataSize = 4096;
  dirty = size + 4096 + 64;
  try {
    kx::executeWithBudget(*vm, 0, nullptr, 0, 200000);
  } catch (const kx::EKXVMError&) {
  } catch (const kx::InstructionBudgetExhausted&) {
  }
  return 0;
}
