// Per-thread cache of run stacks.
#include "vm/run_state.h"

#include <memory>
#include <vector>

#include "vm/errors.h"
#include "vm/heap.h"
#include "vm/strings.h"

namespace kx {
namespace {

// Used like a stack: a lease takes sets[inUse], and ending it gives back the top set.
struct ThreadStacks {
  std::vector<std::unique_ptr<RunStacks>> sets;  // sets[0..inUse) are leased
  int inUse = 0;

  // At thread exit every cached set drops its string references and frees its three blocks.
  // Failures are swallowed so that the destructor does not throw.
  ~ThreadStacks() {
    for (auto& s : sets) {
      try {
        s->releaseStringsFrom(s->strLo);
        mem::release(s->valueLo);
        mem::release(s->strLo);
        mem::release(s->saveLo);
      } catch (...) {
      }
    }
  }
};

thread_local ThreadStacks t_stacks;

std::unique_ptr<RunStacks> makeStacks() {
  auto s = std::make_unique<RunStacks>();
  // The value stack gets kArgHeadroom bytes beyond its nominal size.
  uint32_t valueBytes = kValueStackBytes + kArgHeadroom;
  s->valueLo = mem::allocate(valueBytes);
  s->valueHi = s->valueLo + valueBytes;
  try {
    s->strLo = mem::allocateZeroed(4 * kStringStackSlots);
    s->strHi = s->strLo + 4 * kStringStackSlots;
    s->saveLo = mem::allocate(4 * kSaveStackCells);
    s->saveHi = s->saveLo + 4 * kSaveStackCells;
  } catch (...) {
    mem::release(s->valueLo);
    if (s->strLo) mem::release(s->strLo);
    throw;
  }
  // No string slot has been used yet.
  s->strHighWater = s->strLo;
  return s;
}

}  // namespace

void RunStacks::releaseStringsFrom(Addr from) noexcept {
  // An out-of-range start releases the whole string stack.
  if (from < strLo || from > strHi) from = strLo;
  // Only slots below the high-water mark can hold references, so the scan stops there.
  Addr end = strHighWater < strHi ? strHighWater : strHi;
  for (Addr a = from; a < end; a += 4) {
    Addr s;
    std::memcpy(&s, mem::hostUnchecked(a), 4);
    if (!s) continue;
    std::memset(mem::hostUnchecked(a), 0, 4);
    try {
      str::release(s);
    } catch (...) {
      // A slot that a wild write filled with a forged reference.
    }
  }
  // The mark only moves down here.
  if (from < strHighWater) strHighWater = from;
}

StackLease::StackLease() {
  ThreadStacks& t = t_stacks;
  // Nesting deeper than kMaxNestedRuns is reported as a stack overflow.
  if (t.inUse >= kMaxNestedRuns) throw EStackOverflow("Stack overflow");
  // Sets are made on demand and kept for reuse until the thread ends.
  if (size_t(t.inUse) == t.sets.size()) t.sets.push_back(makeStacks());
  stacks_ = t.sets[size_t(t.inUse++)].get();
}

// Leases must end in the reverse order of their creation.
StackLease::~StackLease() { --t_stacks.inUse; }

int StackLease::activeOnThisThread() noexcept { return t_stacks.inUse; }

}  // namespace kx
