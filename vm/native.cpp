// The process-wide table of native entries bound by Link.
#include "vm/native.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <type_traits>

#include "vm/errors.h"

namespace kx {
namespace {

// Entries are never removed; each export or module function is registered
// once per process, so the table stays small.  Its memory comes zeroed from
// calloc (an all-zero NativeEntry is the empty entry) so that the pages of
// the unused capacity are never touched: constructing 65,536 entries at
// start-up cost every run 1.5 MB of page faults.
constexpr uint32_t kCapacity = 1u << 16;
static_assert(std::is_trivially_copyable_v<NativeEntry> && std::is_aggregate_v<NativeEntry>);
struct FreeTable {
  void operator()(NativeEntry* p) const { std::free(p); }
};
std::unique_ptr<NativeEntry[], FreeTable> g_entries(static_cast<NativeEntry*>(std::calloc(kCapacity,
                                                                                          sizeof(NativeEntry))));
std::atomic<uint32_t> g_count{0};
std::mutex g_mutex;

}  // namespace

uint32_t registerNativeEntry(const NativeEntry& entry) {
  std::lock_guard lock(g_mutex);
  uint32_t n = g_count.load(std::memory_order_relaxed);
  if (!g_entries || n >= kCapacity) throwOutOfMemory();
  g_entries[n] = entry;
  g_count.store(n + 1, std::memory_order_release);
  return n + 1;
}

const NativeEntry& nativeEntry(uint32_t entryPoint) {
  if (entryPoint == 0 || entryPoint > g_count.load(std::memory_order_acquire)) throwAccessViolation();
  return g_entries[entryPoint - 1];
}

}  // namespace kx
