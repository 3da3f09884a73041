// Integer and real arithmetic, comparisons and their run-time errors.
#include <cmath>
#include <limits>

#include "tests/unit/interp_harness.h"

using namespace kx;
using namespace kx::test;

namespace {

constexpr int32_t kBody = 18;  // offset of the first instruction after returning()'s preamble

// One binary operation applied to a then b, with either the expected result or the exact run-time
// error text it must raise.
struct IntCase {
  const char* op;
  int32_t a, b;
  int32_t expected;
  const char* error;  // nullptr: no error
};

// Results wrap to 32 bits, and true comparisons give -1 while false ones give 0. DIV truncates
// toward zero and MOD takes the dividend's sign, so -7 DIV 2 = -3 and -7 MOD 2 = -1. SHL 1 by 33
// gives 2, so the count wraps modulo 32. SHR shifts in zeros, so -1 SHR 28 = 15.
TEST(InterpArith, IntegerBinaryOperations) {
  const IntCase cases[] = {
      {"ADD", 2147483647, 1, INT32_MIN, nullptr},
      {"SUB", INT32_MIN, 1, 2147483647, nullptr},
      {"MUL", 65536, 65537, 65536, nullptr},  // low 32 bits
      {"MUL", -3, 7, -21, nullptr},
      {"DIV", -7, 2, -3, nullptr},
      {"MOD", -7, 2, -1, nullptr},
      {"DIV", 7, -2, -3, nullptr},
      {"MOD", 7, -2, 1, nullptr},
      {"DIV", 5, 0, 0, "Dividing by zero"},
      {"MOD", 5, 0, 0, "Dividing by zero"},
      {"DIV", INT32_MIN, -1, 0, "Floating-point number overflow"},
      {"MOD", INT32_MIN, -1, 0, "Floating-point number overflow"},
      {"AND", 0x0FF0, 0x00FF, 0x00F0, nullptr},
      {"OR", 0x0F00, 0x00F0, 0x0FF0, nullptr},
      {"XOR", -1, 0x0F, ~0x0F, nullptr},
      {"SHL", 1, 33, 2, nullptr},
      {"SHL", 1, 31, INT32_MIN, nullptr},
      {"SHR", -1, 28, 15, nullptr},
      {"SHR", INT32_MIN, 31, 1, nullptr},
      {"EQ", 5, 5, -1, nullptr},
      {"EQ", 5, 6, 0, nullptr},
      {"LT", -1, 0, -1, nullptr},
      {"LT", 0, -1, 0, nullptr},
      {"GT", 0, -1, -1, nullptr},
      {"GT", 3, 3, 0, nullptr},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + std::to_string(c.a) + " " + std::to_string(c.b));
    // Program: push a, push b, then the operation, inside returning()'s preamble; the outcome's
    // low word is then compared.
    Machine m(returning("PUSHC " + std::to_string(c.a) + "\nPUSHC " + std::to_string(c.b) + "\n" + c.op));
    Outcome o = m.run();
    if (c.error) {
      // Each PUSHC is 5 bytes, so the operation starts at kBody + 10. The error must carry that
      // address, and the VM's name and message fields must both hold the same text.
      expectRuntimeError(o, c.error, kBody + 10);
      EXPECT_EQ(m.vm->ErrorName, c.error);
      EXPECT_EQ(m.vm->ErrorMessage, c.error);
      EXPECT_EQ(m.vm->ErrorAddress, kBody + 10);
    } else {
      ASSERT_TRUE(o.ok) << o.message;
      EXPECT_EQ(o.low(), c.expected);
    }
  }
}

TEST(InterpArith, IntegerUnaryAndImmediateOperations) {
  const struct {
    const char* code;
    int32_t expected;
  } cases[] = {
      {"PUSHC 5\nNEG", -5},
      {"PUSHC -2147483648\nNEG", INT32_MIN},
      {"PUSHC 0\nNOT", -1},
      {"PUSHC 7\nBNORM", -1},
      {"PUSHC 0\nBNORM", 0},
      {"PUSHC 0x7FFFFFFF\nADDC 1", INT32_MIN},
      {"PUSHC 0xFF0F\nANDC 0xF0", 0},
      {"PUSHC 0xFF0F\nANDC 0x0F", 0x0F},
      // NOT of the opposite comparison gives <=, >= and <>.
      {"PUSHC 3\nPUSHC 3\nGT\nNOT", -1},
  };
  expectResults(cases);
}

