// The allocator inside the address space: reuse, merging, bad releases, threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "vm/vm.h"

using namespace kx;

TEST(Heap, FreedBlocksAreReused) {
  for (size_t size : {1u, 16u, 100u, 1000u, 30000u}) {
    SCOPED_TRACE(size);
    Addr a = mem::allocate(size);
    EXPECT_EQ(a % 8, 0u);
    EXPECT_GE(mem::blockSize(a), size);
    mem::release(a);
    EXPECT_EQ(mem::allocate(size), a);
    mem::release(a);
  }
}

TEST(Heap, LargeNeighboursMergeIntoOneRange) {
  Addr a = mem::allocate(100000);
  Addr b = mem::allocate(100000);
  Addr c = mem::allocate(100000);
  Addr guard = mem::allocate(100000);  // keeps the range away from the top
  mem::release(a);
  mem::release(c);
  mem::release(b);
  // All three are one free range again, so a block of their joint size fits at a.
  Addr big = mem::allocate(300000);
  EXPECT_EQ(big, a);
  mem::release(big);
  mem::release(guard);
}

TEST(Heap, ForgedAndDoubleReleasesAreAccessViolations) {
  Addr a = mem::allocate(40);
  EXPECT_THROW(mem::release(a + 8), EAccessViolation);
  mem::release(a);
  EXPECT_THROW(mem::release(a), EAccessViolation);
  EXPECT_THROW(mem::release(12345), EAccessViolation);
  EXPECT_NO_THROW(mem::release(0));
  Addr big = mem::allocate(200000);
  mem::release(big);
  EXPECT_THROW(mem::release(big), EAccessViolation);
  EXPECT_THROW(mem::blockSize(big), EAccessViolation);
}

TEST(Heap, ReallocateKeepsContents) {
  Addr a = mem::allocate(10);
  std::memcpy(mem::hostUnchecked(a), "0123456789", 10);
  a = mem::reallocate(a, 50000);
  EXPECT_EQ(std::string_view(reinterpret_cast<char*>(mem::hostUnchecked(a)), 10), "0123456789");
  a = mem::reallocate(a, 4);
  EXPECT_EQ(std::string_view(reinterpret_cast<char*>(mem::hostUnchecked(a)), 4), "0123");
  EXPECT_EQ(mem::reallocate(a, 0), 0u);
}

TEST(Heap, ConcurrentAllocationKeepsBlocksPrivate) {
  size_t before = mem::bytesInUse();
  auto worker = [](unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::pair<Addr, size_t>> live;
    for (int i = 0; i < 20000; ++i) {
      if (live.size() < 64 && (rng() & 1)) {
        size_t n = 1 + rng() % (rng() % 8 == 0 ? 70000 : 300);
        Addr a = mem::allocate(n);
        std::memset(mem::hostUnchecked(a), int(seed), n);
        live.emplace_back(a, n);
      } else if (!live.empty()) {
        size_t k = rng() % live.size();
        auto [a, n] = live[k];
        const uint8_t* p = mem::hostUnchecked(a);
        for (size_t j = 0; j < n; ++j)
          if (p[j] != uint8_t(seed)) FAIL() << "block overwritten by another thread";
        mem::release(a);
        live[k] = live.back();
        live.pop_back();
      }
    }
    for (auto [a, n] : live) mem::release(a);
  };
  std::vector<std::thread> threads;
  for (unsigned t = 1; t <= 4; ++t) threads.emplace_back(worker, t * 37);
  for (auto& t : threads) t.join();
  EXPECT_EQ(mem::bytesInUse(), before);
}

// Scripts can write into blocks they released (a stale TSafePointer) and over
// their headers.  The heap keeps nothing it follows there: later allocations
// and the teardown of the thread's cache ignore whatever was written, and
// every block handed out again is whole and private.
TEST(Heap, WritesIntoReleasedBlocksAreIgnored) {
  for (uint8_t fill : {uint8_t(0xFF), uint8_t(0x00), uint8_t(0x01)}) {
    for (size_t size : {24u, 712u, 5000u, 30000u}) {
      SCOPED_TRACE(testing::Message() << "size " << size << " fill " << int(fill));
      std::thread([=] {
        std::vector<Addr> blocks;
        for (int i = 0; i < 80; ++i) blocks.push_back(mem::allocate(size));
        for (Addr a : blocks) mem::release(a);
        for (Addr a : blocks) std::memset(mem::hostUnchecked(a - 8), fill, size + 8);
        std::vector<Addr> again;
        for (int i = 0; i < 40; ++i) {
          Addr a = 0;
          ASSERT_NO_THROW(a = mem::allocate(size));
          ASSERT_TRUE(mem::valid(a, size));
          EXPECT_GE(mem::blockSize(a), size);
          std::memset(mem::hostUnchecked(a), 0x5A, size);
          again.push_back(a);
        }
        std::sort(again.begin(), again.end());
        for (size_t i = 1; i < again.size(); ++i) ASSERT_GE(again[i] - again[i - 1], size) << "blocks overlap";
        for (Addr a : again) mem::release(a);
        for (Addr a : blocks) std::memset(mem::hostUnchecked(a), fill, size);
      }).join();  // the cache's teardown hands the scribbled blocks back
    }
  }
  Addr a = mem::allocate(712);
  EXPECT_TRUE(mem::valid(a, 712));
  mem::release(a);
}

