// The 32-bit machine address space.
//
// Scripts see 32-bit addresses.  On a 64-bit host they are offsets into one
// process-wide region of reserved virtual memory: address A is the byte at
// base() + A.  The region is committed from the bottom up, so "valid" is a
// single comparison against the committed top.  The first 64 KiB are never
// committed, which makes nil and small forged addresses invalid.
//
// Native code reaches the region only through the checked accessors below;
// an address outside committed memory raises EAccessViolation ("Memory
// access violation") and never touches host memory outside the region.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "vm/errors.h"

namespace kx {

using Addr = uint32_t;  // a machine address; 0 is nil

namespace mem {

inline constexpr Addr kLowest = 0x10000;         // first address that can ever be valid
inline constexpr uint64_t kSpaceSize = 1ull << 32;

namespace detail {
extern uint8_t* g_base;               // start of the reserved region (address 0)
extern std::atomic<uint64_t> g_top;   // committed top, exclusive; 0 before the first commit
}  // namespace detail

// True when [a, a + len) lies inside committed memory.
inline bool valid(Addr a, size_t len) noexcept {
  return a >= kLowest && uint64_t(a) + len <= detail::g_top.load(std::memory_order_acquire);
}

inline void check(Addr a, size_t len) {
  if (!valid(a, len)) [[unlikely]]
    throwAccessViolation();
}

// Host pointer to count objects of T at a, after a bounds check.
template <class T>
inline T* ptr(Addr a, size_t count = 1) {
  check(a, sizeof(T) * count);
  return reinterpret_cast<T*>(detail::g_base + a);
}

inline uint8_t* bytes(Addr a, size_t len) { return ptr<uint8_t>(a, len); }

// Unaligned checked load and store of trivially copyable values.
template <class T>
inline T load(Addr a) {
  T v;
  std::memcpy(&v, bytes(a, sizeof(T)), sizeof(T));
  return v;
}
template <class T>
inline void store(Addr a, const T& v) {
  std::memcpy(bytes(a, sizeof(T)), &v, sizeof(T));
}

// Unchecked translation for code that has already validated a whole area
// (the interpreter's own stacks, the machine's fixed areas).
inline uint8_t* hostUnchecked(Addr a) noexcept { return detail::g_base + a; }

// Machine address of a host pointer into the region; EAccessViolation when
// the pointer is not inside committed memory.
Addr addressOf(const void* p);

// Bounded length of the zero-terminated byte string at a: scans at most up to
// the committed top and raises EAccessViolation if no terminator is found.
size_t strlenChecked(Addr a);

// Sets [a, a + len) to zero; EAccessViolation when the span is not inside
// committed memory.  Whole pages inside the span are handed back to the host
// instead of written (they read back as zero and cost nothing until touched
// again), so clearing a large, mostly unused area does not fault it in.
// Bytes outside the span, even on the same pages, are left alone.
void zero(Addr a, size_t len);

// Bump-allocates len bytes (aligned to align, a power of two) from the top of
// the region, committing pages as needed.  Only the heap calls this.
// Raises EOutOfMemory when the region (or the limit below) is exhausted.
Addr grow(size_t len, size_t align);

// Committed bytes so far (the top of the region).
uint64_t committedTop() noexcept;

// Caps how far the region may grow; tests use it to exercise exhaustion.
// 0 restores the full 4 GiB.
void setLimit(uint64_t top) noexcept;

}  // namespace mem
}  // namespace kx
