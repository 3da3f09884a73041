// The 32-bit address space: bounds, nil, exhaustion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "vm/vm.h"

using namespace kx;

TEST(AddressSpace, NilLowAndUncommittedAddressesAreAccessViolations) {
  Addr block = mem::allocate(64);  // makes sure the region exists
  for (Addr bad : {Addr(0), Addr(1), Addr(0xFFFF), Addr(0xFFFFFFFF), Addr(uint32_t(mem::committedTop()))}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(mem::valid(bad, 1));
    EXPECT_THROW(mem::load<uint32_t>(bad), EAccessViolation);
    EXPECT_THROW(mem::store<uint8_t>(bad, 1), EAccessViolation);
  }
  // A span that starts inside and ends outside committed memory is refused too.
  Addr last = Addr(mem::committedTop() - 4);
  EXPECT_NO_THROW(mem::load<uint32_t>(last));
  EXPECT_THROW(mem::load<uint64_t>(last), EAccessViolation);
  EXPECT_THROW(mem::ptr<uint8_t>(block, size_t(1) << 40), EAccessViolation);
  mem::release(block);
}

TEST(AddressSpace, UnalignedLoadsAndStoresRoundTrip) {
  Addr block = mem::allocate(32);
  mem::store<double>(block + 3, 2.5);
  mem::store<int32_t>(block + 13, -7);
  EXPECT_EQ(mem::load<double>(block + 3), 2.5);
  EXPECT_EQ(mem::load<int32_t>(block + 13), -7);
  EXPECT_EQ(mem::addressOf(mem::hostUnchecked(block + 5)), block + 5);
  int onHostStack = 0;
  EXPECT_THROW(mem::addressOf(&onHostStack), EAccessViolation);
  mem::release(block);
}

TEST(AddressSpace, ZeroTerminatedScanStopsAtCommittedTop) {
  Addr block = mem::allocate(16);
  std::memcpy(mem::hostUnchecked(block), "abc", 4);
  EXPECT_EQ(mem::strlenChecked(block), 3u);
  mem::release(block);
  // The very last bytes of committed memory, without a terminator.
  Addr end = Addr(mem::committedTop() - 4);
  std::memset(mem::hostUnchecked(end), 'x', 4);
  EXPECT_THROW(mem::strlenChecked(end), EAccessViolation);
  mem::store<uint8_t>(end + 3, 0);
  EXPECT_EQ(mem::strlenChecked(end), 3u);
}

TEST(AddressSpace, ExhaustionRaisesOutOfMemory) {
  mem::setLimit(mem::committedTop() + (4u << 20));
  EXPECT_THROW(mem::allocate(64u << 20), EOutOfMemory);
  // Beyond anything the 32-bit space can hold, with or without a limit.
  mem::setLimit(0);
  EXPECT_THROW(mem::allocate(size_t(5) << 30), EOutOfMemory);
  // Small allocations still work afterwards.
  Addr a = mem::allocate(100);
  EXPECT_NE(a, 0u);
  mem::release(a);
}

// Spans that start and end inside a page, on page boundaries and across many
// pages (where whole pages are dropped rather than written); the bytes just
// outside each span must keep their value.
TEST(AddressSpace, ZeroClearsExactlyTheSpan) {
  constexpr size_t kBlock = 300000;
  Addr block = mem::allocate(kBlock);  // a large block: its payload starts 8 bytes into a page
  Addr page = (block + 4095) & ~Addr(4095);
  struct Span {
    Addr from;
    size_t len;
  };
  const Span spans[] = {
      {block + 100, 1},                 // one byte
      {block + 4000, 200},              // across one page boundary
      {page, 4096},                     // exactly one page
      {page + 1, 3 * 4096},             // three pages' worth, no page whole
      {page, 16 * 4096},                // whole pages only
      {block + 5, 200000},              // ragged at both ends, many whole pages
      {block, kBlock},                  // the whole block
  };
  for (const Span& s : spans) {
    SCOPED_TRACE(testing::Message() << "offset " << s.from - block << ", length " << s.len);
    uint8_t* p = mem::hostUnchecked(block);
    std::memset(p, 0xA5, kBlock);
    mem::zero(s.from, s.len);
    size_t lo = s.from - block, hi = lo + s.len;
    size_t wrong = 0;
    for (size_t i = 0; i < kBlock; ++i) wrong += p[i] != ((i >= lo && i < hi) ? 0 : 0xA5);
    EXPECT_EQ(wrong, 0u);
    // Dropped pages are ordinary memory afterwards.
    p[hi - 1] = 7;
    EXPECT_EQ(mem::load<uint8_t>(block + Addr(hi - 1)), 7);
  }
  mem::release(block);
}

TEST(AddressSpace, ZeroRefusesSpansOutsideCommittedMemory) {
  Addr block = mem::allocate(100000);
  std::memset(mem::hostUnchecked(block), 0xA5, 100000);
  size_t toTop = size_t(mem::committedTop() - block);
  EXPECT_THROW(mem::zero(block, toTop + 1), EAccessViolation);
  EXPECT_THROW(mem::zero(0, 16), EAccessViolation);
  EXPECT_THROW(mem::zero(block, size_t(1) << 40), EAccessViolation);
  // Nothing was cleared before the refusal.
  const uint8_t* p = mem::hostUnchecked(block);
  EXPECT_EQ(size_t(std::count(p, p + 100000, 0xA5)), 100000u);
  EXPECT_NO_THROW(mem::zero(block, 0));
  mem::release(block);
}
