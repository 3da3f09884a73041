// Control flow: jumps, calls and frames, counting loops, the save stack,
// run results, and the shaping of the value stack.
#include "tests/unit/interp_harness.h"
#include "vm/frame_layout.h"

using namespace kx;
using namespace kx::test;

namespace {

TEST(InterpFlow, HaltEndsTheRunWithItsSignExtendedOperand) {
  for (int32_t n : {3, -1, 0, INT32_MIN}) {
    Machine m("ENTER 0, 0, 0\nCALL deep\nHALT 99\ndeep: ENTER 0, 0, 0\nHALT " + std::to_string(n));
    Outcome o = m.run();
    ASSERT_TRUE(o.ok) << o.message;
    EXPECT_EQ(o.result, int64_t(n));
  }
}

TEST(InterpFlow, ReturnToAddressZeroGivesTheResultAreaLowCellNearerTheTop) {
  // The procedure stores 64-bit halves into its result area: ARG 0 is the
  // low cell, ARG -4 the high one.
  Machine m(
      "ENTER 0, 0, 0\n"
      "ARG 0\nPUSHC 0x89ABCDEF\nPOP\n"
      "ARG -4\nPUSHC 0x01234567\nPOP\n"
      "RET");
  Outcome o = m.run();
  ASSERT_TRUE(o.ok) << o.message;
  EXPECT_EQ(uint64_t(o.result), 0x0123456789ABCDEFull);
}

TEST(InterpFlow, ArgumentsOfExecuteLieInDeclarationOrder) {
  // Three arguments: ARG 4 is the first (deepest), ARG 12 the last.
  Machine m(returning("PUSHARG 4\nPUSHC 100\nMUL\nPUSHARG 8\nPUSHC 10\nMUL\nADD\nPUSHARG 12\nADD").replace(0, 13,
                                                                                                       "ENTER 12, 0, 0"));
  std::vector<int32_t> args = {3, 2, 1};  // the first byte ends up on top: last argument first
  Outcome o = m.run(0, args);
  ASSERT_TRUE(o.ok) << o.message;
  EXPECT_EQ(o.low(), 123);
}

TEST(InterpFlow, JumpsBranchOnZeroAndNonZero) {
  const struct {
    const char* code;
    int32_t expected;
  } cases[] = {
      {"PUSHC 1\nJUMPT yes\nPUSHC 0\nJUMP done\nyes: PUSHC 7\ndone: NOP", 7},
      {"PUSHC -5\nJUMPF yes\nPUSHC 0\nJUMP done\nyes: PUSHC 7\ndone: NOP", 0},
      {"PUSHC 0\nJUMPFREL yes\nPUSHC 0\nJUMPREL done\nyes: PUSHC 7\ndone: NOP", 7},
      {"PUSHC 2\nJUMPTREL yes\nPUSHC 0\nJUMPREL done\nyes: PUSHC 7\ndone: NOP", 7},
      {"PUSHC yes\nJUMPADR\nPUSHC 0\nJUMP done\nyes: PUSHC 7\ndone: NOP", 7},
      // A backward relative jump: count down from 3.
      {"GLOBAL 0\nSETC 3\nloop: GLOBAL 0\nVARDEC\nPUSHGLB 0\nJUMPTREL loop\nPUSHC 11", 11},
  };
  expectResults(cases);
}

TEST(InterpFlow, CallsBuildAndRemoveFrames) {
  // f(a, b) = a - b with a local; called directly and through CALLADR.
  Machine m(
      "ENTER 0, 0, 0\n"
      "ARG 0\n"
      "ALLOC 4\n"  // f's result area
      "PUSHC 50\nPUSHC 8\nCALL f\n"
      "ALLOC 4\n"
      "PUSHC 100\nPUSHC 1\nPUSHC f\nCALLADR\n"
      "ADD\nPOP\nRET\n"
      "f: ENTER 8, 4, 8\n"
      "LOCAL 4\nPUSHARG 4\nPUSHARG 8\nSUB\nPOP\n"
      "ARG 0\nPUSHLOC 4\nPOP\n"
      "RET");
  Outcome o = m.run();
  ASSERT_TRUE(o.ok) << o.message;
  EXPECT_EQ(o.low(), 42 + 99);
}

TEST(InterpFlow, FramesHoldTheirFieldsWhereTheLayoutSays) {
  // main calls f(77); f copies every field of its call frame and of a TRY
  // frame into globals, at the offsets vm/frame_layout.h names, and the
  // values it found there are checked against what they must be.
  std::string code;
  auto store = [&](int global, const std::string& value) {
    code += "GLOBAL " + std::to_string(global) + "\n" + value + "POP\n";
  };
  auto field = [](const std::string& frame, uint32_t offset) {
    return frame + "ADDC " + std::to_string(offset) + "\nPUSH\n";
  };
  code += "ENTER 0, 0, 4\n";
  store(0, "LOCAL 0\n");      // main's localBase
  store(4, "ARG 0\n");        // main's argBase
  store(8, "LOCALSTR 0\n");   // main's string frame base
  store(32, field("LOCAL 0\n", CallFrame::kReturnAddress));
  code += "PUSHC 5\nSAVE\nPUSHC 77\nCALL f\nback: RET\n";
  code += "f: ENTER 4, 8, 12\n";
  store(12, "LOCAL 0\n");     // f's localBase
  store(16, "ARG 4\n");       // f's argument
  store(20, "ARG 0\n");       // f's argBase
  store(24, "LOCALSTR 0\n");  // f's string frame base
  const std::string callFrame = "LOCAL 0\n";
  store(100, field(callFrame, CallFrame::kStrTop));
  store(104, field(callFrame, CallFrame::kStrBase));
  store(108, field(callFrame, CallFrame::kLocalBase));
  store(112, field(callFrame, CallFrame::kArgBase));
  store(116, field(callFrame, CallFrame::kTryChain));
  store(120, field(callFrame, CallFrame::kReturnAddress));
  store(124, "PUSHC back\n");
  code += "guard: TRY h\n";
  const std::string tryFrame = "STACK 4\n";  // the frame, with GLOBAL n pushed above it
  store(28, tryFrame);
  store(140, field(tryFrame, TryFrame::kPrevious));
  store(144, field(tryFrame, TryFrame::kTryOffset));
  store(148, field(tryFrame, TryFrame::kCheckWord));
  store(152, field(tryFrame, TryFrame::kHandler));
  store(156, field(tryFrame, TryFrame::kSaveTop) + "ADDC -4\nPUSH\n");  // the cell last saved
  store(160, field(tryFrame, TryFrame::kStrTop));
  store(164, field(tryFrame, TryFrame::kStrBase));
  store(168, field(tryFrame, TryFrame::kLocalBase));
  store(172, field(tryFrame, TryFrame::kArgBase));
  store(176, "PUSHC guard\n");
  store(180, "PUSHC h\n");
  code += "ENDTRY out\nh: EXCEPT\nENDEXCEPT\nout: RET\n";
  Machine m(code);
  Outcome o = m.run();
  ASSERT_TRUE(o.ok) << o.message;
  auto g = [&](int offset) { return uint32_t(int32_t(m.global(offset))); };

  EXPECT_EQ(g(32), RunFrame::kEndOfRun);  // main was called by the run
  EXPECT_EQ(g(104), g(8));                 // the caller's string frame base
  EXPECT_EQ(g(100), g(8) + 4);             // and its top: main has one slot
  EXPECT_EQ(g(108), g(0));                 // the caller's localBase
  EXPECT_EQ(g(112), g(4));                 // the caller's argBase
  EXPECT_EQ(g(116), 0u);                   // no TRY frame yet
  EXPECT_EQ(g(120), g(124));               // the return address
  EXPECT_EQ(g(16), g(12) + CallFrame::kBytes);  // the arguments start above the frame
  EXPECT_EQ(g(20), g(16) + 4);             // argBase is their top

  EXPECT_EQ(g(140), 0u);                   // no outer TRY frame
  EXPECT_EQ(g(144), g(176));               // the TRY itself
  EXPECT_EQ(g(148), TryFrame::kCheck ^ g(28));
  EXPECT_EQ(g(152), g(180) + 1);           // past the EXCEPT
  EXPECT_EQ(g(156), 5u);                   // SAVE 5 lies just below the saved top
  EXPECT_EQ(g(160), g(24) + 12);           // f's string slots
  EXPECT_EQ(g(164), g(24));
  EXPECT_EQ(g(168), g(12));
  EXPECT_EQ(g(172), g(20));
}

TEST(InterpFlow, RecursionDepthIsBoundedByTheValueStack) {
  // Unbounded recursion ends where the value stack runs out: in the
  // reservation of the locals, "Out of memory", or in a push (the return
  // address, the registers ENTER saves), "Stack overflow".
  Machine m("f: ENTER 0, 64, 0\nCALL f\nRET");
  Outcome o = m.run();
  expectRuntimeError(o, "Out of memory", 0);
  Machine n("f: ENTER 0, 0, 0\nCALL f\nRET");
  o = n.run();
  expectRuntimeError(o, "Stack overflow", 0);
  // A push beyond the capacity is a stack overflow.
  Machine p("loop: PUSHC 1\nJUMP loop");
  o = p.run();
  expectRuntimeError(o, "Stack overflow", 0);
}

TEST(InterpFlow, ForLoopsRunTheRightNumberOfTimes) {
  const struct {
    int32_t start, limit, step, runs;
  } cases[] = {
      {1, 0, 1, 0}, {3, 3, 1, 1}, {1, 10, 1, 10}, {5, 1, -1, 5}, {1, 5, -1, 0}, {-2, 2, 1, 5},
      {2147483646, 2147483647, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.limit) + " step " + std::to_string(c.step));
    // global 0: the loop variable, global 4: the number of runs.
    Machine m("GLOBAL 0\nPUSHC " + std::to_string(c.start) + "\nPUSHC " + std::to_string(c.limit) +
              "\nfor: FOR exit, " + std::to_string(c.step) +
              "\nGLOBAL 4\nVARINC\nNEXT for\nexit: FREE 12\nHALT 0");
    Outcome o = m.run();
    ASSERT_TRUE(o.ok) << o.message;
    EXPECT_EQ(m.global(4), c.runs);
    // FOR stores every value it tests, so the variable ends one step past the limit.
    if (c.runs) {
      EXPECT_EQ(m.global(0), int32_t(uint32_t(c.limit) + uint32_t(c.step)));
    }
  }
}

