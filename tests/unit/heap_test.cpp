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

TEST(Heap, OverwrittenFreeLinkIsAnAccessViolation) {
  // A script that writes into a block it released corrupts the free-list link
  // stored there; the heap must notice instead of reading outside memory.
  for (Addr forged : {Addr(0x10001), Addr(0x10004), Addr(0xFFFFFFF0)}) {
    SCOPED_TRACE(forged);
    Addr a = mem::allocate(712);
    mem::release(a);
    mem::store<Addr>(a, forged);
    EXPECT_THROW(mem::allocate(712), EAccessViolation);
    mem::store<Addr>(a, 0);  // repair, so the next round starts clean
  }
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
