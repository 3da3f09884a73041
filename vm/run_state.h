// The per-run stacks of the interpreter and their per-thread cache.
//
// Every run has a value stack (524,288 bytes of capacity below the run's
// initial cells), a string stack (131,072 slots, at most 131,071 in use)
// and a save stack (256 cells).  They live inside the 32-bit address space,
// because scripts take addresses of locals and string slots.  Allocating
// 1 MiB per run would dominate call-backs, so each thread keeps the sets it
// has used and hands them to its next runs; nested runs on one thread take
// further sets.
#pragma once

#include <cstdint>

#include "vm/address_space.h"

namespace kx {

inline constexpr uint32_t kValueStackBytes = 524288;
inline constexpr uint32_t kArgHeadroom = 65536;  // room above the capacity for the run's own cells
inline constexpr uint32_t kStringStackSlots = 131072;
inline constexpr uint32_t kSaveStackCells = 256;
// Nested runs one thread may have at once (call-backs that call back);
// one more fails with "Stack overflow" in the run that asked for it.
inline constexpr int kMaxNestedRuns = 64;

struct RunStacks {
  Addr valueLo = 0, valueHi = 0;  // value stack block [lo, hi); cells grow down from hi
  Addr strLo = 0, strHi = 0;      // string slots [lo, hi)
  Addr saveLo = 0, saveHi = 0;    // save stack cells [lo, hi)
  // Slots at and above this are empty; everything below may hold strings.
  Addr strHighWater = 0;

  // Releases the strings of slots [from, strHighWater) and empties them;
  // strHighWater becomes from.  Forged references are skipped.
  void releaseStringsFrom(Addr from) noexcept;
};

// A stack set for one run on this thread, returned to the thread's cache
// when the lease ends.  Raises EStackOverflow past kMaxNestedRuns.
class StackLease {
 public:
  StackLease();
  ~StackLease();
  StackLease(const StackLease&) = delete;
  StackLease& operator=(const StackLease&) = delete;
  RunStacks& stacks() { return *stacks_; }

  // Runs in progress on the calling thread.
  static int activeOnThisThread() noexcept;

 private:
  RunStacks* stacks_;
};

}  // namespace kx
