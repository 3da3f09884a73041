// Script strings: layout, counted assignment, copy-on-write, threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "vm/vm.h"

using namespace kx;

// A string address points at its first character. The reference count sits 8 bytes before it and
// the length 4 bytes before it, and a zero byte follows the last character. Address 0 stands for
// the empty string, and length and view accept it.
TEST(Strings, LayoutIsCountLengthCharsAndZero) {
  Addr s = str::make("hello");
  EXPECT_EQ(mem::load<int32_t>(s - 8), 1);
  EXPECT_EQ(mem::load<int32_t>(s - 4), 5);
  EXPECT_EQ(mem::load<uint8_t>(s + 5), 0);
  EXPECT_EQ(str::view(s), "hello");
  str::release(s);
  EXPECT_EQ(str::make(""), 0u);  // the empty string is nil
  EXPECT_EQ(str::length(0), 0);
  EXPECT_EQ(str::view(0), "");
}

// Copying a String shares the address and raises the count to 2. A write through data() while the
// text is shared first gives the writer its own copy, so a drops back to a count of 1. A sole
// owner writes at the same address. Assigning a slot its own value leaves the count at 2.
TEST(Strings, CountedAssignmentAndCopyOnWrite) {
  String a("abc");
  String b = a;
  EXPECT_EQ(a.ref(), b.ref());
  EXPECT_EQ(str::refCount(a.ref()), 2);
  b.data()[0] = 'X';  // b gets a private copy first
  EXPECT_NE(a.ref(), b.ref());
  EXPECT_EQ(a.view(), "abc");
  EXPECT_EQ(b.view(), "Xbc");
  EXPECT_EQ(str::refCount(a.ref()), 1);
  Addr own = a.ref();
  a.data()[1] = 'Y';  // sole owner writes in place
  EXPECT_EQ(a.ref(), own);
  EXPECT_EQ(a.view(), "aYc");

  Addr slot = 0;
  str::assign(&slot, a.ref());
  EXPECT_EQ(str::refCount(a.ref()), 2);
  str::assign(&slot, slot);  // self-assignment keeps the count
  EXPECT_EQ(str::refCount(a.ref()), 2);
  str::assign(&slot, 0);
  EXPECT_EQ(str::refCount(a.ref()), 1);
}

// detach moves ownership into a raw slot that setLength can change. Growing pads with zero bytes,
// and length 0 frees the text and sets the slot to nil.
TEST(Strings, SetLengthTruncatesInPlaceAndPadsWithZeros) {
  String s("abcdef");
  Addr slot = s.detach();
  str::setLength(&slot, 3);
  EXPECT_EQ(str::view(slot), "abc");
  str::setLength(&slot, 5);
  EXPECT_EQ(str::view(slot), std::string_view("abc\0\0", 5));
  str::setLength(&slot, 0);
  EXPECT_EQ(slot, 0u);
}

// view and release check the address: 3 and the unaligned 0x10002 are refused, and so is a
// negative stored length. The length is put back before the release so that the release succeeds.
TEST(Strings, BadReferencesAreAccessViolations) {
  EXPECT_THROW(str::view(3), EAccessViolation);
  EXPECT_THROW(str::release(0x10002), EAccessViolation);  // unaligned
  Addr s = str::make("x");
  mem::store<int32_t>(s - 4, -5);  // a corrupt length
  EXPECT_THROW(str::view(s), EAccessViolation);
  mem::store<int32_t>(s - 4, 1);
  str::release(s);
}

// Four threads retain and release copies 200,000 times in total and make a private copy every
// thousandth round. Afterwards the count must be back at 1, and bytesInUse must be back at its
// starting value, so every private copy was freed.
TEST(Strings, CountsStayExactUnderThreads) {
  size_t before = mem::bytesInUse();
  {
    String shared("shared text");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < 50000; ++i) {
          String copy = shared;         // retain
          String other = String(copy);  // retain again
          if (i % 1000 == 0) other.data()[0] = 'S';  // private copy, shared untouched
        }
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(str::refCount(shared.ref()), 1);
    EXPECT_EQ(shared.view(), "shared text");
  }
  EXPECT_EQ(mem::bytesInUse(), before);
}
