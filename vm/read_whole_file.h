// Reading the whole of an open file into host memory.
//
// A regular file ends, and its size is known before reading.  Anything else
// (a pipe, a terminal, a device such as /dev/zero) may never end, so its
// read stops at a limit and fails instead of taking all the host's memory.
#pragma once

#include <cstddef>
#include <string>

namespace kx {

// The most read from a file that is not a regular file.
inline constexpr size_t kMaxUnsizedRead = size_t(64) << 20;

// Reads what is left of the file open as fd into out.  False with errno set
// when reading fails; EFBIG when a file that is not regular holds more than
// limit bytes.  EOutOfMemory when the budget of host memory (vm/host_budget.h)
// cannot hold what is read.
bool readToEnd(int fd, std::string& out, size_t limit = kMaxUnsizedRead);

}  // namespace kx
