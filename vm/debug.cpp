// Debug sessions: breakpoints in a run's decoded cells, pause requests and
// the walk over call frames.
#include "vm/debug.h"

#include <algorithm>
#include <cstdint>

#include "vm/debug_loop.h"
#include "vm/frame_layout.h"
#include "vm/interpreter.h"
#include "vm/machine.h"
#include "vm/opcodes.h"
#include "vm/threaded_code.h"

namespace kx {
namespace {

// A frame chain longer than this is taken for a loop.
constexpr size_t kMaxFrames = 1u << 20;

}  // namespace

DebugSession::DebugSession(TKXVM& vm, DebugHooks& hooks) : vm_(vm), hooks_(hooks) {
  // CodeSize is clamped into [0, MemoryCapacity] before it is used as a count to copy.
  const uint32_t size = uint32_t(std::clamp(vm.CodeSize, 0, TKXVM::MemoryCapacity));
  // Room past the end for the operands a straight read may look at.
  code_.assign(size + 12, 0);
  std::copy_n(vm.memory(), size, code_.begin());
  // Breakpoint and call-site checks use this snapshot, not live memory.
  starts_ = instructionStarts(code_.data(), size);
}

DebugSession::~DebugSession() = default;

std::optional<int64_t> DebugSession::run(int32_t start, const void* args, int32_t argBytes) {
  // cells_ is set only between attach and detach, so a non-null value means this session is
  // already running.
  if (cells_) throw EKXVMError("Debug run already active");
  stopping_ = false;
  try {
    return executeDebug(vm_, *this, start, args, argBytes);
  } catch (const DebugRunStopped&) {
    // Reset so that the next run does not start out stopping.
    stopping_ = false;
    return std::nullopt;
  }
}

bool DebugSession::isInstructionStart(uint32_t offset) const { return offset < starts_.size() && starts_[offset]; }

bool DebugSession::setBreakpoint(uint32_t offset) {
  if (!isInstructionStart(offset)) return false;
  breakpoints_.insert(offset);
  // During a run the decoded cell is patched at once; otherwise attach installs the handler when
  // the next run starts.
  if (cells_ && offset < fetchLimit_) cells_[offset].handler = breakHandler_;
  return true;
}

bool DebugSession::clearBreakpoint(uint32_t offset) {
  if (!breakpoints_.erase(offset)) return false;
  // The normal handler is looked up by the cell's opcode in the run's label table.
  if (cells_ && offset < fetchLimit_) cells_[offset].handler = labels_[cells_[offset].op];
  return true;
}

// A CALL is 5 bytes (opcode and a 4-byte operand) and a CALLADR 1 byte; for example, a return
// address 105 maps to a CALL at 100 when 100 is an instruction start holding CALL.
std::optional<uint32_t> DebugSession::callSite(uint32_t returnAddress) const {
  if (returnAddress >= 5 && isInstructionStart(returnAddress - 5) && code_[returnAddress - 5] == uint8_t(Op::CALL))
    return returnAddress - 5;
  if (returnAddress >= 1 && isInstructionStart(returnAddress - 1) &&
      code_[returnAddress - 1] == uint8_t(Op::CALLADR))
    return returnAddress - 1;
  return std::nullopt;
}

// Each step records a frame and then reads the return address and the caller's bases from the
// frame record at localBase; the walk ends at the end-of-run marker (complete) or at the first
// check that fails.
FrameWalk DebugSession::walkFrames(const StopPoint& at) const {
  FrameWalk walk;
  uint32_t offset = at.offset;
  Addr local = at.localBase, arg = at.argBase;
  // A frame's saved cells, read only when they lie inside the value stack.
  auto saved = [&](uint32_t field) { return mem::load<uint32_t>(local + field); };
  while (walk.frames.size() < kMaxFrames) {
    walk.frames.push_back({offset, arg, local});
    // The record is read only when it is aligned, lies wholly inside the value stack and is valid
    // memory.
    if ((local & 3) == 0 && local >= at.stackLo && local < at.stackHi &&
        at.stackHi - local >= CallFrame::kBytes && mem::valid(local, CallFrame::kBytes)) {
      const uint32_t ret = saved(CallFrame::kReturnAddress);
      if (ret == RunFrame::kEndOfRun) {
        walk.complete = true;
        return walk;
      }
      const std::optional<uint32_t> site = callSite(ret);
      const Addr callerLocal = saved(CallFrame::kLocalBase), callerArg = saved(CallFrame::kArgBase);
      // Callers lie above their callees, their arguments above their frames.
      if (!site || callerLocal <= local || callerArg <= callerLocal || callerArg > at.stackHi) return walk;
      offset = *site;
      local = callerLocal;
      arg = callerArg;
      continue;
    }
    return walk;
  }
  return walk;
}

void DebugLoop::attach(DebugSession& s, CodeCell* cells, uint32_t fetchLimit, const void* const* labels,
                       const void* breakHandler) {
  s.cells_ = cells;
  s.fetchLimit_ = fetchLimit;
  s.labels_ = labels;
  s.breakHandler_ = breakHandler;
  // Breakpoints set before the run are installed now; those at or past fetchLimit have no cell and
  // stay unpatched.
  for (uint32_t offset : s.breakpoints_)
    if (offset < fetchLimit) cells[offset].handler = breakHandler;
}

void DebugLoop::detach(DebugSession& s) noexcept {
  // A null cells_ afterwards lets run, setBreakpoint and clearBreakpoint see that no run is going
  // on.
  s.cells_ = nullptr;
  s.fetchLimit_ = 0;
  s.labels_ = nullptr;
  s.breakHandler_ = nullptr;
}

bool DebugLoop::breakAt(DebugSession& s, const StopPoint& at) {
  s.stopping_ = s.hooks_.onBreak(at) == DebugAction::Stop;
  return s.stopping_;
}

bool DebugLoop::pauseAt(DebugSession& s, const StopPoint& at) {
  // The request is cleared before the hook runs, so a request made during the hook is kept for the
  // next check.
  s.pauseRequested_.store(false, std::memory_order_relaxed);
  s.stopping_ = s.hooks_.onPause(at) == DebugAction::Stop;
  return s.stopping_;
}

}  // namespace kx
