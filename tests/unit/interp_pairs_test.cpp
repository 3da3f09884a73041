// Instruction pairs that the loop runs as one step (an address and the load
// through it, a constant and the operation on it, a comparison and the
// branch on it) behave exactly like the two instructions one after the
// other: same results, same errors at the same addresses, and a budgeted
// run (the fuzz target's) counts both.
#include "tests/unit/interp_harness.h"

using namespace kx;
using namespace kx::test;

namespace {

Outcome runBudgeted(Machine& m) {
  Outcome o;
  try {
    o.result = executeWithBudget(*m.vm, 0, nullptr, 0, 1'000'000);
    o.ok = true;
  } catch (const EKXVMError& e) {
    o.message = e.message();
    o.address = e.Address;
  }
  return o;
}

TEST(InterpPairs, PairsMatchTheInstructionsOneByOne) {
  const struct {
    const char* code;
    int64_t result;   // when error is empty
    const char* error;
    int32_t at;
  } cases[] = {
      // comparisons feeding JUMPF, NOT JUMPF, or the stack
      {"PUSHC 1\nPUSHC 2\nLT\nJUMPF no\nHALT 1\nno: HALT 2", 1, "", 0},
      {"PUSHC 3\nPUSHC 2\nLT\nJUMPF no\nHALT 1\nno: HALT 2", 2, "", 0},
      {"PUSHC 3\nPUSHC 2\nGT\nNOT\nJUMPF no\nHALT 1\nno: HALT 2", 2, "", 0},
      {"PUSHC 2\nPUSHC 2\nEQ\nNOT\nJUMPF no\nHALT 1\nno: HALT 2", 2, "", 0},
      {"PUSHC 2\nPUSHC 2\nEQ\nNOT\nNOT\nJUMPT yes\nHALT 1\nyes: HALT 2", 2, "", 0},
      {"FPUSHC 1.5\nFPUSHC 2.5\nFLT\nJUMPF no\nHALT 1\nno: HALT 2", 1, "", 0},
      {"FPUSHC 1.5\nFPUSHC 2.5\nFGT\nNOT\nJUMPF no\nHALT 1\nno: HALT 2", 1, "", 0},
      // constants feeding ADD and comparisons
      {"PUSHC 40\nPUSHC 2\nADD\nGLOBAL 0\nPOPR\nPUSHGLB 0\nPUSHC 42\nEQ\nJUMPF no\nHALT 1\nno: HALT 2", 1, "", 0},
      {"PUSHC 5\nPUSHC 9\nLT\nPUSHC -1\nEQ\nJUMPF no\nHALT 1\nno: HALT 2", 1, "", 0},
      {"PUSHC 5\nPUSHC 9\nGT\nJUMPT yes\nHALT 1\nyes: HALT 2", 1, "", 0},
      // addresses feeding PUSH and FPUSH
      {"GLOBAL 0\nFSETC 2.5\nGLOBAL 0\nFPUSH\nFPUSHC 2.5\nFEQ\nJUMPF no\nHALT 1\nno: HALT 2", 1, "", 0},
      {"GLOBAL 8\nSETC 7\nGLOBAL 0\nPUSHC 2\nARRAY 0, 3, 4\nPUSH\nPUSHC 7\nEQ\nJUMPF no\nHALT 1\nno: HALT 2", 1, "",
       0},
      {"GLOBAL 8\nFSETC 0.5\nGLOBAL 0\nADDC 8\nFPUSH\nFPUSHC 0.5\nFEQ\nJUMPF no\nHALT 1\nno: HALT 2", 1, "", 0},
      {"GLOBAL 12\nSETC 9\nGLOBAL 0\nPUSHC 5\nPUSHC 3\nDYNARR 4\nPUSH\nPUSHC 9\nEQ\nJUMPF no\nHALT 1\nno: HALT 2", 1,
       "", 0},
      // failures inside a pair belong to its second instruction
      {"PUSHC 0x10000\nADDC 0x7FFFFFF0\nPUSH", 0, "Memory access violation", 10},
      {"PUSHC 0x7FFF0000\nPUSHC 2\nARRAY 0, 9, 4\nFPUSH", 0, "Memory access violation", 23},
      {"FREE 12\nPUSHC 1\nADD", 0, "Stack underflow", 10},
      {"FREE 12\nPUSHC 1\nLT", 0, "Stack underflow", 10},
      {"FPUSHC 0\nFPUSHC 0\nFDIV\nFPUSHC 1\nFLT\nJUMPF no\nno: HALT 2", 0, "General math error", 18},
      // falling off the code right after a pair
      {"PUSHC 1\nPUSHC 2\nLT", 0, "Memory access violation", 10},
      {"PUSHC 1\nPUSHC 2\nLT\nNOT", 0, "Memory access violation", 11},
      {"GLOBAL 0\nFPUSH", 0, "Memory access violation", 5},
      {"PUSHC 3\nPUSHC 2\nGT\nJUMPF 1000", 0, "Memory access violation", 11},
      {"PUSHC 2\nPUSHC 3\nGT\nJUMPF 1000", 0, "Memory access violation", 11},
      {"PUSHC -1\nJUMPF 1000", 0, "Memory access violation", 5},
      {"PUSHC 0\nJUMPTREL 1000", 0, "Memory access violation", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Machine m(c.code);
    Outcome fast = m.run();
    Machine budgeted(c.code);
    Outcome slow = runBudgeted(budgeted);
    EXPECT_EQ(fast.ok, slow.ok);
    EXPECT_EQ(fast.result, slow.result);
    EXPECT_EQ(fast.message, slow.message);
    EXPECT_EQ(fast.address, slow.address);
    if (*c.error) {
      ASSERT_FALSE(fast.ok);
      EXPECT_EQ(fast.message, runtimeError(c.error, c.at));
    } else {
      ASSERT_TRUE(fast.ok) << fast.message;
      EXPECT_EQ(fast.result, c.result);
    }
  }
}

TEST(InterpPairs, AJumpMayLandOnTheSecondInstructionOfAPair) {
  // The pair PUSHC 1, ADD is entered in the middle from the JUMP: ADD then
  // adds to what the stack holds.
  Machine m(returning("PUSHC 10\nJUMP add\nPUSHC 1\nadd: ADD"));
  Machine n(returning("PUSHC 10\nPUSHC 5\nJUMP add\nPUSHC 1\nadd: ADD"));
  Outcome o = n.run();
  ASSERT_TRUE(o.ok) << o.message;
  EXPECT_EQ(o.low(), 15);
  Outcome p = m.run();  // ADD with the return address below: no crash, a value
  EXPECT_TRUE(p.ok);
}

TEST(InterpPairs, BudgetedRunsCountBothInstructionsOfAPair) {
  // n instructions before the HALT: a budget of n stops short of it.
  const struct {
    const char* code;
    uint64_t before;
  } cases[] = {
      {"PUSHC 1\nPUSHC 2\nLT\nHALT 7", 3},
      {"PUSHC 1\nPUSHC 2\nLT\nJUMPF h\nh: HALT 7", 4},
      {"PUSHC 1\nPUSHC 2\nLT\nNOT\nJUMPF h\nh: HALT 7", 5},
      {"GLOBAL 0\nFPUSH\nHALT 7", 2},
      {"PUSHC 1\nPUSHC 2\nADD\nHALT 7", 3},
      // sequences the decoder fuses
      {"GLOBAL 8\nGLOBAL 0\nFMOVE\nHALT 7", 3},
      {"GLOBAL 0\nPUSHGLB 0\nPUSHC 1\nADD\nPOP\nHALT 7", 5},
      {"FPUSHC 1\nFPUSHC 2\nGLOBAL 0\nFPUSH\nFMUL\nHALT 7", 5},
      {"FPUSHC 1\nGLOBAL 0\nPUSHGLB 0\nARRAY 0, 3, 8\nFPUSH\nFADD\nHALT 7", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Machine m(c.code);
    EXPECT_THROW(executeWithBudget(*m.vm, 0, nullptr, 0, c.before), InstructionBudgetExhausted);
    EXPECT_EQ(executeWithBudget(*m.vm, 0, nullptr, 0, c.before + 1), 7);
  }
}

}  // namespace
