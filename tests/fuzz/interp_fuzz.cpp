// Fuzz target: arbitrary bytes run as code.  Every input must end normally,
// with a run-time error, or by exhausting the instruction budget; anything
// else (a crash, a sanitizer report, another exception) is a finding.
//
// Each input runs twice, with the decoder's fused sequences and with every
// instruction apart, each on a value stack filled with zeros; the two runs
// must end the same way (result, error text and address, or the budget) and
// leave the same bytes in code and data.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vm/interpreter.h"
#include "vm/vm.h"

namespace {

struct Ending {
  int how = 0;  // 0 normal, 1 run-time error, 2 budget exhausted
  int64_t result = 0;
  std::string message;
  int32_t address = 0;
  std::vector<uint8_t> memory;
  bool operator==(const Ending&) const = default;
};

// Fills the thread's value stack with zeros (PUSHC 0 until it overflows),
// so that an input reading stack cells it never wrote reads the same bytes
// in both runs.
void scrubStack(kx::TKXVM& vm) {
  const uint8_t loop[] = {20, 0, 0, 0, 0, 6, 0, 0, 0, 0};  // PUSHC 0; JUMP 0
  std::memcpy(vm.memory(), loop, sizeof loop);
  vm.CodeSize = int32_t(sizeof loop);
  try {
    vm.Execute(0, nullptr, 0);
  } catch (const kx::EKXVMError&) {
  }
}

// Instructions per run.  A loop whose every turn raises and handles an
// error costs a host exception per turn, some 30 microseconds under the
// sanitizers: the budget keeps such an input within a few seconds.
constexpr uint64_t kBudget = 20000;

// Both runs of an input must start from the same machine: its whole code and
// data area and its string slots are cleared, the value stack zeroed.  (What
// a run leaves in the heap, and the heap addresses it gets, can still
// differ; an input whose result depends on them may be reported too.)
Ending runOnce(kx::TKXVM& vm, const uint8_t* data, size_t size, bool fused) {
  scrubStack(vm);
  std::memset(vm.memory(), 0, kx::TKXVM::MemoryCapacity);
  for (int32_t i = 0; i < kx::TKXVM::StringCapacity; ++i)
    if (vm.strings()[i]) vm.strings()[i] = 0;  // a script may have stored anything there
  std::memcpy(vm.memory(), data, size);
  vm.CodeSize = int32_t(size);
  vm.DataSize = 4096;
  Ending e;
  try {
    e.result = fused ? kx::executeWithBudget(vm, 0, nullptr, 0, kBudget) : kx::executeUnfused(vm, 0, nullptr, 0, kBudget);
  } catch (const kx::EKXVMError& x) {
    e.how = 1;
    e.message = x.message();
    e.address = x.Address;
  } catch (const kx::InstructionBudgetExhausted&) {
    e.how = 2;
  }
  e.memory.assign(vm.memory(), vm.memory() + size + 4096);
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kx::TKXVM* vm = new kx::TKXVM;
  if (size > 65536) return 0;
  const Ending fused = runOnce(*vm, data, size, true);
  const Ending apart = runOnce(*vm, data, size, false);
  if (!(fused == apart)) {  // a fused sequence behaved differently
    for (const Ending* e : {&fused, &apart}) {
      size_t firstDiff = 0;
      while (firstDiff < e->memory.size() && fused.memory[firstDiff] == apart.memory[firstDiff]) ++firstDiff;
      std::fprintf(stderr, "%s: how %d result %lld address %d '%s', memory differs from byte %zu\n",
                   e == &fused ? "fused" : "apart", e->how, static_cast<long long>(e->result), e->address,
                   e->message.c_str(), firstDiff);
    }
    std::abort();
  }
  return 0;
}