// A header forged in script memory is believed only when it describes a
// real block: a large block must be one the heap handed out, a small one
// must fit its class and lie in committed memory.
TEST(Heap, ForgedHeadersAreAccessViolations) {
  Addr big = mem::allocate(100000);
  Addr page = (big + 4095) & ~Addr(4095);  // a page inside the large block
  struct Forged {
    const char* what;
    Addr block;
    uint32_t size, tag;
  };
  const uint32_t top = uint32_t(mem::committedTop());
  const Forged cases[] = {
      {"large header inside a large block", page + 8, 0x7FFFF000, 0x4B5841FF},
      {"large header just past a large block's start", big + 64, 4096, 0x4B5841FF},
      {"large header of a huge size", page + 8, 0xFFFFFFF0, 0x4B5841FF},
      {"small header at the committed top", top - 8, 16, 0x4B584100},
      {"small header whose block passes the top", top - 24, 32768, 0x4B584100 | 63},
      {"small header with the wrong size", page + 64, 100, 0x4B584100 | 3},
  };
  for (const Forged& f : cases) {
    SCOPED_TRACE(f.what);
    mem::store<uint32_t>(f.block - 8, f.size);
    mem::store<uint32_t>(f.block - 4, f.tag);
    EXPECT_THROW(mem::blockSize(f.block), EAccessViolation);
    EXPECT_THROW(mem::release(f.block), EAccessViolation);
    EXPECT_THROW(mem::reallocate(f.block, 70000), EAccessViolation);
  }
  // The real block is untouched by all this.
  EXPECT_EQ(mem::blockSize(big), size_t(100000 + 8 + 4095) / 4096 * 4096 - 8);
  mem::release(big);
}

// Zeroed blocks come back zeroed even from ranges a released block dirtied,
// small or large (a large block's whole pages are dropped, not written).
TEST(Heap, ZeroedBlocksReusingDirtyMemoryAreZero) {
  for (size_t size : {1u << 20, 40000u, 5000u, 24u}) {
    SCOPED_TRACE(size);
    Addr a = mem::allocate(size);
    std::memset(mem::hostUnchecked(a), 0xA5, mem::blockSize(a));
    mem::release(a);
    Addr b = mem::allocateZeroed(size);
    EXPECT_TRUE(b < a + size && a < b + size) << "the new block lies elsewhere";
    const uint8_t* p = mem::hostUnchecked(b);
    EXPECT_EQ(size_t(std::count(p, p + size, 0)), size);
    mem::release(b);
  }
}

// Small blocks are carved from their chunk a batch at a time; blocks from
// several batches and from more than one chunk never overlap.
TEST(Heap, SmallBlocksFromManyBatchesAndChunksNeverOverlap) {
  for (size_t size : {16u, 900u, 20000u}) {
    SCOPED_TRACE(size);
    const size_t perChunk = std::max<size_t>(65536, (size + 8) * 8) / (size + 8);
    std::vector<Addr> blocks;
    for (size_t i = 0; i < perChunk * 2 + 5; ++i) {
      Addr a = mem::allocate(size);
      std::memset(mem::hostUnchecked(a), int(i), size);
      blocks.push_back(a);
    }
    std::vector<Addr> sorted = blocks;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 1; i < sorted.size(); ++i) ASSERT_GE(sorted[i] - sorted[i - 1], size) << "blocks overlap";
    for (size_t i = 0; i < blocks.size(); ++i) {
      const uint8_t* p = mem::hostUnchecked(blocks[i]);
      ASSERT_EQ(size_t(std::count(p, p + size, uint8_t(i))), size) << "block " << i << " was overwritten";
    }
    for (Addr a : blocks) mem::release(a);
  }
}
