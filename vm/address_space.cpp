// Reservation and bottom-up commit of the 32-bit machine address space.
#include "vm/address_space.h"

#include <sys/mman.h>
#include <unistd.h>

#include <mutex>

namespace kx::mem {

namespace detail {
uint8_t* g_base = nullptr;
std::atomic<uint64_t> g_top{0};
}  // namespace detail

namespace {

constexpr uint64_t kCommitStep = 1u << 20;  // commit in 1 MiB steps
// Below this many bytes of whole pages a plain memset is cheaper than the
// system call (and the faults that bring dropped pages back when they are
// used again).
constexpr uint64_t kDropMinBytes = 16 * 1024;

std::mutex g_growMutex;
uint64_t g_bump = kLowest;       // next free byte for grow()
uint64_t g_limit = kSpaceSize;   // grow() never passes this

void reserveOnce() {
  if (detail::g_base) return;
  void* p = mmap(nullptr, kSpaceSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) throwOutOfMemory();
  detail::g_base = static_cast<uint8_t*>(p);
}

uint64_t alignUp(uint64_t v, uint64_t a) { return (v + a - 1) & ~(a - 1); }

}  // namespace

Addr addressOf(const void* p) {
  auto* b = static_cast<const uint8_t*>(p);
  if (!detail::g_base || b < detail::g_base) throwAccessViolation();
  uint64_t off = uint64_t(b - detail::g_base);
  if (off >= detail::g_top.load(std::memory_order_acquire) || off < kLowest) throwAccessViolation();
  return Addr(off);
}

size_t strlenChecked(Addr a) {
  check(a, 1);
  uint64_t top = detail::g_top.load(std::memory_order_acquire);
  const void* z = std::memchr(detail::g_base + a, 0, size_t(top - a));
  if (!z) throwAccessViolation();
  return size_t(static_cast<const uint8_t*>(z) - (detail::g_base + a));
}

void zero(Addr a, size_t len) {
  if (len == 0) return;
  check(a, len);
  static const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
  uint8_t* p = detail::g_base + a;
  uint64_t first = alignUp(a, page);
  uint64_t last = (uint64_t(a) + len) & ~(page - 1);
  // The region is one private anonymous mapping (g_base is page-aligned), so
  // a dropped page is replaced by a fresh zero page on its next access.
  // madvise refuses locked pages: memset then.
  if (last >= first + kDropMinBytes &&
      madvise(detail::g_base + first, size_t(last - first), MADV_DONTNEED) == 0) {
    std::memset(p, 0, size_t(first - a));
    std::memset(detail::g_base + last, 0, size_t(uint64_t(a) + len - last));
    return;
  }
  std::memset(p, 0, len);
}

Addr grow(size_t len, size_t align) {
  std::lock_guard lock(g_growMutex);
  reserveOnce();
  uint64_t start = alignUp(g_bump, align);
  uint64_t end = start + len;
  if (len == 0 || end > g_limit || end > kSpaceSize) throwOutOfMemory();
  uint64_t top = detail::g_top.load(std::memory_order_relaxed);
  if (top == 0) top = kLowest;
  if (end > top) {
    uint64_t newTop = std::min(alignUp(end, kCommitStep), kSpaceSize);
    if (mprotect(detail::g_base + top, newTop - top, PROT_READ | PROT_WRITE) != 0) throwOutOfMemory();
    detail::g_top.store(newTop, std::memory_order_release);
  } else if (detail::g_top.load(std::memory_order_relaxed) == 0) {
    detail::g_top.store(top, std::memory_order_release);
  }
  g_bump = end;
  return Addr(start);
}

uint64_t committedTop() noexcept { return detail::g_top.load(std::memory_order_acquire); }

void setLimit(uint64_t top) noexcept {
  std::lock_guard lock(g_growMutex);
  g_limit = top == 0 ? kSpaceSize : top;
}

}  // namespace kx::mem
