// Checked views of the memory blocks (TSafePointer) that scripts hand to the
// memory, encoding and hashing functions.
//
// A count is checked against the block's size before anything is read or
// written; the largest Integer means "the whole block" where a function
// allows it.  A negative count touches nothing.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

#include "vm/address_space.h"
#include "vm/errors.h"
#include "vm/value_types.h"

namespace kx::runtime {

inline constexpr int32_t kWholeBlock = std::numeric_limits<int32_t>::max();

// The number of bytes a count names in block b: ERangeError (empty message)
// when it exceeds the size; 0 for a negative count.
inline int32_t blockCount(const TSafePointer& b, int32_t count, bool maxIsWhole) {
  if (maxIsWhole && count == kWholeBlock) count = b.Size;
  if (count > b.Size) throw ERangeError("");
  return count < 0 ? 0 : count;
}

// Host view of the first n bytes of block b (n already checked by
// blockCount); EAccessViolation when they are not in the address space.
inline uint8_t* blockBytes(const TSafePointer& b, int32_t n) {
  static uint8_t none = 0;
  return n > 0 ? mem::bytes(b.Ptr, size_t(n)) : &none;
}

inline std::string_view blockText(const TSafePointer& b, int32_t n) {
  return {reinterpret_cast<const char*>(blockBytes(b, n)), size_t(n)};
}

}  // namespace kx::runtime
