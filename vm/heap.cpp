// Size-class allocator inside the machine address space.
#include "vm/heap.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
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

struct SmallClass {
  SpinLock lock;
  Addr freeList = 0;  // next link stored in the first 4 bytes of the payload
  Addr carveAt = 0;        // the part of the current chunk not carved into blocks yet
  uint32_t carveLeft = 0;  //   and how many blocks it still holds
};
std::array<SmallClass, 64> g_small;

// Large blocks: free ranges by address (for merging) and by size (best fit).
std::mutex g_largeMutex;
std::map<Addr, uint32_t> g_freeByAddr;            // range start -> length (header included)
std::multimap<uint32_t, Addr> g_freeBySize;       // length -> range start


// A free-list link must name a block whose header and link word are both
// inside committed memory; links live in script-writable memory.
bool validLink(Addr a) { return a >= kLowest + kHeader && valid(a - kHeader, kHeader + 4); }

Header* headerOf(Addr block) {
  if (block < kLowest + kHeader) throwAccessViolation();
  return ptr<Header>(block - kHeader);
}

void eraseFree(Addr start, uint32_t len) {
  auto [lo, hi] = g_freeBySize.equal_range(len);
  for (auto it = lo; it != hi; ++it)
    if (it->second == start) {
      g_freeBySize.erase(it);
      break;
    }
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
    auto it = g_freeBySize.lower_bound(len);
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

void giveRange(Addr start, uint32_t len) {
  std::lock_guard lock(g_largeMutex);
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
  SmallClass& sc = g_small[c];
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
  for (uint32_t i = 0; i < n; ++i) {
    Addr blk = first + i * csize;
    auto* h = reinterpret_cast<Header*>(hostUnchecked(blk - kHeader));
    h->size = kClasses.size[c];
    h->tag = kFreeTag | uint32_t(c);
    Addr next = i + 1 < n ? blk + csize : sc.freeList;  // the batch goes in front of the list
    std::memcpy(hostUnchecked(blk), &next, 4);
  }
  sc.freeList = first;
  sc.carveAt += n * csize;
  sc.carveLeft -= n;
  sc.lock.unlock();
}

std::atomic<size_t> g_largeInUse{0};
std::atomic<int64_t> g_exitedInUse{0};

struct ThreadCache;
std::mutex g_cachesMutex;
std::vector<ThreadCache*> g_caches;  // live caches, for bytesInUse

// Moves up to n blocks from the front of a list onto the shared list of c.
template <class L>
void spillToShared(L& list, int c, uint32_t n) {
  Addr first = list.head, last = first;
  uint32_t moved = 1;
  for (; moved < n; ++moved) {
    Addr nx;
    std::memcpy(&nx, hostUnchecked(last), 4);
    if (!nx) break;
    last = nx;
  }
  Addr rest;
  std::memcpy(&rest, hostUnchecked(last), 4);
  SmallClass& sc = g_small[c];
  sc.lock.lock();
  std::memcpy(hostUnchecked(last), &sc.freeList, 4);
  sc.freeList = first;
  sc.lock.unlock();
  list.head = rest;
  list.count -= moved;
}

struct ThreadCache {
  struct List {
    Addr head = 0;
    uint32_t count = 0;
  };
  std::array<List, 64> lists{};
  int64_t inUse = 0;  // payload bytes this thread allocated minus those it released

  ThreadCache() {
    std::lock_guard lock(g_cachesMutex);
    g_caches.push_back(this);
  }
  ~ThreadCache() {
    for (int c = 0; c < kClasses.count; ++c)
      while (lists[c].head) spillToShared(lists[c], c, ~0u);
    std::lock_guard lock(g_cachesMutex);
    g_exitedInUse += inUse;
    std::erase(g_caches, this);
  }
};

ThreadCache& threadCache() {
  thread_local ThreadCache cache;
  return cache;
}

// Takes a batch from the shared list of c, carving a new chunk when it is empty.
void fillFromShared(ThreadCache::List& list, int c) {
  uint32_t want = batchOf(c);
  SmallClass& sc = g_small[c];
  sc.lock.lock();
  Addr first = sc.freeList, last = first;
  uint32_t taken = 0;
  if (first) {
    taken = 1;
    for (; taken < want; ++taken) {
      Addr nx;
      std::memcpy(&nx, hostUnchecked(last), 4);
      if (!nx) break;
      if (!validLink(nx)) {
        sc.lock.unlock();
        throwAccessViolation();  // a free block's link was overwritten
      }
      last = nx;
    }
    Addr rest;
    std::memcpy(&rest, hostUnchecked(last), 4);
    if (rest && !validLink(rest)) {
      sc.lock.unlock();
      throwAccessViolation();  // a free block's link was overwritten
    }
    sc.freeList = rest;
    Addr zero = 0;
    std::memcpy(hostUnchecked(last), &zero, 4);
  }
  sc.lock.unlock();
  if (!first) {
    refill(c);  // puts a fresh batch on the shared list
    return fillFromShared(list, c);
  }
  list.head = first;
  list.count = taken;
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
  g_largeInUse.fetch_add(h->size, std::memory_order_relaxed);
  return start + kHeader;
}
}  // namespace

Addr allocate(size_t size) {
  if (size == 0) size = 1;
  if (size <= kMaxSmall) {
    int c = classOf(size);
    ThreadCache& tc = threadCache();
    ThreadCache::List& list = tc.lists[c];
    if (!list.head) [[unlikely]] fillFromShared(list, c);
    Addr blk = list.head;
    auto* h = reinterpret_cast<Header*>(hostUnchecked(blk - kHeader));
    Addr next;
    std::memcpy(&next, hostUnchecked(blk), 4);
    if (h->tag != (kFreeTag | uint32_t(c)) || (next && !validLink(next))) [[unlikely]]
      throwAccessViolation();  // the heap was overwritten through a wild pointer
    list.head = next;
    --list.count;
    h->tag = kLiveTag | uint32_t(c);
    tc.inUse += kClasses.size[c];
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
  Header* h = headerOf(block);
  if ((h->tag & kTagMask) != kLiveTag) throwAccessViolation();
  uint32_t c = h->tag & 0xFF;
  if (c == kLargeClass) {
    if (block % 4096 != kHeader) throwAccessViolation();
    uint32_t len = h->size + kHeader;
    g_largeInUse.fetch_sub(h->size, std::memory_order_relaxed);
    h->tag = kFreeTag | kLargeClass;
    giveRange(block - kHeader, len);
    return;
  }
  if (c >= uint32_t(kClasses.count) || h->size != kClasses.size[c]) throwAccessViolation();
  h->tag = kFreeTag | c;
  ThreadCache& tc = threadCache();
  tc.inUse -= h->size;
  ThreadCache::List& list = tc.lists[c];
  std::memcpy(hostUnchecked(block), &list.head, 4);
  list.head = block;
  if (++list.count >= 2 * batchOf(int(c))) [[unlikely]] spillToShared(list, int(c), batchOf(int(c)));
}

size_t blockSize(Addr block) {
  Header* h = headerOf(block);
  if ((h->tag & kTagMask) != kLiveTag) throwAccessViolation();
  return h->size;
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
