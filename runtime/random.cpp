// The library's random generator (see random.h).
#include "runtime/random.h"

#include <atomic>
#include <chrono>

namespace kx::rt {

namespace {
std::atomic<uint32_t> gSeed{0};
}

uint32_t randomNext() noexcept {
  // The load and the store are separate relaxed operations, so two threads can start from the same
  // seed and return the same number; the header accepts that repeat in place of a lock.
  uint32_t s = gSeed.load(std::memory_order_relaxed) * 134775813u + 1u;
  gSeed.store(s, std::memory_order_relaxed);
  return s;
}

uint32_t randomBelow(uint32_t range) noexcept {
  // Multiplying by range and keeping the upper 32 bits scales the seed without a division: for
  // range 6 and a seed of 2^31 the product is 3 * 2^32, so the result is 3.
  return uint32_t((uint64_t(randomNext()) * range) >> 32);
}

double randomUniform() noexcept { return double(randomNext()) * (1.0 / 4294967296.0); }

uint32_t randomSeed() noexcept { return gSeed.load(std::memory_order_relaxed); }

void setRandomSeed(uint32_t seed) noexcept { gSeed.store(seed, std::memory_order_relaxed); }

void randomizeSeed() noexcept {
  auto ticks = std::chrono::steady_clock::now().time_since_epoch();
  setRandomSeed(uint32_t(std::chrono::duration_cast<std::chrono::nanoseconds>(ticks).count()));
}

}  // namespace kx::rt
