// What the interpreter loop of a debug run asks of its session (internal to
// vm/).
#pragma once

#include <atomic>
#include <cstdint>

#include "vm/debug.h"

namespace kx {

struct DebugLoop {
  // The run's decoded cells, its label table (a handler per byte) and the
  // breakpoint handler: the session's breakpoints are swapped in at once.
  static void attach(DebugSession& s, CodeCell* cells, uint32_t fetchLimit, const void* const* labels,
                     const void* breakHandler);
  static void detach(DebugSession& s) noexcept;

  static bool pauseRequested(const DebugSession& s) noexcept {
    return s.pauseRequested_.load(std::memory_order_relaxed);
  }
  // Calls the hook; true when it stops the run, which the loop then ends by
  // throwing out of the instruction.
  static bool breakAt(DebugSession& s, const StopPoint& at);
  static bool pauseAt(DebugSession& s, const StopPoint& at);
  // True while the run is ending because a hook stopped it.
  static bool stopping(const DebugSession& s) noexcept { return s.stopping_; }
};

// Thrown out of the loop when a hook stops the run.
struct DebugRunStopped {};

// A detach at every end of the loop.
struct DebugAttachment {
  DebugSession* session;
  ~DebugAttachment() {
    if (session) DebugLoop::detach(*session);
  }
};

}  // namespace kx
