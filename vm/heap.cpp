// Size-class allocator inside the machine address space.
#include "vm/heap.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace kx::mem {
namespace {

// Block header, just below the address handed out.
struct Header {
  uint32_t size;  // usable bytes
  uint32_t tag;   // kLive or kFree; size class in the low byte of kLive blocks
};
constexpr uint32_t kHeader = sizeof(Header);
constexpr uint32_t kLiveTag = 0x4B584100;  // "KXA" + class
constexpr uint32_t kFreeTag = 0x4B584600;  // "KXF" + class
constexpr uint32_t kTagMask = 0xFFFFFF00;
constexpr uint32_t kLargeClass = 0xFF;

// Size classes: 16-byte steps to 128, then four per power of two to 32 KiB.
constexpr size_t kMaxSmall = 32768;
constexpr size_t kChunk = 64 * 1024;

struct Classes {
  std::array<uint32_t, 64> size{};
  int count = 0;
  std::array<uint8_t, kMaxSmall / 16 + 1> bySixteenth{};  // (n + 15) / 16 -> class
  constexpr Classes() {
    for (uint32_t s = 16; s <= 128; s += 16) size[count++] = s;
    for (uint32_t p = 128; p < kMaxSmall; p *= 2)
      for (uint32_t q = 1; q <= 4; ++q) size[count++] = p + q * (p / 4);
    int c = 0;
    for (size_t i = 0; i < bySixteenth.size(); ++i) {
      while (size[c] < i * 16) ++c;
      bySixteenth[i] = uint8_t(c);
    }
  }
};
constexpr Classes kClasses;

class SpinLock {
 public:
  void lock() noexcept {
    while (flag_.exchange(true, std::memory_order_acquire))
      while (flag_.load(std::memory_order_relaxed)) __builtin_ia32_pause();
  }
  void unlock() noexcept { flag_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> flag_{false};
};

// Free lists are arrays of block addresses in host memory: scripts can write
// anywhere in the region, so nothing the heap follows may live there.
struct SmallClass {
  SpinLock lock;
  std::vector<Addr> free;  // blocks handed back by threads, newest last
  Addr carveAt = 0;        // the part of the current chunk not carved into blocks yet
  uint32_t carveLeft = 0;  //   and how many blocks it still holds
};
// Made on first use, whatever the order of static initialisation, and
// never destroyed: a thread still running at exit may release blocks.
SmallClass& smallClass(int c) {
  static auto* const classes = new std::array<SmallClass, 64>;
  return (*classes)[size_t(c)];
}

// Large blocks: free ranges by address (for merging) and by size (best fit,
// the lowest address among equals, so a released range is the next one taken).
std::mutex g_largeMutex;
std::map<Addr, uint32_t> g_freeByAddr;                // range start -> length (header included)
std::set<std::pair<uint32_t, Addr>> g_freeBySize;     // (length, range start)

// Length (header included) of the live large block that starts on each 4 KiB
// page, 0 for none.  Releases trust this table, not the header in the region.
// Zero-initialised static storage: only the pages of entries in use get memory.
std::atomic<uint32_t> g_largeLength[kSpaceSize / 4096];

// The large block starting at block's header, 0 when there is none.
uint32_t largeLength(Addr block) {
  Addr start = block - kHeader;
  if (block < kLowest + kHeader || start % 4096) return 0;
  return g_largeLength[start / 4096].load(std::memory_order_relaxed);
}

void eraseFree(Addr start, uint32_t len) {
  g_freeBySize.erase({len, start});
  g_freeByAddr.erase(start);
}

void insertFree(Addr start, uint32_t len) {
  g_freeByAddr.emplace(start, len);
  g_freeBySize.emplace(len, start);
}

// A range of len bytes (multiple of 4 KiB) for a large block or a chunk;
// fresh tells whether it was never handed out before.
Addr takeRange(uint32_t len, bool* fresh = nullptr) {
  {
    std::lock_guard lock(g_largeMutex);
    auto it = g_freeBySize.lower_bound({len, 0});
    if (it != g_freeBySize.end()) {
      uint32_t have = it->first;
      Addr start = it->second;
      eraseFree(start, have);
      if (have > len) insertFree(start + len, have - len);
      if (fresh) *fresh = false;
      return start;
    }
  }
  if (fresh) *fresh = true;
  return grow(len, 4096);
}

void giveRangeLocked(Addr start, uint32_t len) {
  auto next = g_freeByAddr.find(start + len);
  if (next != g_freeByAddr.end()) {
    uint32_t nlen = next->second;
    eraseFree(next->first, nlen);
    len += nlen;
  }
  auto prev = g_freeByAddr.lower_bound(start);
  if (prev != g_freeByAddr.begin()) {
    --prev;
    if (prev->first + prev->second == start) {
      Addr pstart = prev->first;
      uint32_t plen = prev->second;
      eraseFree(pstart, plen);
      start = pstart;
      len += plen;
    }
  }
  insertFree(start, len);
}

void giveRange(Addr start, uint32_t len) {
  std::lock_guard lock(g_largeMutex);
  giveRangeLocked(start, len);
}

int classOf(size_t n) {
  return kClasses.bySixteenth[(n + 15) / 16];
}

// Each thread keeps a private free list per class, so the common allocate and
// release touch no shared state.  Lists move between a thread and the shared
// lists in batches; a thread's lists go back to the shared ones when it ends.
uint32_t batchOf(int c) { return kClasses.size[c] <= 1024 ? 32 : 8; }

// Puts the next batch of blocks of class c on the shared list, carved from
// the class's current chunk; a fresh chunk is taken when that one is used
// up.  Carving a batch at a time touches a chunk's pages only as its blocks
// are needed: most classes use a few blocks of their 64 KiB.
void refill(int c) {
  SmallClass& sc = smallClass(c);
  const uint32_t csize = kClasses.size[c] + kHeader;
  uint32_t chunk = uint32_t(std::max<size_t>(kChunk, size_t(csize) * 8));
  chunk = (chunk + 4095) & ~4095u;
  for (;;) {
    sc.lock.lock();
    if (sc.carveLeft > 0) break;
    sc.lock.unlock();
    Addr base = takeRange(chunk);
    sc.lock.lock();
    bool mine = sc.carveLeft == 0;
    if (mine) {
      sc.carveAt = base;
      sc.carveLeft = chunk / csize;
    }
    sc.lock.unlock();
    if (!mine) giveRange(base, chunk);  // another thread took a chunk meanwhile
  }
  const uint32_t n = std::min(sc.carveLeft, batchOf(c));
  Addr first = sc.carveAt + kHeader;
  for (uint32_t i = n; i-- > 0;) {  // the lowest block is taken first
    Addr blk = first + i * csize;
    auto* h = reinterpret_cast<Header*>(hostUnchecked(blk - kHeader));
    h->size = kClasses.size[c];
    h->tag = kFreeTag | uint32_t(c);
    sc.free.push_back(blk);
  }
  sc.carveAt += n * csize;
  sc.carveLeft -= n;
  sc.lock.unlock();
}

std::atomic<size_t> g_largeInUse{0};
std::atomic<int64_t> g_exitedInUse{0};

struct ThreadCache;
std::mutex g_cachesMutex;
std::vector<ThreadCache*> g_caches;  // live caches, for bytesInUse

// The most blocks a thread keeps per class: two batches.
constexpr uint32_t kMaxCached = 64;

struct ThreadCache {
  // Per class, the blocks this thread holds, newest last.
  std::array<std::array<Addr, kMaxCached>, 64> blocks{};
  std::array<uint32_t, 64> counts{};
  int64_t inUse = 0;  // payload bytes this thread allocated minus those it released

