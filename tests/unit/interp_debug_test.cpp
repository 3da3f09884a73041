// Debug runs: breakpoints, pause requests from another thread and the walk
// over the frames of a stopped run.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "tests/unit/interp_harness.h"
#include "vm/debug.h"
#include "vm/frame_layout.h"

using namespace kx;
using namespace kx::test;

namespace {

struct Hooks : DebugHooks {
  std::function<DebugAction(const StopPoint&)> onBreakFn, onPauseFn;
  DebugAction onBreak(const StopPoint& at) override { return onBreakFn ? onBreakFn(at) : DebugAction::Continue; }
  DebugAction onPause(const StopPoint& at) override { return onPauseFn ? onPauseFn(at) : DebugAction::Continue; }
};

// i := i + 1 until i = 5, then the result is i.  Both breakpoints sit on
// instructions that normal runs fuse with the ones before them.
const char* const kLoop =
    "ENTER 0, 4, 0\nLOCAL 4\nSETC 0\n"
    "loop: LOCAL 4\nPUSHLOC 4\nPUSHC 1\nADD\n"
    "store: POP\n"
    "PUSHLOC 4\nPUSHC 5\n"
    "test: LT\n"
    "JUMPT loop\n"
    "ARG 0\nPUSHLOC 4\nPOP\nRET";

TEST(InterpDebug, BreakpointsInALoopHitEachPassAndStopHittingWhenCleared) {
  const uint32_t store = uint32_t(labelOffset(kLoop, "store")), test = uint32_t(labelOffset(kLoop, "test"));
  Machine m(kLoop);
  Hooks hooks;
  DebugSession session(*m.vm, hooks);
  std::vector<uint32_t> hits;
  std::vector<int32_t> counters;  // the loop's counter as each hit sees it
  hooks.onBreakFn = [&](const StopPoint& at) {
    hits.push_back(at.offset);
    counters.push_back(mem::load<int32_t>(at.localBase - 4));
    return DebugAction::Continue;
  };
  ASSERT_TRUE(session.setBreakpoint(store));
  ASSERT_TRUE(session.setBreakpoint(test));
  std::optional<int64_t> r = session.run(0);
  ASSERT_TRUE(r);
  EXPECT_EQ(int32_t(*r), 5);  // the instructions under the breakpoints still ran
  std::vector<uint32_t> expected;
  for (int pass = 0; pass < 5; ++pass) expected.insert(expected.end(), {store, test});
  EXPECT_EQ(hits, expected);
  EXPECT_EQ(counters, (std::vector<int32_t>{0, 1, 1, 2, 2, 3, 3, 4, 4, 5}));

  // Cleared from inside the hook after its third hit: the run goes on
  // without it at once.
  hits.clear();
  hooks.onBreakFn = [&](const StopPoint& at) {
    hits.push_back(at.offset);
    if (at.offset == store && std::count(hits.begin(), hits.end(), store) == 3) session.clearBreakpoint(store);
    return DebugAction::Continue;
  };
  r = session.run(0);
  ASSERT_TRUE(r);
  EXPECT_EQ(int32_t(*r), 5);
  EXPECT_EQ(hits, (std::vector<uint32_t>{store, test, store, test, store, test, test, test}));

  // A breakpoint set by a hook takes effect in the same run; a hook's Stop
  // ends it.
  hits.clear();
  hooks.onBreakFn = [&](const StopPoint& at) {
    hits.push_back(at.offset);
    if (hits.size() == 1) {
      session.clearBreakpoint(test);
      session.setBreakpoint(store);
    }
    return hits.size() == 3 ? DebugAction::Stop : DebugAction::Continue;
  };
  EXPECT_FALSE(session.run(0));
  EXPECT_EQ(hits, (std::vector<uint32_t>{test, store, store}));
}

TEST(InterpDebug, BreakpointsOnlyAtInstructionStarts) {
  const std::string source = std::string(kLoop) + "\ntext: SPUSHC 0, \"abcdef\"\nHALT 0";
  const uint32_t loop = uint32_t(labelOffset(source, "loop")), text = uint32_t(labelOffset(source, "text"));
  Machine m(source);
  Hooks hooks;
  DebugSession session(*m.vm, hooks);
  const uint32_t codeSize = uint32_t(m.vm->CodeSize);
  const struct {
    uint32_t offset;
    bool accepted;
  } cases[] = {
      {0, true},           {loop, true},           {loop + 1, false},        {loop + 4, false},
      {text, true},        {text + 9, false},      {codeSize - 5, true},     {codeSize - 1, false},
      {codeSize, false},   {codeSize + 100, false}, {0xFFFFFFFFu, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(session.setBreakpoint(c.offset), c.accepted);
    EXPECT_EQ(session.clearBreakpoint(c.offset), c.accepted);
    EXPECT_FALSE(session.clearBreakpoint(c.offset));  // nothing left to clear
  }
}

TEST(InterpDebug, PauseFromAnotherThreadStopsAnEndlessLoop) {
  // The script's own TRY does not see the stop.
  const char* const source =
      "ENTER 0, 0, 0\nTRY h\n"
      "loop: NOP\nJUMP loop\n"
      "ENDTRY out\nh: EXCEPT\nENDEXCEPT\nout: HALT 7";
  Machine m(source);
  Hooks hooks;
  DebugSession session(*m.vm, hooks);
  std::atomic<int> pauses{0};
  uint32_t pausedAt = 0;
  hooks.onPauseFn = [&](const StopPoint& at) {
    ++pauses;
    pausedAt = at.offset;
    return DebugAction::Stop;
  };
  std::thread ui([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    session.requestPause();
  });
  std::optional<int64_t> r = session.run(0);
  ui.join();
  EXPECT_FALSE(r);
  EXPECT_EQ(pauses.load(), 1);
  EXPECT_EQ(pausedAt, uint32_t(labelOffset(source, "loop")));

  // A request made before the run is honoured at the first ENTER, with
  // the frame built; a Continue lets the run finish.
  Machine calls("ENTER 0, 0, 0\nCALL f\nHALT 3\nf: ENTER 0, 0, 0\nbody: RET");
  DebugSession second(*calls.vm, hooks);
  pauses = 0;
  hooks.onPauseFn = [&](const StopPoint& at) {
    ++pauses;
    pausedAt = at.offset;
    return DebugAction::Continue;
  };
  second.requestPause();
  r = second.run(0);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 3);
  EXPECT_EQ(pauses.load(), 1);
  EXPECT_EQ(pausedAt, 13u);  // after the first ENTER
}

// f(a, b) with a local a + b, called directly and through CALLADR from a
// program with two locals.
const char* const kNested =
    "ENTER 0, 8, 0\n"
    "LOCAL 4\nSETC 11\nLOCAL 8\nSETC 22\n"
    "PUSHC 0\nPUSHC 3\nPUSHC 4\n"
    "direct: CALL f\nFREE 4\n"
    "PUSHC 0\nPUSHC 3\nPUSHC 4\nPUSHC f\n"
    "indirect: CALLADR\nFREE 4\n"
    "HALT 0\n"
    "f: ENTER 8, 4, 0\n"
    "LOCAL 4\nPUSHARG 4\nPUSHARG 8\nADD\nPOP\n"
    "inner: NOP\n"
    "RET";

TEST(InterpDebug, FrameWalkInANestedCallReadsArgumentsAndLocals) {
  Machine m(kNested);
  Hooks hooks;
  DebugSession session(*m.vm, hooks);
  std::vector<uint32_t> callers;
  hooks.onBreakFn = [&](const StopPoint& at) {
    FrameWalk walk = session.walkFrames(at);
    EXPECT_TRUE(walk.complete);
    EXPECT_EQ(walk.frames.size(), 2u);
    if (walk.frames.size() != 2) return DebugAction::Stop;
    const DebugFrame& f = walk.frames[0];
    const DebugFrame& main = walk.frames[1];
    EXPECT_EQ(f.offset, at.offset);
    EXPECT_EQ(mem::load<int32_t>(f.argBase - 4), 3);  // ARG 4: the first argument
    EXPECT_EQ(mem::load<int32_t>(f.argBase - 8), 4);
    EXPECT_EQ(mem::load<int32_t>(f.localBase - 4), 7);
    EXPECT_EQ(mem::load<int32_t>(main.localBase - 4), 11);
    EXPECT_EQ(mem::load<int32_t>(main.localBase - 8), 22);
    callers.push_back(main.offset);
    return DebugAction::Continue;
  };
  ASSERT_TRUE(session.setBreakpoint(uint32_t(labelOffset(kNested, "inner"))));
  ASSERT_TRUE(session.run(0));
  EXPECT_EQ(callers, (std::vector<uint32_t>{uint32_t(labelOffset(kNested, "direct")),
                                            uint32_t(labelOffset(kNested, "indirect"))}));
}

TEST(InterpDebug, FrameWalkEndsCleanlyOnAnInconsistentChain) {
  // Each case spoils the stopped run's state (the inner frame's saved
  // cells, or the registers the hook sees); the walk must give the inner
  // frame alone and report the chain incomplete.
  const struct {
    const char* name;
    std::function<void(StopPoint&)> spoil;
  } cases[] = {
      {"return address not after a call", [](StopPoint& at) { mem::store<uint32_t>(at.localBase + CallFrame::kReturnAddress, 3); }},
      {"return address outside the code", [](StopPoint& at) { mem::store<uint32_t>(at.localBase + CallFrame::kReturnAddress, 0x7FFFFFF0); }},
      {"caller below its callee", [](StopPoint& at) { mem::store<uint32_t>(at.localBase + CallFrame::kLocalBase, at.localBase - 64); }},
      {"caller is the frame itself", [](StopPoint& at) { mem::store<uint32_t>(at.localBase + CallFrame::kLocalBase, at.localBase); }},
      {"caller's arguments below its frame", [](StopPoint& at) { mem::store<uint32_t>(at.localBase + CallFrame::kArgBase, 4); }},
      {"caller's arguments above the stack", [](StopPoint& at) { mem::store<uint32_t>(at.localBase + CallFrame::kArgBase, at.stackHi + 4); }},
      {"frame below the stack", [](StopPoint& at) { at.localBase = at.stackLo - 32; }},
      {"frame at the top of the stack", [](StopPoint& at) { at.localBase = at.stackHi - 8; }},
      {"frame misaligned", [](StopPoint& at) { at.localBase += 1; }},
      {"frame at nil", [](StopPoint& at) { at.localBase = 0; }},
      {"frame at the end of the address space", [](StopPoint& at) { at.localBase = 0xFFFFFFFC; }},
      {"stack bounds forged over unmapped memory", [](StopPoint& at) {
         at.stackLo = 0;
         at.stackHi = 0xFFFFFFFF;
         at.localBase = 0xFFFFFF00;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m(kNested);
    Hooks hooks;
    DebugSession session(*m.vm, hooks);
    FrameWalk walk;
    hooks.onBreakFn = [&](const StopPoint& at) {
      StopPoint spoilt = at;
      c.spoil(spoilt);
      walk = session.walkFrames(spoilt);
      return DebugAction::Stop;  // the run cannot go on over a spoilt stack
    };
    ASSERT_TRUE(session.setBreakpoint(uint32_t(labelOffset(kNested, "inner"))));
    EXPECT_FALSE(session.run(0));
    EXPECT_FALSE(walk.complete);
    EXPECT_EQ(walk.frames.size(), 1u);
  }
}

}  // namespace