// No preamble here: global 0 is seeded before the run and read afterwards, so each case checks
// what the update left in memory. VARDEC wraps INT32_MIN to INT32_MAX. POPMSK replaces only the
// masked bits, so 0x12345678 with mask 0x0000FFFF and value 0x00FF00FF becomes 0x123400FF.
TEST(InterpArith, VariableUpdates) {
  const struct {
    const char* code;
    int32_t start, expected;
  } cases[] = {
      {"GLOBAL 0\nVARINC", 41, 42},
      {"GLOBAL 0\nVARDEC", INT32_MIN, INT32_MAX},
      {"GLOBAL 0\nVARADDC -10", 4, -6},
      {"GLOBAL 0\nPUSHC 8\nVARADD", 4, 12},
      {"GLOBAL 0\nPUSHC 8\nVARSUB", 4, -4},
      {"GLOBAL 0\nPUSHC 0x00FF00FF\nPOPMSK 0x0000FFFF", 0x12345678, 0x123400FF},
      {"GLOBAL 0\nSETC 99", 4, 99},
      {"GLOBAL 0\nPSHCLR\nGLOBAL 4\nXCHG\nPOP", 7, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Machine m(std::string(c.code) + "\nHALT 0");
    m.global(0) = c.start;
    ASSERT_TRUE(m.run().ok);
    EXPECT_EQ(m.global(0), c.expected);
  }
}

// FSUB takes the lower operand first, so 1.5 - 2.25 = -0.75. After FXCHG swaps 1 and 2, FSUB gives
// 2 - 1 = 1. Underflow to zero is accepted, unlike overflow in the next test.
TEST(InterpArith, RealArithmeticAndComparison) {
  const struct {
    const char* code;
    double expected;
  } cases[] = {
      {"FPUSHC 1.5\nFPUSHC 2.25\nFADD", 3.75},
      {"FPUSHC 1.5\nFPUSHC 2.25\nFSUB", -0.75},
      {"FPUSHC 1.5\nFPUSHC -2\nFMUL", -3.0},
      {"FPUSHC 1\nFPUSHC 4\nFDIV", 0.25},
      {"FPUSHC 2\nFNEG", -2.0},
      {"PUSHC -7\nITOF", -7.0},
      {"PUSHCFL 12", 12.0},
      {"FPUSHC 1e-300\nFPUSHC 1e-300\nFMUL", 0.0},  // underflow is silent
      {"FPUSHC 2.5\nFDUPTOP\nFADD", 5.0},
      {"FPUSHC 1\nFPUSHC 2\nFXCHG\nFSUB", 1.0},
  };
  expectResults(cases);

  // Real comparisons leave the same integer truth values as the integer ones, -1 or 0.
  const struct {
    const char* code;
    int32_t expected;
  } compares[] = {
      {"FPUSHC 1\nFPUSHC 1\nFEQ", -1}, {"FPUSHC 1\nFPUSHC 2\nFEQ", 0}, {"FPUSHC -1\nFPUSHC 2\nFLT", -1},
      {"FPUSHC 2\nFPUSHC 2\nFLT", 0},  {"FPUSHC 3\nFPUSHC 2\nFGT", -1},
  };
  expectResults(compares);
}

// A nonzero divided by zero is reported differently from 0/0. Any NaN operand, even to a
// comparison, and inf - inf are general math errors, while finite results beyond range are
// overflows.
TEST(InterpArith, RealFaultsAreRunTimeErrors) {
  const struct {
    const char* code;
    // Two 9-byte FPUSHC instructions precede the operation, so every case below faults at 18.
    int32_t at;  // offset of the faulting instruction after the preamble
    const char* error;
  } cases[] = {
      {"FPUSHC 1\nFPUSHC 0\nFDIV", 18, "Dividing by zero"},
      {"FPUSHC 0\nFPUSHC 0\nFDIV", 18, "General math error"},
      {"FPUSHC 1e308\nFPUSHC 10\nFMUL", 18, "Floating-point number overflow"},
      {"FPUSHC 1e308\nFPUSHC 1e308\nFADD", 18, "Floating-point number overflow"},
      {"FPUSHC -1e308\nFPUSHC 1e308\nFSUB", 18, "Floating-point number overflow"},
      {"FPUSHC nan\nFPUSHC 1\nFADD", 18, "General math error"},
      {"FPUSHC nan\nFPUSHC 1\nFLT", 18, "General math error"},
      {"FPUSHC 1\nFPUSHC nan\nFEQ", 18, "General math error"},
      {"FPUSHC inf\nFPUSHC inf\nFSUB", 18, "General math error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Machine m(returning(c.code));
    expectRuntimeError(m.run(), c.error, kBody + c.at);
  }
  // Arithmetic on an infinity that came from elsewhere is exact.
  Machine m(returning("FPUSHC inf\nFPUSHC 1\nFADD", true));
  Outcome o = m.run();
  ASSERT_TRUE(o.ok) << o.message;
  EXPECT_TRUE(std::isinf(o.real()));
}

// ARRAY lo, hi, size yields (index - lo) * size added to the base: index 10 in 1..10 with size 4
// gives 36, and -5 in -5..-1 gives 0. For DYNARR 12 with 3 pushed first, index 3 gives 36 while 4
// and -1 are out of range.
TEST(InterpArith, ArrayIndexing) {
  const struct {
    const char* code;
    int32_t expected;  // offset from the base address, or -1 for a range error
  } cases[] = {
      {"PUSHC 10\nARRAY 1, 10, 4", 36},  {"PUSHC 1\nARRAY 1, 10, 4", 0},   {"PUSHC 11\nARRAY 1, 10, 4", -1},
      {"PUSHC 0\nARRAY 1, 10, 4", -1},   {"PUSHC -5\nARRAY -5, -1, 8", 0}, {"PUSHC 3\nPUSHC 3\nDYNARR 12", 36},
      {"PUSHC 3\nPUSHC 4\nDYNARR 12", -1}, {"PUSHC 3\nPUSHC -1\nDYNARR 12", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // GLOBAL 0 is pushed as the base and subtracted again afterwards, leaving only the computed
    // offset as the result.
    Machine m(returning(std::string("GLOBAL 0\n") + c.code + "\nGLOBAL 0\nSUB"));
    Outcome o = m.run();
    if (c.expected < 0) {
      ASSERT_FALSE(o.ok);
      // Only the quoted error name is matched, not the rest of the message.
      EXPECT_NE(o.message.find("\"Out of array range\""), std::string::npos) << o.message;
    } else {
      ASSERT_TRUE(o.ok) << o.message;
      EXPECT_EQ(o.low(), c.expected);
    }
  }
}

}  // namespace
