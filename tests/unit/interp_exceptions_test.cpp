// TRY frames, RAISE and RERAISE, the error record and the handler flag.
#include "tests/unit/interp_harness.h"

using namespace kx;
using namespace kx::test;

namespace {

int32_t offsetOf(std::string_view source, std::string_view label) { return labelOffset(source, label); }

TEST(InterpExceptions, RaiseOutsideAHandlerEndsTheRunWithAUserError) {
  const char* src = "ENTER 0, 0, 8\nSPUSHC 0, \"Boom\"\nat: RAISE\nRET";
  Machine m(src);
  Outcome o = m.run();
  ASSERT_FALSE(o.ok);
  EXPECT_TRUE(o.userError);
  int32_t at = offsetOf(src, "at");
  EXPECT_EQ(o.message, runtimeError("Boom", at));
  EXPECT_EQ(o.address, at);
  EXPECT_EQ(m.vm->ErrorName, "Boom");
  EXPECT_EQ(m.vm->ErrorMessage, "Boom");
}

// A protected block around `body`; the handler copies the error record's
// visibility into globals: g0 = 1 when the handler ran.
std::string protect(std::string_view body, std::string_view handler = "") {
  std::string s = "ENTER 0, 0, 16\nTRY h\n";
  s += body;
  s += "\nENDTRY out\nh: EXCEPT\nGLOBAL 0\nSETC 1\n";
  s += handler;
  s += "\nENDEXCEPT\nout: GLOBAL 4\nSETC 7\nRET";
  return s;
}

TEST(InterpExceptions, HandlersCatchMachineAndScriptErrorsAndRecordThem) {
  const struct {
    const char* body;
    const char* name;
    const char* message;
  } cases[] = {
      {"SPUSHC 0, \"Boom\"\nat: RAISE", "Boom", "Boom"},
      {"PUSHC 1\nPUSHC 0\nat: DIV", "EDivByZero", "Dividing by zero"},
      {"GLOBAL 0\nPUSHC 11\nat: ARRAY 1, 10, 4", "ERangeError", "Out of array range"},
      {"PUSHC 16\nat: PUSH", "EAccessViolation", "Memory access violation"},
      {"FPUSHC 1\nFPUSHC 0\nat: FDIV", "EZeroDivide", "Dividing by zero"},
      {"at: .byte 200", "EInvalidInstruction", "Invalid instruction"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    std::string src = protect(c.body);
    Machine m(src);
    Outcome o = m.run();
    ASSERT_TRUE(o.ok) << o.message;
    EXPECT_EQ(m.global(0), 1);
    EXPECT_EQ(m.global(4), 7);
    EXPECT_EQ(m.vm->ErrorName, c.name);
    EXPECT_EQ(m.vm->ErrorMessage, c.message);
    EXPECT_EQ(m.vm->ErrorAddress, offsetOf(src, "at"));
  }
}

TEST(InterpExceptions, ReraisingInsideAHandlerKeepsTheOriginalRecord) {
  const struct {
    const char* handler;
    bool fails;
  } cases[] = {
      {"SPUSHC 4, \"\"\nRAISE", true},  // an empty message re-raises
      {"RERAISE", true},
      {"ENDEXCEPT\nRERAISE", false},   // after ENDEXCEPT there is nothing to re-raise
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.handler);
    std::string src = protect("PUSHC 1\nPUSHC 0\nat: MOD", c.handler);
    Machine m(src);
    Outcome o = m.run();
    int32_t at = offsetOf(src, "at");
    if (c.fails) {
      expectRuntimeError(o, "Dividing by zero", at);
      EXPECT_TRUE(o.userError);
    } else {
      ASSERT_TRUE(o.ok) << o.message;
    }
    EXPECT_EQ(m.vm->ErrorName, "EDivByZero");
  }
}

TEST(InterpExceptions, EmptyRaiseOutsideAHandlerAndReraiseOutsideAHandler) {
  const char* src = "ENTER 0, 0, 0\nRERAISE\nPUSHC 0\nat: RAISE\nRET";
  Machine m(src);
  Outcome o = m.run();
  expectRuntimeError(o, "", offsetOf(src, "at"));
  EXPECT_EQ(m.vm->ErrorName, "");
}

TEST(InterpExceptions, EndTryAndRetBothRestoreTheChain) {
  // After ENDTRY the frame is gone: a later error is not caught by it.
  Machine afterEndTry(
      "ENTER 0, 0, 0\nTRY h\nENDTRY out\nh: EXCEPT\nGLOBAL 0\nSETC 1\nENDEXCEPT\n"
      "out: PUSHC 1\nPUSHC 0\nDIV\nRET");
  Outcome o = afterEndTry.run();
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(afterEndTry.global(0), 0);

  // A procedure that returns from inside its protected block leaves the
  // caller's chain as it was: the caller's own handler catches what follows.
  Machine afterRet(
      "ENTER 0, 0, 0\nTRY h1\nCALL f\nPUSHC 1\nPUSHC 0\nDIV\nENDTRY out\n"
      "h1: EXCEPT\nGLOBAL 0\nSETC 1\nENDEXCEPT\nout: RET\n"
      "f: ENTER 0, 0, 0\nTRY hf\nRET\nhf: EXCEPT\nGLOBAL 0\nSETC 2\nENDEXCEPT\nRET");
  o = afterRet.run();
  ASSERT_TRUE(o.ok) << o.message;
  EXPECT_EQ(afterRet.global(0), 1);

  // Nested blocks: the inner ENDTRY leaves the outer frame active.
  Machine nested(
      "ENTER 0, 0, 0\nTRY h1\nTRY h2\nENDTRY mid\nh2: EXCEPT\nENDEXCEPT\n"
      "mid: PUSHC 1\nPUSHC 0\nDIV\nENDTRY out\nh1: EXCEPT\nGLOBAL 0\nSETC 1\nENDEXCEPT\nout: RET");
  o = nested.run();
  ASSERT_TRUE(o.ok) << o.message;
  EXPECT_EQ(nested.global(0), 1);
}

TEST(InterpExceptions, CatchingUnwindsFramesAndRestoresTheStacks) {
  // The error arises two calls deep with values, saved cells and string
  // slots in use; the handler finds the stacks as they were at the TRY.
  Machine m(
      "ENTER 0, 4, 8\n"
      "PUSHC 5\nSAVE\n"
      "PUSHC 1234\n"                 // a cell below the TRY frame
      "TRY h\n"
      "PUSHC 9\nSAVE\n"
      "CALL f\n"
      "ENDTRY out\n"
      "h: EXCEPT\nENDEXCEPT\n"
      "out: GLOBAL 0\nXCHG\nPOP\n"    // g0 = 1234
      "GLOBAL 4\nLOAD\nPOP\n"         // g4 = 5: SAVE inside the block was undone
      "RET\n"
      "f: ENTER 0, 16, 8\nSPUSHC 0, \"unwound\"\nPUSHC 1\nCALL g\nRET\n"
      "g: ENTER 0, 0, 0\nPUSHC 3\nPUSHC 0\nDIV\nRET");
  Outcome o = m.run();
  ASSERT_TRUE(o.ok) << o.message;
  EXPECT_EQ(m.global(0), 1234);
  EXPECT_EQ(m.global(4), 5);
}

}  // namespace
