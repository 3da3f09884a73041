// Memory blocks, pointers, hexadecimal and wide text, called through the
// registered exports as compiled code calls them.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/unit/export_calls.h"
#include "vm/heap.h"

using namespace kx;
using kx::test::kWhole;
using kx::test::MachineVar;
using kx::test::NativeHarness;
using kx::test::StringVar;

namespace {

// A zeroed buffer in machine memory, filled from a text.
class Buffer {
 public:
  explicit Buffer(std::string_view bytes) : size_(bytes.size()), at_(mem::allocateZeroed(bytes.size() + 1)) {
    if (!bytes.empty()) std::memcpy(mem::bytes(at_, size_), bytes.data(), size_);
  }
  ~Buffer() { mem::release(at_); }
  Addr address() const { return at_; }
  TSafePointer block(size_t offset = 0, int32_t size = -1) const {
    return {size < 0 ? int32_t(size_ - offset) : size, at_ + Addr(offset)};
  }
  std::string bytes() const { return std::string(reinterpret_cast<const char*>(mem::bytes(at_, size_)), size_); }

 private:
  size_t size_;
  Addr at_;
};

// Memory exports need nothing beyond the shared fixture.
class MemoryExports : public test::ExportCalls {};

// Each count is checked against every block before anything is written;
// the largest Integer means the whole block only where a function says so.
TEST_F(MemoryExports, CountsAreCheckedBeforeAnyWrite) {
  struct Case {
    const char* fn;
    int32_t dstSize;  // bytes of the 8-byte buffer the destination spans
    int32_t count;
    const char* error;   // empty: no error
    std::string after;   // the destination buffer afterwards
  };
  const Case cases[] = {
      {"FillChar", 4, 5, "ERangeError:", "12345678"},
      {"FillChar", 4, 4, "", "****5678"},
      {"FillChar", 4, 0, "", "12345678"},
      {"FillChar", 4, -3, "", "12345678"},
      {"FillChar", 4, kWhole, "ERangeError:", "12345678"},
      {"ZeroMemory", 4, 5, "ERangeError:", "12345678"},
      {"ZeroMemory", 4, kWhole, "", std::string("\0\0\0\0" "5678", 8)},
      {"ZeroMemory", 0, kWhole, "", "12345678"},
      {"Move", 4, 5, "ERangeError:", "12345678"},
      {"Move", 4, kWhole, "ERangeError:", "12345678"},
      {"Move", 0, 0, "", "12345678"},
      {"Move", 4, 3, "", "abc45678"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fn) + " count " + std::to_string(c.count));
    Buffer dst("12345678"), src("abcdefgh");
    std::string fn = c.fn;
    if (fn == "FillChar") h.pushRecord(dst.block(0, c.dstSize)).push(c.count).push(0x12A);  // low 8 bits: '*'
    if (fn == "ZeroMemory") h.pushRecord(dst.block(0, c.dstSize)).push(c.count);
    if (fn == "Move") h.pushRecord(src.block(0, 8)).pushRecord(dst.block(0, c.dstSize)).push(c.count);
    EXPECT_EQ(errorOf(c.fn), c.error);
    EXPECT_EQ(dst.bytes(), c.after);
  }
}

// The source block's size limits too, and a count of 0 touches nothing even
// for blocks without a valid address.
TEST_F(MemoryExports, BothBlocksLimitTheCount) {
  Buffer a("abcd"), b("12345678");
  for (const char* fn : {"Move", "Exchange", "CompareMem"}) {
    SCOPED_TRACE(fn);
    h.pushRecord(a.block()).pushRecord(b.block()).push(5);
    EXPECT_EQ(errorOf(fn), "ERangeError:");
    h.pushRecord(b.block()).pushRecord(a.block()).push(5);
    EXPECT_EQ(errorOf(fn), "ERangeError:");
    h.pushRecord(TSafePointer{0, 0}).pushRecord(TSafePointer{0, 0}).push(0);
    EXPECT_EQ(errorOf(fn), "");
    EXPECT_EQ(a.bytes(), "abcd");
    EXPECT_EQ(b.bytes(), "12345678");
  }
  // A block whose size lies about its memory is an access violation, not a host fault.
  h.pushRecord(TSafePointer{16, 0x100}).pushRecord(b.block()).push(4);
  EXPECT_EQ(errorOf("Move"), "EAccessViolation:Memory access violation");
}