TEST(InterpFlow, SaveStackHolds256Cells) {
  std::string saves;
  for (int i = 0; i < 256; ++i) saves += "PUSHC " + std::to_string(i) + "\nSAVE\n";
  Machine ok(returning(saves + "LOAD\nLOAD\nADD"));
  Outcome o = ok.run();
  ASSERT_TRUE(o.ok) << o.message;
  EXPECT_EQ(o.low(), 255 + 254);

  Machine full(returning(saves + "PUSHC 1\nSAVE"));
  o = full.run();
  expectRuntimeError(o, "Out of memory", 18 + 256 * 6 + 5);
}

TEST(InterpFlow, StackShaping) {
  const struct {
    const char* code;
    int32_t expected;
  } cases[] = {
      {"PUSHC 7\nDUPTOP\nADD", 14},
      {"PUSHC 10\nPUSHC 3\nXCHG\nSUB", -7},
      // AXCHG reverses blocks: 1 2 3 -> 3 2 1, then 3*100 + 2*10 + 1 ... checked as (a*10+b)*10+c
      {"PUSHC 1\nPUSHC 2\nPUSHC 3\nAXCHG 12, 4\nXCHG\nPUSHC 10\nMUL\nADD\nXCHG\nPUSHC 100\nMUL\nADD", 321},
      // APOPSTK: the top block (3) moves below the two cells under it.
      {"PUSHC 1\nPUSHC 2\nPUSHC 3\nAPOPSTK 4, 8\nPUSHC 10\nMUL\nADD\nPUSHC 10\nMUL\nADD", 213},
      {"PUSHC 77\nSTACK 0\nPUSH\nXCHG\nFREE 4", 77},  // STACK 0: the top cell before the push
  };
  expectResults(cases);
}