  ThreadCache() {
    std::lock_guard lock(g_cachesMutex);
    g_caches.push_back(this);
  }
  ~ThreadCache() {
    for (int c = 0; c < kClasses.count; ++c) spillToShared(c, counts[c]);
    std::lock_guard lock(g_cachesMutex);
    g_exitedInUse += inUse;
    std::erase(g_caches, this);
  }

  // Moves the newest n blocks of class c onto the shared list.  This and
  // the next are kept out of line so that the common paths stay small.
  [[gnu::noinline]] void spillToShared(int c, uint32_t n) {
    SmallClass& sc = smallClass(c);
    const Addr* from = blocks[c].data() + counts[c] - n;
    sc.lock.lock();
    sc.free.insert(sc.free.end(), from, from + n);
    sc.lock.unlock();
    counts[c] -= n;
  }

  // Takes a batch of class c from the shared list, carving a new chunk when
  // it is empty.
  [[gnu::noinline]] void fillFromShared(int c) {
    const uint32_t want = batchOf(c);
    SmallClass& sc = smallClass(c);
    for (;;) {
      sc.lock.lock();
      uint32_t n = uint32_t(std::min<size_t>(want, sc.free.size()));
      if (n) {
        std::copy(sc.free.end() - n, sc.free.end(), blocks[c].data());
        sc.free.resize(sc.free.size() - n);
        sc.lock.unlock();
        counts[c] = n;
        return;
      }
      sc.lock.unlock();
      refill(c);  // puts a fresh batch on the shared list
    }
  }
};

ThreadCache& threadCache() {
  thread_local ThreadCache cache;
  return cache;
}

}  // namespace

namespace {
Addr allocateLarge(size_t size, bool* fresh) {
  if (size > kSpaceSize / 2) throwOutOfMemory();
  uint32_t len = uint32_t((size + kHeader + 4095) & ~size_t(4095));
  Addr start = takeRange(len, fresh);
  auto* h = reinterpret_cast<Header*>(hostUnchecked(start));
  h->size = len - kHeader;
  h->tag = kLiveTag | kLargeClass;
  g_largeLength[start / 4096].store(len, std::memory_order_relaxed);
  g_largeInUse.fetch_add(len - kHeader, std::memory_order_relaxed);
  return start + kHeader;
}

void releaseLarge(Addr block) {
  const Addr start = block - kHeader;
  if (start % 4096) throwAccessViolation();
  // Under the lock a second release of the same block fails, even from
  // another thread at the same moment.
  std::lock_guard lock(g_largeMutex);
  std::atomic<uint32_t>& entry = g_largeLength[start / 4096];
  const uint32_t len = entry.load(std::memory_order_relaxed);
  if (!len) throwAccessViolation();
  entry.store(0, std::memory_order_relaxed);
  g_largeInUse.fetch_sub(len - kHeader, std::memory_order_relaxed);
  reinterpret_cast<Header*>(hostUnchecked(start))->tag = kFreeTag | kLargeClass;
  giveRangeLocked(start, len);
}

// Size class of a live block, kLargeClass for a large one.  Scripts can
// forge a header, so it is believed only when it fits: a small block must
// match its class and lie wholly in committed memory (a large one is
// checked against the table by the caller).
inline uint32_t liveClass(Addr block) {
  const uint64_t top = committedTop();
  if (block < kLowest + kHeader || block > top) throwAccessViolation();
  Header h;
  std::memcpy(&h, hostUnchecked(block - kHeader), kHeader);
  const uint32_t c = h.tag & 0xFF;
  if ((h.tag & kTagMask) != kLiveTag) throwAccessViolation();
  if (c < uint32_t(kClasses.count)) {
    if (h.size != kClasses.size[c] || block + uint64_t(h.size) > top) throwAccessViolation();
    return c;
  }
  if (c != kLargeClass) throwAccessViolation();
  return c;
}
}  // namespace

Addr allocate(size_t size) {
  if (size == 0) size = 1;
  if (size <= kMaxSmall) {
    int c = classOf(size);
    ThreadCache& tc = threadCache();
    if (!tc.counts[c]) [[unlikely]] tc.fillFromShared(c);
    Addr blk = tc.blocks[c][--tc.counts[c]];
    // The whole header is written: a script may have scribbled over it while free.
    const Header h{kClasses.size[c], kLiveTag | uint32_t(c)};
    std::memcpy(hostUnchecked(blk - kHeader), &h, kHeader);
    tc.inUse += h.size;
    return blk;
  }
  return allocateLarge(size, nullptr);
}

Addr allocateZeroed(size_t size) {
  if (size <= kMaxSmall) {
    Addr a = allocate(size);
    std::memset(hostUnchecked(a), 0, size);
    return a;
  }
  // Pages never handed out are most likely untouched: dropping them costs
  // nothing, where writing zeros would fault every one in.  A range used
  // before has its pages in memory: writing is cheaper than dropping them
  // and faulting them in again when the block is used.
  bool fresh = false;
  Addr a = allocateLarge(size, &fresh);
  if (fresh) zero(a, size);
  else std::memset(hostUnchecked(a), 0, size);
  return a;
}

void release(Addr block) {
  if (block == 0) return;
  const uint32_t c = liveClass(block);
  if (c == kLargeClass) return releaseLarge(block);
  reinterpret_cast<Header*>(hostUnchecked(block - kHeader))->tag = kFreeTag | c;
  ThreadCache& tc = threadCache();
  tc.inUse -= kClasses.size[c];
  tc.blocks[c][tc.counts[c]] = block;
  if (++tc.counts[c] >= 2 * batchOf(int(c))) [[unlikely]] tc.spillToShared(int(c), batchOf(int(c)));
}

size_t blockSize(Addr block) {
  const uint32_t c = liveClass(block);
  if (c != kLargeClass) return kClasses.size[c];
  uint32_t len = largeLength(block);
  if (!len) throwAccessViolation();
  return len - kHeader;
}

Addr reallocate(Addr block, size_t size) {
  if (block == 0) return allocate(size);
  if (size == 0) {
    release(block);
    return 0;
  }
  size_t old = blockSize(block);
  if (size <= old && (old <= kMaxSmall || size > old / 2)) return block;
  Addr fresh = allocate(size);
  std::memcpy(hostUnchecked(fresh), hostUnchecked(block), std::min(old, size));
  release(block);
  return fresh;
}

size_t bytesInUse() noexcept {
  int64_t total = int64_t(g_largeInUse.load(std::memory_order_relaxed)) + g_exitedInUse.load();
  std::lock_guard lock(g_cachesMutex);
  for (ThreadCache* tc : g_caches) total += tc->inUse;
  return size_t(total);
}

}  // namespace kx::mem