// Overlapping blocks: Move copies as if through a buffer; Exchange swaps
// from the last byte down to the first.
TEST_F(MemoryExports, OverlappingBlocks) {
  struct Case {
    const char* fn;
    size_t from, to;
    int32_t count;
    const char* after;
  };
  const Case cases[] = {
      {"Move", 0, 2, 4, "ababcdgh"},
      {"Move", 2, 0, 4, "cdefefgh"},
      {"Move", 0, 0, 8, "abcdefgh"},
      {"Exchange", 0, 1, 3, "dabcefgh"},
      {"Exchange", 0, 4, 4, "efghabcd"},
      {"Exchange", 3, 3, 2, "abcdefgh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fn) + " " + c.after);
    Buffer buf("abcdefgh");
    h.pushRecord(buf.block(c.from, c.count)).pushRecord(buf.block(c.to, c.count)).push(c.count);
    h.call(c.fn);
    EXPECT_EQ(buf.bytes(), c.after);
  }
}

TEST_F(MemoryExports, CompareMem) {
  struct Case {
    const char* a;
    const char* b;
    int32_t count;
    bool equal;
  };
  const Case cases[] = {
      {"abcd", "abce", 3, true}, {"abcd", "abce", 4, false}, {"abcd", "xbcd", 0, true},
      {"abcd", "xbcd", -1, true}, {"\x80", "\x7f", 1, false},
  };
  for (const Case& c : cases) {
    Buffer a(c.a), b(c.b);
    h.pushRecord(a.block()).pushRecord(b.block()).push(c.count);
    EXPECT_EQ(h.call("CompareMem").cell, c.equal ? -1 : 0) << c.a << " " << c.b << " " << c.count;
  }
}

TEST_F(MemoryExports, BlocksToAndFromText) {
  MachineVar<int32_t> one(1);
  h.pushRecord(TSafePointer{4, one.address()}).push(kWhole);
  EXPECT_EQ(callString("BinToHex"), "01000000");
  h.pushRecord(TSafePointer{4, one.address()}).push(2);
  EXPECT_EQ(callString("BinToHex"), "0100");
  h.pushRecord(TSafePointer{4, one.address()}).push(kWhole);
  EXPECT_EQ(callString("BinToStr"), std::string("\1\0\0\0", 4));
  StringVar unchanged("old");
  h.pushRecord(TSafePointer{4, one.address()}).push(5).pushAddr(unchanged.address());
  EXPECT_EQ(errorOf("BinToStr"), "ERangeError:");
  EXPECT_EQ(unchanged.view(), "old");
  h.pushRecord(TSafePointer{4, one.address()});
  EXPECT_EQ(h.call("ByteCount").cell, 4);

  // StrToBin: a shorter text zeroes the rest of the counted bytes.
  struct Case {
    const char* text;
    int32_t count;
    std::string after;
  };
  const Case cases[] = {
      {"ab", kWhole, std::string("ab\0\0\0\0\0\0", 8)},
      {"ab", 4, std::string("ab\0\0" "5678", 8)},
      {"abcdefghij", kWhole, "abcdefgh"},
      {"abcdefghij", 3, "abc45678"},
      {"", 2, std::string("\0\0" "345678", 8)},
      {"ab", -1, "12345678"},
  };
  for (const Case& c : cases) {
    Buffer buf("12345678");
    StringVar text(c.text);
    h.pushAddr(text.ref()).pushRecord(buf.block()).push(c.count);
    h.call("StrToBin");
    EXPECT_EQ(buf.bytes(), c.after) << c.text << " " << c.count;
  }
  Buffer small("1234");
  StringVar text("ab");
  h.pushAddr(text.ref()).pushRecord(small.block()).push(5);
  EXPECT_EQ(errorOf("StrToBin"), "ERangeError:");
}

TEST_F(MemoryExports, HexToBin) {
  struct Case {
    const char* text;
    int32_t size, count;
    int32_t decoded;
    std::string after;  // the 4-byte buffer, prefilled with "wxyz"
  };
  const Case cases[] = {
      {"0A1", 4, kWhole, 1, std::string("\x0A\0\0\0", 4)},
      {"0a0B0c0D", 4, kWhole, 4, "\x0A\x0B\x0C\x0D"},
      {"0a0B0c0D", 4, 2, 2, "\x0A\x0Byz"},
      {"41x242", 4, kWhole, 1, std::string("Axy\0", 4)},   // stops at the bad pair; only bytes beyond the pairs were zeroed
      {"4G", 4, 1, 0, "wxyz"},
      {"", 4, kWhole, 0, std::string(4, '\0')},
      {"4142", 2, kWhole, 2, "AByz"},
      {"41", 4, -5, 0, "wxyz"},
  };
  for (const Case& c : cases) {
    Buffer buf("wxyz");
    StringVar text(c.text);
    h.pushAddr(text.ref()).pushRecord(buf.block(0, c.size)).push(c.count);
    EXPECT_EQ(h.call("HexToBin").cell, c.decoded) << c.text;
    EXPECT_EQ(buf.bytes(), c.after) << c.text;
  }
  // The text may be the block itself.
  StringVar self("41424344");
  h.pushAddr(self.ref()).pushRecord(TSafePointer{8, self.ref()}).push(kWhole);
  EXPECT_EQ(h.call("HexToBin").cell, 4);
  EXPECT_EQ(self.view(), std::string("ABCD\0\0\0\0", 8));
}

TEST_F(MemoryExports, EncodeAndDecodeHex) {
  struct Case {
    const char* fn;
    std::string in, out;
  };
  const Case cases[] = {
      {"EncodeHex", "", ""},
      {"EncodeHex", std::string("A\0\xff", 3), "4100FF"},
      {"DecodeHex", "4100ff", std::string("A\0\xff", 3)},
      {"DecodeHex", "41x2", std::string("A\0", 2)},
      {"DecodeHex", "414", "A"},
      {"DecodeHex", "4", ""},
  };
  for (const Case& c : cases) {
    StringVar in(c.in);
    h.pushAddr(in.ref());
    EXPECT_EQ(callString(c.fn), c.out) << c.fn << " " << c.in;
  }
}

TEST_F(MemoryExports, PointersAndCharacterAddresses) {
  h.push(0);
  EXPECT_EQ(callString("PtrToStr"), "$00000000");
  h.push(int32_t(0xDEADBEEF));
  EXPECT_EQ(callString("PtrToStr"), "$DEADBEEF");
  h.push(-7);
  EXPECT_EQ(h.call("Ptr").cell, -7);
  h.push(-7);
  EXPECT_EQ(h.call("PtrToInt").cell, -7);

  StringVar text("hello");
  h.pushAddr(text.ref());
  Addr p = Addr(h.call("StrToPChar").cell);
  EXPECT_EQ(p, text.ref());
  h.pushAddr(p);
  EXPECT_EQ(h.call("StrLen").cell, 5);
  h.pushAddr(p + 2);
  EXPECT_EQ(callString("PCharToStr"), "llo");

  h.pushAddr(0);  // the empty text: a real, empty, terminated text
  Addr empty = Addr(h.call("StrToPChar").cell);
  ASSERT_NE(empty, 0u);
  EXPECT_EQ(mem::load<uint8_t>(empty), 0);

  h.pushAddr(0);
  EXPECT_EQ(h.call("StrLen").cell, 0);
  h.pushAddr(0);
  EXPECT_EQ(callString("PCharToStr"), "");
  // Bad addresses fail as access violations.
  for (Addr bad : {Addr(0x10), Addr(0xFFFF), Addr(0xFFFFFFF0)}) {
    h.pushAddr(bad);
    EXPECT_EQ(errorOf("StrLen"), "EAccessViolation:Memory access violation") << bad;
    StringVar slot;
    h.pushAddr(bad).pushAddr(slot.address());
    EXPECT_EQ(errorOf("PCharToStr"), "EAccessViolation:Memory access violation") << bad;
  }
}

TEST_F(MemoryExports, CharsToStr) {
  struct Case {
    std::string chars;
    int32_t high;
    std::string out;
  };
  const Case cases[] = {
      {"abcde", 4, "abcde"}, {std::string("ab\0de", 5), 4, "ab"}, {"abcde", 2, "abc"}, {"", -1, ""},
  };
  for (const Case& c : cases) {
    Buffer buf(c.chars);
    h.pushOpenArray(buf.address(), c.high);
    EXPECT_EQ(callString("CharsToStr"), c.out);
  }
}

TEST_F(MemoryExports, WideStrings) {
  struct Case {
    std::string text;
    std::string wide;
  };
  const Case cases[] = {
      {"", std::string(1, '\0')},
      {"ab", std::string("a\0b\0\0", 5)},
      {"\xC3\xA9\xE2\x82\xAC", std::string("\xE9\x00\xAC\x20\0", 5)},                // é €
      {"\xF0\x9D\x84\x9E", std::string("\x34\xD8\x1E\xDD\0", 5)},                    // a surrogate pair
  };
  for (const Case& c : cases) {
    StringVar text(c.text);
    h.pushAddr(text.ref());
    std::string wide = callString("StringToWideString");
    EXPECT_EQ(wide, c.wide) << c.text;
    StringVar w(wide);
    h.pushAddr(w.ref());
    EXPECT_EQ(callString("WideStringToString"), c.text);
  }
  // Reading stops at a zero unit or the end of the string, never beyond;
  // broken input becomes replacement characters.
  const Case reads[] = {
      {"a", std::string("a\0\0\0b\0", 6)},
      {"ab", std::string("a\0b\0c", 5)},
      {"", "x"},
      {"\xEF\xBF\xBD", std::string("\x00\xD8", 2)},
  };
  for (const Case& c : reads) {
    StringVar w(c.wide);
    h.pushAddr(w.ref());
    EXPECT_EQ(callString("WideStringToString"), c.text);
  }
  StringVar bad("\xFF\xFE");
  h.pushAddr(bad.ref());
  EXPECT_EQ(callString("StringToWideString"), std::string("\xFD\xFF\xFD\xFF\0", 5));
}

}  // namespace
