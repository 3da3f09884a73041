// Malformed code: every image ends in a run-time error or runs on; none
// reaches host memory outside the machine's region.
#include <cstdio>
#include <cstdlib>
#include <random>

#include "tests/unit/interp_harness.h"
#include "vm/frame_layout.h"

using namespace kx;
using namespace kx::test;

namespace {

TEST(InterpRobustness, MalformedInstructionsAreRunTimeErrors) {
  const struct {
    const char* code;
    const char* error;
    int32_t at;
  } cases[] = {
      {".byte 125", "Invalid instruction", 0},
      {"NOP\n.byte 255", "Invalid instruction", 1},
      {"EXCEPT", "Invalid instruction", 0},
      {"ENDTRY 0", "Invalid instruction", 0},
      {"SALLOC 3", "Invalid instruction", 0},
      {"AXCHG 8, 0", "Invalid instruction", 0},
      {".byte 22\n.int 0\n.int 1000\n.byte 0", "Invalid instruction", 0},  // text runs past the code
      {"LOAD", "Stack underflow", 0},
      {"FREE 12\nADD", "Stack underflow", 5},
      {"FREE 1000000", "Stack underflow", 0},
      {"SFREE 4", "Stack underflow", 0},
      {"RET", "Stack underflow", 0},  // no frame
      {"ALLOC -1", "Out of memory", 0},
      {"SALLOC 0x7FFFFFFC", "Out of memory", 0},
      {"JUMP 100000", "Memory access violation", 0},
      {"JUMP -1", "Memory access violation", 0},
      {"JUMPREL -100", "Memory access violation", 0},
      {"NOP", "Memory access violation", 0},  // falls off the end of the code
      {"NEXT 999999", "Memory access violation", 0},
      {"PUSHC 0\nPUSH", "Memory access violation", 5},
      {"PUSHC 0x7FFFFFF0\nPUSHC 1\nPOP", "Memory access violation", 10},
      {"PUSHC 12345\nSLENGTH", "Memory access violation", 5},          // a string forged from an integer
      {"STRING 2\nPUSHC 0\nSPOP", "Memory access violation", 10},      // a misaligned slot
      {"PUSHC 0x10002\nPUSHC 1\nPUSHC 65\nSPUTCH", "Memory access violation", 15},
      {"FUNC 4", "Memory access violation", 0},                        // no such external
      {"PUSHC -4\nJUMPADR", "Memory access violation", 5},
      {"GLOBAL 0\nPUSHC 1\nPUSHC 0\nAPOPSTK 100000, 4", "Stack underflow", 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Machine m(c.code);
    expectRuntimeError(m.run(), c.error, c.at);
    EXPECT_EQ(m.vm->RunDepth.load(), 0);
  }
}

TEST(InterpRobustness, ForgedTryFramesAreNotTrusted) {
  // The script overwrites its own TRY frame's check cell: the error is not
  // caught by it but ends the run.
  Machine m("TRY h\nSTACK " + std::to_string(TryFrame::kCheckWord) + "\nPUSHC 0\nPOP\nPUSHC 0\nPUSH\nh: EXCEPT\nHALT 5");
  Outcome o = m.run();
  expectRuntimeError(o, "Memory access violation", 21);
}

TEST(InterpRobustness, StartOutsideTheCode) {
  Machine m("NOP");
  for (int32_t start : {-1, 1, 1 << 20, INT32_MIN}) {
    Outcome o = m.run(start);
    expectRuntimeError(o, "Memory access violation", start);
  }
}

// Random instruction streams: valid opcodes with small operands (so they
// address the stacks, the data and the code), sprinkled with raw bytes.
std::vector<uint8_t> randomImage(std::mt19937& rng) {
  std::vector<uint8_t> code;
  size_t n = 1 + rng() % 60;
  std::uniform_int_distribution<int> small(-16, 64);
  for (size_t i = 0; i < n; ++i) {
    if (rng() % 16 == 0) {
      code.push_back(uint8_t(rng()));
      continue;
    }
    uint8_t op = uint8_t(rng() % kOpCount);
    code.push_back(op);
    uint8_t kind = kOpInfo[op].kind;
    auto put = [&](int32_t v) {
      for (int k = 0; k < 4; ++k) code.push_back(uint8_t(uint32_t(v) >> (8 * k)));
    };
    auto operand = [&]() -> int32_t {
      switch (rng() % 6) {
        case 0: return int32_t(rng());
        case 1: return int32_t(rng() % 256) * 4;  // an offset inside small code
        default: return small(rng) * 4;
      }
    };
    switch (kind) {
      case kInt1: put(operand()); break;
      case kInt2: put(operand()); put(operand()); break;
      case kInt3: put(operand()); put(operand()); put(operand()); break;
      case kReal: put(operand()); put(operand()); break;
      case kSlotText: {
        int32_t len = int32_t(rng() % 6);
        put(small(rng) * 4);
        put(rng() % 8 == 0 ? int32_t(rng()) : len);
        for (int32_t k = 0; k < len; ++k) code.push_back(uint8_t('a' + rng() % 26));
        code.push_back(0);
        break;
      }
      default: break;
    }
  }
  return code;
}

// Runs in a child process: wild writes of random code may scribble over
// anything in the region, which must not leak into other tests.
[[noreturn]] void runRandomImages() {
  std::mt19937 rng(20261212);
  auto vm = std::make_unique<TKXVM>();
  int errors = 0, normal = 0;
  for (int round = 0; round < 4000; ++round) {
    std::vector<uint8_t> code = randomImage(rng);
    if (round % 4 == 0)
      for (uint8_t& b : code) b = uint8_t(rng());  // pure noise as well
    if (round % 200 == 0) vm = std::make_unique<TKXVM>();  // a fresh image now and then
    std::memset(vm->memory(), 0, 4096);
    std::memcpy(vm->memory(), code.data(), code.size());
    vm->CodeSize = int32_t(code.size());
    vm->DataSize = 256;
    try {
      executeWithBudget(*vm, 0, nullptr, 0, 20000);
      ++normal;
    } catch (const EKXVMError& e) {
      ++errors;
      if (e.message().rfind("Runtime error: \"", 0) != 0) {
        std::fprintf(stderr, "unexpected message: %s\n", e.message().c_str());
        std::exit(1);
      }
    } catch (const InstructionBudgetExhausted&) {
    }
    if (vm->RunDepth.load() != 0) std::exit(2);
  }
  vm.reset();
  std::exit(errors > 0 && normal > 0 ? 0 : 3);
}

TEST(InterpRobustness, RandomImagesEndInAnErrorOrRunOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(runRandomImages(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
