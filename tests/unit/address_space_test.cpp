// The 32-bit address space: bounds, nil, exhaustion.
#include <gtest/gtest.h>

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
