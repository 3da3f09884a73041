// Debugging a run: breakpoints, pause requests and the frames of a stopped
// run, for a debugger front end.
//
// A debug run decodes its own copy of the code, every instruction its own
// cell (no fused sequences), so a breakpoint can sit on any instruction.  A
// breakpoint swaps its cell's handler for one that calls the hooks and then
// runs the instruction as usual.  A pause request is a flag that the run
// looks at only on backward jumps (loops, NEXT) and on entering a procedure
// (ENTER), so it costs nothing elsewhere; normal runs never look at it.
//
// Offsets are code offsets; mapping them to source lines is the front
// end's business.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "vm/address_space.h"

namespace kx {

class TKXVM;
struct CodeCell;
struct DebugLoop;

enum class DebugAction { Continue, Stop };

// The state of a stopped run, valid while the hook that receives it runs.
struct StopPoint {
  uint32_t offset = 0;   // the instruction about to run
  Addr localBase = 0;    // the innermost frame: LOCAL n is localBase - n
  Addr argBase = 0;      // ARG n is argBase - n
  Addr stackLo = 0;      // the value stack, [stackLo, stackHi)
  Addr stackHi = 0;
};

// Called on the run's thread.  Returning Stop ends the run (the script's
// TRY handlers do not see it).  Hooks may set and clear breakpoints and walk
// frames; they must not throw.
class DebugHooks {
 public:
  virtual ~DebugHooks() = default;
  virtual DebugAction onBreak(const StopPoint& at) = 0;
  virtual DebugAction onPause(const StopPoint& at) = 0;
};

// One active frame: the code offset it is at (the current instruction for
// the innermost frame, the CALL for its callers) and its bases.
struct DebugFrame {
  uint32_t offset = 0;
  Addr argBase = 0;
  Addr localBase = 0;
};

struct FrameWalk {
  std::vector<DebugFrame> frames;  // innermost first
  bool complete = false;           // reached the frame that ends the run; false: a link did not hold
};

// Debugging of the code loaded in one machine.  The code must stay as it is
// while the session lives.  Everything but requestPause belongs to the
// thread that runs the session (or to its hooks).
class DebugSession {
 public:
  DebugSession(TKXVM& vm, DebugHooks& hooks);
  ~DebugSession();
  DebugSession(const DebugSession&) = delete;
  DebugSession& operator=(const DebugSession&) = delete;

  // Runs from start as TKXVM::Execute does; nothing when a hook stopped it.
  // Run-time errors leave as EKXVMError.
  std::optional<int64_t> run(int32_t start, const void* args = nullptr, int32_t argBytes = 0);

  // Instruction starts are those of a straight read of the code from
  // offset 0.  setBreakpoint refuses (false) any other offset; both take
  // effect at once, also inside a running session.
  bool setBreakpoint(uint32_t offset);
  bool clearBreakpoint(uint32_t offset);
  bool isInstructionStart(uint32_t offset) const;

  // Any thread: the run calls onPause at its next backward jump or ENTER.
  void requestPause() noexcept { pauseRequested_.store(true, std::memory_order_relaxed); }

  // The frames of a stopped run, innermost first.  Every link is checked
  // (inside the value stack, callers above callees, return addresses just
  // after a call); the walk ends at the first that does not hold.
  FrameWalk walkFrames(const StopPoint& at) const;

 private:
  friend struct DebugLoop;
  std::optional<uint32_t> callSite(uint32_t returnAddress) const;

  TKXVM& vm_;
  DebugHooks& hooks_;
  std::vector<uint8_t> code_;
  std::vector<bool> starts_;
  std::set<uint32_t> breakpoints_;
  std::atomic<bool> pauseRequested_{false};
  // While a run is going on: its cells and handlers.
  CodeCell* cells_ = nullptr;
  uint32_t fetchLimit_ = 0;
  const void* const* labels_ = nullptr;
  const void* breakHandler_ = nullptr;
  bool stopping_ = false;
};

}  // namespace kx