TEST(InterpFlow, LoadsStoresAndMovesThroughAddresses) {
  Machine m(
      "GLOBAL 0\nPUSHC 0x11223344\nPOP\n"          // g0 = 0x11223344
      "PUSHC 5\nGLOBAL 4\nPOPR\n"                  // g4 = 5
      "GLOBAL 8\nFPUSHC 2.5\nFPOP\n"               // g8..15 = 2.5
      "FPUSHC 4\nGLOBAL 16\nFPOPR\n"               // g16..23 = 4.0
      "GLOBAL 24\nPUSHC 0x1FF\nBYPOP\n"            // g24 = 0xFF
      "GLOBAL 28\nPUSHC 0x12345\nWPOP\n"           // g28 = 0x2345
      "GLOBAL 32\nGLOBAL 0\nMOVE\n"                // g32 = g0
      "GLOBAL 40\nGLOBAL 8\nFMOVE\n"               // g40 = 2.5
      "GLOBAL 48\nGLOBAL 24\nBYMOVE\n"             // g48 = 0xFF
      "GLOBAL 52\nGLOBAL 28\nWMOVE\n"              // g52 = 0x2345
      "GLOBAL 56\nGLOBAL 0\nAMOVE 6\n"             // g56..61 = g0..5
      "GLOBAL 64\nGLOBAL 0\nAPUSH 6\nAPOP 6\n"     // g64..69 = g0..5
      "GLOBAL 0\nAPUSH 6\nGLOBAL 72\nAPOPR 6\n"    // g72..77 = g0..5
      "GLOBAL 80\nPUSHC -1\nPOP\nGLOBAL 80\nCLEAR 3\n"  // g80 = 0xFF000000
      "GLOBAL 84\nFSETC 1.25\n"
      "GLOBAL 1\nBYPUSH\nGLOBAL 92\nXCHG\nPOP\n"    // g92 = 0x33
      "GLOBAL 2\nWPUSH\nGLOBAL 96\nXCHG\nPOP\n"     // g96 = 0x1122
      "GLOBAL 8\nFPUSH\nGLOBAL 100\nXCHG\nPOP\nFREE 4\n"  // low half of 2.5
      "GLOBAL 104\nGLOBAL 4\nPUSH\nPOP\n"          // g104 = 5
      "HALT 0");
  Outcome o = m.run();
  ASSERT_TRUE(o.ok) << o.message;
  auto g = [&](int off) { return int32_t(m.global(off)); };
  auto gd = [&](int off) {
    double d;
    std::memcpy(&d, m.globalBytes(off), 8);
    return d;
  };
  EXPECT_EQ(g(0), 0x11223344);
  EXPECT_EQ(g(4), 5);
  EXPECT_EQ(gd(8), 2.5);
  EXPECT_EQ(gd(16), 4.0);
  EXPECT_EQ(g(24), 0xFF);
  EXPECT_EQ(g(28), 0x2345);
  EXPECT_EQ(g(32), 0x11223344);
  EXPECT_EQ(gd(40), 2.5);
  EXPECT_EQ(g(48), 0xFF);
  EXPECT_EQ(g(52), 0x2345);
  EXPECT_EQ(std::memcmp(m.globalBytes(56), m.globalBytes(0), 6), 0);
  EXPECT_EQ(std::memcmp(m.globalBytes(64), m.globalBytes(0), 6), 0);
  EXPECT_EQ(std::memcmp(m.globalBytes(72), m.globalBytes(0), 6), 0);
  EXPECT_EQ(uint32_t(g(80)), 0xFF000000u);
  EXPECT_EQ(gd(84), 1.25);
  EXPECT_EQ(g(92), 0x33);
  EXPECT_EQ(g(96), 0x1122);
  EXPECT_EQ(g(104), 5);
}

TEST(InterpFlow, PushRefReadsThroughAnArgumentAddress) {
  Machine m(
      "ENTER 0, 0, 0\nARG 0\nALLOC 4\nGLOBAL 0\nCALL f\nPOP\nRET\n"
      "f: ENTER 4, 0, 0\nARG 0\nPUSHREF 4\nPOP\nRET");
  m.global(0) = 1234;
  Outcome o = m.run();
  ASSERT_TRUE(o.ok) << o.message;
  EXPECT_EQ(o.low(), 1234);
}

}  // namespace
