// The budget of host memory held by library containers.
//
// Scripts allocate in the machine region, whose size bounds them.  Some
// library containers keep their contents in host memory instead: string
// list items, memory streams, the settings store's parsed trees, lines and
// whole files being read.  They all draw on this one process-wide budget,
// so that no script can take the host's memory through them; a charge past
// the budget raises EOutOfMemory ("Out of memory") before anything is
// allocated.  The default is the size of the region (4 GiB); kxvm changes
// it from the command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace kx::host_budget {

inline constexpr uint64_t kDefaultLimit = uint64_t(1) << 32;

uint64_t limit() noexcept;
void setLimit(uint64_t bytes) noexcept;  // 0 restores the default
uint64_t used() noexcept;

// Takes bytes from the budget; EOutOfMemory when they are not there.
void reserve(size_t bytes);
void release(size_t bytes) noexcept;

}  // namespace kx::host_budget

namespace kx {

// What one container holds of the budget.  set() moves the charge to a new
// size (raising before anything changes when the budget is short); the
// charge is given back when the container goes.
class HostCharge {
 public:
  HostCharge() = default;
  HostCharge(const HostCharge&) = delete;
  HostCharge& operator=(const HostCharge&) = delete;
  ~HostCharge() { host_budget::release(bytes_); }

  void set(size_t bytes) {
    if (bytes > bytes_) host_budget::reserve(bytes - bytes_);
    else host_budget::release(bytes_ - bytes);
    bytes_ = bytes;
  }
  void add(size_t bytes) { set(bytes_ + bytes); }
  void remove(size_t bytes) noexcept {
    bytes = bytes < bytes_ ? bytes : bytes_;
    host_budget::release(bytes);
    bytes_ -= bytes;
  }
  size_t bytes() const noexcept { return bytes_; }
  void swap(HostCharge& other) noexcept { std::swap(bytes_, other.bytes_); }

 private:
  size_t bytes_ = 0;
};

}  // namespace kx
