// Starting and ending runs: TKXVM::Execute, CallScriptProc, the budgeted
// variant for tests and debug runs, around the loop of vm/interpreter.cpp.
#include <algorithm>
#include <cstring>
#include <optional>

#include "vm/frame_layout.h"
#include "vm/interpreter.h"
#include "vm/interpreter_loop.h"
#include "vm/machine.h"
#include "vm/run_control.h"
#include "vm/run_errors.h"
#include "vm/run_hooks.h"
#include "vm/run_state.h"

namespace kx {
namespace {

// The end of a run, whichever way it ends: RunDepth goes down, the end of
// the outermost run runs the hooks, then the run's strings are released and
// its stacks go back to the thread's cache.  Runs on worker threads count in
// RunDepth but never end the outermost run: the hooks free the objects and
// the console, which belong to the main thread's runs.  When those have
// ended, the hooks run even while workers still run (freeing a thread
// object waits for its work).
struct RunScope {
  // A hook that runs script code (freeing objects with script events) ends
  // another outermost run; the hooks already running are not started again.
  static void runHooks() noexcept {
    thread_local bool running = false;
    if (running) return;
    running = true;
    try {
      runOutermostRunEndHooks();
    } catch (...) {
      // The run has ended already; a failing clean-up cannot change that.
    }
    running = false;
  }

  // Lowers a count that runs share; a count driven below 0 (a fault that
  // cannot happen in order, but runs of several threads interleave) is
  // brought back to 0.  Returns whether this was the last run.
  static bool leave(std::atomic<int32_t>& count) noexcept {
    int32_t before = count.fetch_sub(1);
    if (before > 1) return false;
    int32_t now = count.load();
    while (now < 0 && !count.compare_exchange_weak(now, 0)) {
    }
    return true;
  }

  TKXVM& vm;
  const bool foreground = !isWorkerThread();
  std::optional<StackLease> lease;
  explicit RunScope(TKXVM& m) : vm(m) {
    vm.RunDepth.fetch_add(1);
    if (foreground) vm.ForegroundRuns.fetch_add(1);
  }
  ~RunScope() {
    leave(vm.RunDepth);
    if (foreground && leave(vm.ForegroundRuns)) runHooks();
    if (lease) {
      lease->stacks().releaseStringsFrom(lease->stacks().strLo);
      lease.reset();
    }
  }
};

int64_t run(TKXVM& vm, int32_t start, const void* args, int32_t argBytes, bool budgeted, uint64_t budget,
            bool fuse = true, DebugSession* debug = nullptr) {
  RunScope scope(vm);
  if (argBytes < 0 || (argBytes & 3) || (argBytes > 0 && !args)) throw EKXVMError("Invalid arguments");
  try {
    scope.lease.emplace();
  } catch (...) {
    // Too deep a nesting or no memory for the stacks.  Inside a run the
    // calling instruction reports it; a run started from outside gets a
    // run-time error like any other.
    if (StackLease::activeOnThisThread() > 0) throw;
    Failure failure = classifyFailure(std::current_exception());
    vm.setError(failure.kindMessage, failure.kindMessage, 0);
    throw EKXVMError(runtimeErrorText(failure.kindMessage, 0), 0);
  }
  RunStacks& rs = scope.lease->stacks();

  // Result area, arguments (their first byte on top), the return address
  // that ends the run.
  uint64_t need = uint64_t(RunFrame::kResultBytes) + CallFrame::kReturnBytes + uint64_t(argBytes);
  if (need > rs.valueHi - rs.valueLo) throw EStackOverflow("Stack overflow");
  Addr sp = rs.valueHi - RunFrame::kResultBytes;
  Addr resultArea = sp;
  std::memset(mem::hostUnchecked(sp), 0, RunFrame::kResultBytes);
  sp -= Addr(argBytes);
  if (argBytes) std::memcpy(mem::hostUnchecked(sp), args, size_t(argBytes));
  sp -= CallFrame::kReturnBytes;
  static_assert(RunFrame::kEndOfRun == 0);
  std::memset(mem::hostUnchecked(sp), 0, CallFrame::kReturnBytes);

  return interpretLoop(vm, rs, sp, resultArea, start, budgeted, budget, fuse, debug);
}

}  // namespace

int64_t TKXVM::Execute(int32_t start, const void* args, int32_t argBytes) {
  return run(*this, start, args, argBytes, false, 0);
}

int64_t executeWithBudget(TKXVM& vm, int32_t start, const void* args, int32_t argBytes, uint64_t budget) {
  return run(vm, start, args, argBytes, true, budget);
}

int64_t executeUnfused(TKXVM& vm, int32_t start, const void* args, int32_t argBytes, uint64_t budget) {
  return run(vm, start, args, argBytes, true, budget, false);
}

int64_t executeDebug(TKXVM& vm, DebugSession& session, int32_t start, const void* args, int32_t argBytes) {
  return run(vm, start, args, argBytes, true, UINT64_MAX, false, &session);
}

int32_t CallScriptProc(TKXVM* machine, int32_t proc, int32_t* args, int32_t count) {
  TKXVM* current = TKXVM::current();
  if (!current) return 0;
  TKXVM* vm = machine ? machine : current;
  int32_t cells = (args && count >= 0) ? count + 1 : 0;
  std::reverse(args, args + cells);
  return int32_t(vm->Execute(proc, args, cells * 4));
}

}  // namespace kx
