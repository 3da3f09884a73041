// One process-wide count of the host memory charged by library containers.
#include "vm/host_budget.h"

#include <atomic>

#include "vm/errors.h"

namespace kx::host_budget {
namespace {
std::atomic<uint64_t> g_limit{kDefaultLimit};
std::atomic<uint64_t> g_used{0};
}  // namespace

uint64_t limit() noexcept { return g_limit.load(std::memory_order_relaxed); }
void setLimit(uint64_t bytes) noexcept { g_limit.store(bytes ? bytes : kDefaultLimit, std::memory_order_relaxed); }
uint64_t used() noexcept { return g_used.load(std::memory_order_relaxed); }

void reserve(size_t bytes) {
  uint64_t now = g_used.load(std::memory_order_relaxed);
  do {
    // Written as now > limit - bytes so the sum cannot overflow: with limit 100, now 90 and bytes
    // 20, 90 > 80 raises. A failed exchange reloads now and the check runs again.
    if (bytes > limit() || now > limit() - bytes) throwOutOfMemory();
  } while (!g_used.compare_exchange_weak(now, now + bytes, std::memory_order_relaxed));
}

// Subtracts without a floor; HostCharge keeps each release within what it reserved.
void release(size_t bytes) noexcept { g_used.fetch_sub(bytes, std::memory_order_relaxed); }

}  // namespace kx::host_budget
