// The process-wide table of native entries bound by Link.
#include "vm/native.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "vm/errors.h"

namespace kx {
namespace {

// Entries are never removed; each export or module function is registered
// once per process, so the table stays small.
constexpr uint32_t kCapacity = 1u << 16;
std::unique_ptr<NativeEntry[]> g_entries(new NativeEntry[kCapacity]);
std::atomic<uint32_t> g_count{0};
std::mutex g_mutex;

}  // namespace

uint32_t registerNativeEntry(const NativeEntry& entry) {
  std::lock_guard lock(g_mutex);
  uint32_t n = g_count.load(std::memory_order_relaxed);
  if (n >= kCapacity) throwOutOfMemory();
  g_entries[n] = entry;
  g_count.store(n + 1, std::memory_order_release);
  return n + 1;
}

const NativeEntry& nativeEntry(uint32_t entryPoint) {
  if (entryPoint == 0 || entryPoint > g_count.load(std::memory_order_acquire)) throwAccessViolation();
  return g_entries[entryPoint - 1];
}

}  // namespace kx
