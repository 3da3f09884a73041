// Memory and file streams through their published methods: transfers of
// every size, typed values, counted strings, buffer checks, copying, file
// modes and sharing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "class_test_util.h"
#include "classes/cstream.h"
#include "image_test_util.h"

using namespace kx;
using namespace kxtest;
using kx::test::NativeHarness;
using kx::test::StringVar;

namespace {

// A stream of either kind, freed at the end of the test.
struct StreamUnderTest {
  // Harness the method calls go through. The struct holds a reference to it, so the harness must
  // outlive the struct.
  NativeHarness& h;
  uint32_t handle;
  // Frees the object when the struct leaves scope, so each loop pass releases its stream even when
  // an expectation inside it fails.
  ~StreamUnderTest() { classes::freeObject(handle); }
  // Calls a CStream method by name and keeps only the integer cell of the result. Methods that
  // return a real, such as ReadFloat, are called through invoke directly, and the test reads .real
  // instead.
  int32_t call(std::string_view m) { return invoke(h, handle, "CStream", m).cell; }
  template <class... A>
  int32_t call(std::string_view m, const A&... a) {
    return invoke(h, handle, "CStream", m, a...).cell;
  }
};

// Every file stream is created as stream.bin in the same directory, so later streams reuse the
// name. kCreate must empty the file, or GetSize in the size test would still report the previous,
// larger file.
uint32_t newStream(NativeHarness& h, bool file, const TempDir& dir) {
  if (!file) return construct(h, "CMemoryStream");
  StringVar name(dir / "stream.bin");
  return construct(h, "CFileStream", name, int32_t(classes::file_mode::kCreate));
}

std::string pattern(size_t n) {
  std::string s(n, '\0');
  // Byte i is (i*7 + i/251) & 0xFF. Byte 0 is 0 and byte 256 is 1, so a block read back 256 bytes
  // out of place does not match.
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 7 + i / 251) & 0xFF);
  return s;
}

TEST(Streams, WriteThenReadBackAcrossSizes) {
  NativeHarness h;
  TempDir dir;
  // Both kinds run the same sizes: empty, one byte, each side of 4096, just past 65536, and 1 MiB.
  for (bool file : {false, true}) {
    for (size_t n : {size_t(0), size_t(1), size_t(4095), size_t(4096), size_t(4097), size_t(65537), size_t(1) << 20}) {
      SCOPED_TRACE((file ? "file " : "memory ") + std::to_string(n));
      StreamUnderTest s{h, newStream(h, file, dir)};
      MachineBlock out(n), in(n);
      const std::string bytes = pattern(n);
      out.fill(bytes);
      EXPECT_EQ(s.call("Write", out.pointer(), int32_t(n)), int32_t(n));
      EXPECT_EQ(s.call("GetSize"), int32_t(n));
      EXPECT_EQ(s.call("GetPosition"), int32_t(n));
      // Write leaves the position at the end, so a read there moves nothing and returns 0.
      EXPECT_EQ(s.call("Read", in.pointer(), int32_t(n)), 0);  // at the end
      // Origin 0 counts from the start, and Seek returns the new position.
      EXPECT_EQ(s.call("Seek", int32_t(0), int32_t(0)), 0);
      // A count of INT32_MAX exceeds the n-byte block and is clipped to its size, so exactly the n
      // stored bytes come back.
      EXPECT_EQ(s.call("Read", in.pointer(), int32_t(INT32_MAX)), int32_t(n));
      EXPECT_EQ(in.bytes(n), bytes);
    }
  }
}

TEST(Streams, TypedValuesAndCountedStrings) {
  NativeHarness h;
  TempDir dir;
  for (bool file : {false, true}) {
    SCOPED_TRACE(file ? "file" : "memory");
    StreamUnderTest s{h, newStream(h, file, dir)};
    const std::string big(20000, 'q');
    StringVar shortText(std::string_view("hi\0there", 8)), bigText(big), empty;
    // Only the low byte of 0x1FF is stored, so ReadByte returns 0xFF.
    s.call("WriteByte", int32_t(0x1FF));
    // -1 is stored as two 0xFF bytes. ReadWord returns them zero-extended as 0xFFFF, not -1.
    s.call("WriteWord", int32_t(-1));
    s.call("WriteInt", int32_t(-5));
    invoke(h, s.handle, "CStream", "WriteFloat", 2.5);
    s.call("WriteStr", shortText);
    s.call("WriteStr", empty);
    s.call("WriteStr", bigText);
    s.call("WriteInt", int32_t(77));
    // Each counted string is a 4-byte length followed by its bytes, and the 20000-byte text keeps
    // only 16383: 1+2+4+8+12+4+16387+4 = 16422 bytes.
    EXPECT_EQ(s.call("GetSize"), 1 + 2 + 4 + 8 + (4 + 8) + 4 + (4 + 16383) + 4);

    s.call("SetPosition", int32_t(0));
    EXPECT_EQ(s.call("ReadByte"), 0xFF);
    EXPECT_EQ(s.call("ReadWord"), 0xFFFF);  // zero-extended
    EXPECT_EQ(s.call("ReadInt"), -5);
    EXPECT_EQ(invoke(h, s.handle, "CStream", "ReadFloat").real, 2.5);
    // Because the string is counted, the embedded NUL stays part of the text.
    EXPECT_EQ(invokeText(h, s.handle, "CStream", "ReadStr"), std::string("hi\0there", 8));
    EXPECT_EQ(invokeText(h, s.handle, "CStream", "ReadStr"), "");
    EXPECT_EQ(invokeText(h, s.handle, "CStream", "ReadStr"), big.substr(0, 16383));
    EXPECT_EQ(s.call("ReadInt"), 77);
    // At the end: missing bytes read as zeros, a counted string is an error.
    EXPECT_EQ(s.call("ReadInt"), 0);
    // With no length left to read, ReadStr raises EReadError rather than returning empty text,
    // which would look the same as a stored empty string.
    EXPECT_THROW(invokeText(h, s.handle, "CStream", "ReadStr"), classes::EReadError);
  }
}

TEST(Streams, LongerStoredStringIsSkippedPastItsEnd) {
  // A length of 20000 written by hand: the reader keeps 16383 and moves on.
  auto* s = new classes::CMemoryStream;
  ObjectGuard guard{s->handle()};
  // writeI32 and writeExact bypass the 16383 limit of WriteStr, so the stored count really is
  // 20000.
  s->writeI32(20000);
  s->writeExact(std::string(20000, 'z').data(), 20000);
  s->writeI32(42);
  s->setPosition(0);
  // readString returns 16383 characters but consumes all 20000. The position ends at 4 + 20000 =
  // 20004, so the next int read is the 42 written after the text.
  EXPECT_EQ(s->readString().size(), 16383u);
  EXPECT_EQ(s->position(), 20004);
  EXPECT_EQ(s->readI32(), 42);
  // A length that promises more than the stream holds.
  s->setSize(0);
  s->writeI32(10);
  s->writeExact("abc", 3);
  s->setPosition(0);
  try {
    // The length says 10 but only 3 bytes follow, so readString raises instead of returning the 3
    // it found.
    s->readString();
    FAIL();
  } catch (const classes::EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
}

TEST(Streams, BufferSpansAreCheckedBeforeAnyByteMoves) {
  NativeHarness h;
  StreamUnderTest s{h, construct(h, "CMemoryStream")};
  MachineBlock block(10);
  block.fill("0123456789");
  // A count of 20 over a 10-byte block raises ERangeError before any byte is written, so the size
  // stays 0.
  EXPECT_THROW(s.call("Write", block.pointer(10), int32_t(20)), ERangeError);
  EXPECT_EQ(s.call("GetSize"), 0);
  EXPECT_EQ(s.call("Write", block.pointer(10), int32_t(INT32_MAX)), 10);  // the whole Size
  // A negative count writes nothing and returns 0 instead of raising.
  EXPECT_EQ(s.call("Write", block.pointer(10), int32_t(-3)), 0);
  s.call("SetPosition", int32_t(0));
  // Reads check the block the same way, even though the stream holds only 10 bytes.
  EXPECT_THROW(s.call("Read", block.pointer(10), int32_t(20)), ERangeError);
  // A Size that claims more than the block has: the span is checked whole.
  TSafePointer forged{int32_t(1) << 30, block.address()};
  EXPECT_THROW(s.call("Read", forged, int32_t(1) << 30), EAccessViolation);
  EXPECT_THROW(s.call("Write", TSafePointer{8, 12}, int32_t(8)), EAccessViolation);
  // Neither failed call moved the position or changed the size.
  EXPECT_EQ(s.call("GetPosition"), 0);
  EXPECT_EQ(s.call("GetSize"), 10);
}

// A file that takes nothing: every writer that must write all its bytes
// says so, and Write reports how many it wrote.
TEST(Streams, FailedWritesAreErrors) {
  // /dev/full opens for writing but every write to it fails. Each writer that must store all its
  // bytes therefore raises EWriteError.
  NativeHarness h;
  StringVar full("/dev/full"), text("abc");
  StreamUnderTest s{h, construct(h, "CFileStream", full, int32_t(classes::file_mode::kOpenWrite))};
  for (const char* writer : {"WriteByte", "WriteWord", "WriteInt"})
    EXPECT_THROW(s.call(writer, int32_t(1)), classes::EWriteError) << writer;
  EXPECT_THROW(invoke(h, s.handle, "CStream", "WriteFloat", 1.5), classes::EWriteError);
  EXPECT_THROW(s.call("WriteStr", text), classes::EWriteError);
  MachineBlock block(4);
  // Write reports the shortfall as a count of 0 instead of raising.
  EXPECT_EQ(s.call("Write", block.pointer(), int32_t(4)), 0);
}

TEST(Streams, SeekSizeAndCopy) {
  NativeHarness h;
  StreamUnderTest a{h, construct(h, "CMemoryStream")}, b{h, construct(h, "CMemoryStream")};
  MachineBlock block(6);
  block.fill("abcdef");
  a.call("Write", block.pointer(), int32_t(6));
  struct Case {
    int32_t offset, origin, expected;
  } seeks[] = {{2, 0, 2}, {1, 1, 3}, {-1, 2, 5}, {-100, 0, 0}, {10, 0, 10}, {0, 7, -1}};
  for (const auto& c : seeks) EXPECT_EQ(a.call("Seek", c.offset, c.origin), c.expected) << c.offset << "/" << c.origin;

  // Position 4 is set to show that a count of 0 ignores it and copies from the source's start.
  a.call("SetPosition", int32_t(4));
  EXPECT_EQ(b.call("CopyFrom", int32_t(a.handle), int32_t(0)), 6);  // count 0: the whole source
  EXPECT_EQ(b.call("GetSize"), 6);
  a.call("SetPosition", int32_t(2));
  // A nonzero count copies from the source's current position 2, so cde is appended at b's
  // position 6.
  EXPECT_EQ(b.call("CopyFrom", int32_t(a.handle), int32_t(3)), 3);
  EXPECT_EQ(classes::objectAs<classes::CMemoryStream>(b.handle)->bytes(),
            (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f', 'c', 'd', 'e'}));
  EXPECT_THROW(b.call("CopyFrom", int32_t(a.handle), int32_t(5)), classes::EReadError);  // only 1 byte left
  EXPECT_THROW(b.call("CopyFrom", int32_t(0), int32_t(1)), EAccessViolation);            // nil source

  b.call("SetPosition", int32_t(INT32_MAX - 2));  // beyond what scripts can address: nothing written
  // Six bytes written there would end past INT32_MAX, so Write stores nothing and returns 0.
  EXPECT_EQ(b.call("Write", block.pointer(), int32_t(6)), 0);
  // Shrinking below the position also pulls the position back to the new end.
  b.call("SetSize", int32_t(2));
  EXPECT_EQ(b.call("GetPosition"), 2);
  EXPECT_EQ(b.call("GetSize"), 2);
  b.call("SetPosition", int32_t(5));  // past the end, then a write fills the gap
  b.call("WriteByte", int32_t('!'));
  // Positions 2 to 4, skipped by the seek, read back as zeros.
  EXPECT_EQ(classes::objectAs<classes::CMemoryStream>(b.handle)->bytes(),
            (std::vector<uint8_t>{'a', 'b', 0, 0, 0, '!'}));
}

// A value that cannot be stored, or a negative size, raises the write error
// and leaves the stream as it was, instead of losing data unnoticed.
TEST(Streams, WritesThatCannotBeStoredRaise) {
  NativeHarness h;
  TempDir dir;
  writeAll(dir / "kept.bin", "keep me");
  StringVar kept(dir / "kept.bin");
  struct Kind {
    const char* what;
    std::function<uint32_t()> open;
    int32_t seekTo;
    std::string content;  // what the stream holds afterwards
  } kinds[] = {
      {"memory stream past 2 GiB", [&] { return construct(h, "CMemoryStream"); }, INT32_MAX, ""},
      {"file opened for reading", [&] { return construct(h, "CFileStream", kept, int32_t(0)); }, 0, "keep me"},
  };
  const std::function<void(StreamUnderTest&)> writes[] = {
      [](StreamUnderTest& s) { s.call("WriteByte", int32_t(1)); },
      [](StreamUnderTest& s) { s.call("WriteWord", int32_t(1)); },
      [](StreamUnderTest& s) { s.call("WriteInt", int32_t(1)); },
      [&](StreamUnderTest& s) { invoke(h, s.handle, "CStream", "WriteFloat", 1.0); },
      [](StreamUnderTest& s) { s.call("SetSize", int32_t(-1)); },
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.what);
    StreamUnderTest s{h, k.open()};
    for (size_t i = 0; i < std::size(writes); ++i) {
      // Seeking before each attempt means no case depends on the one before it.
      s.call("Seek", k.seekTo, int32_t(0));
      EXPECT_THROW(writes[i](s), classes::EWriteError) << "write " << i;
      // After each failed attempt, the size still matches the content the stream started with.
      EXPECT_EQ(s.call("GetSize"), int32_t(k.content.size()));
    }
  }
  // The read-only file is unchanged on disk as well.
  EXPECT_EQ(readAll(dir / "kept.bin"), "keep me");
  // A negative size would have emptied a file open for writing.
  {
    // Mode 2 opens for reading and writing, where a negative size could otherwise cut the file.
    StreamUnderTest w{h, construct(h, "CFileStream", kept, int32_t(2))};
    EXPECT_THROW(w.call("SetSize", int32_t(-1)), classes::EWriteError);
    // A valid SetSize then truncates the file to its first 4 bytes, showing the stream still works
    // after the error.
    w.call("SetSize", int32_t(4));
  }
  EXPECT_EQ(readAll(dir / "kept.bin"), "keep");
}

TEST(Streams, MemoryStreamLoadsAndClears) {
  NativeHarness h;
  TempDir dir;
  writeAll(dir / "in.bin", std::string("file\0bytes", 10));
  StreamUnderTest m{h, construct(h, "CMemoryStream")};
  StringVar name(dir / "in.bin"), missing(dir / "missing.bin");
  // Writing content first shows that the load replaces it rather than appending: the size is the
  // file's 10 bytes, not 14.
  m.call("WriteInt", int32_t(1));
  invoke(h, m.handle, "CMemoryStream", "LoadFromFile", name);
  EXPECT_EQ(m.call("GetSize"), 10);
  // A load leaves the position at the start.
  EXPECT_EQ(m.call("GetPosition"), 0);
  try {
    invoke(h, m.handle, "CMemoryStream", "LoadFromFile", missing);
    FAIL();
  } catch (const classes::EFOpenError& e) {
    // The message quotes the full path and appends the system's error text.
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + (dir / "missing.bin") + "\". No such file or directory");
  }
  EXPECT_EQ(m.call("GetSize"), 10);  // a failed load keeps the content

  StreamUnderTest copy{h, construct(h, "CMemoryStream")};
  // Position 7 is set to show that LoadFromStream still copies all 10 bytes, not just the 3 after
  // the position.
  m.call("SetPosition", int32_t(7));
  invoke(h, copy.handle, "CMemoryStream", "LoadFromStream", int32_t(m.handle));
  EXPECT_EQ(classes::objectAs<classes::CMemoryStream>(copy.handle)->bytes().size(), 10u);
  invoke(h, m.handle, "CMemoryStream", "LoadFromStream", int32_t(m.handle));  // itself: unchanged
  EXPECT_EQ(m.call("GetSize"), 10);
  invoke(h, m.handle, "CMemoryStream", "Clear");
  EXPECT_EQ(m.call("GetSize"), 0);
  EXPECT_EQ(m.call("GetPosition"), 0);
}

TEST(Streams, FileModes) {
  NativeHarness h;
  TempDir dir;
  writeAll(dir / "f.bin", "existing");
  StringVar name(dir / "f.bin"), missing(dir / "no.bin"), noDir(dir / "no/such/dir.bin"), folder(dir.path());
  MachineBlock block(16);
  {
    StreamUnderTest r{h, construct(h, "CFileStream", name, int32_t(0))};  // read
    EXPECT_EQ(r.call("GetSize"), 8);
    block.fill("XY");
    EXPECT_EQ(r.call("Write", block.pointer(), int32_t(2)), 0);  // a read-only file takes nothing
  }
  {
    StreamUnderTest w{h, construct(h, "CFileStream", name, int32_t(1))};  // write, keeps the content
    // Mode 1 writes from the start over the existing bytes: XY replaces ex and the rest stays.
    EXPECT_EQ(w.call("Write", block.pointer(), int32_t(2)), 2);
    EXPECT_EQ(w.call("Read", block.pointer(), int32_t(2)), 0);  // cannot read
  }
  EXPECT_EQ(readAll(dir / "f.bin"), "XYisting");
  {
    StreamUnderTest rw{h, construct(h, "CFileStream", name, int32_t(2))};
    // Reading XYi leaves the position at 3, so the byte written next replaces the s.
    EXPECT_EQ(rw.call("Read", block.pointer(), int32_t(3)), 3);
    rw.call("WriteByte", int32_t('-'));
  }
  EXPECT_EQ(readAll(dir / "f.bin"), "XYi-ting");
  { StreamUnderTest c{h, construct(h, "CFileStream", name, int32_t(65535))}; }  // create truncates
  EXPECT_EQ(readAll(dir / "f.bin"), "");

  // Each message gives the path and the system error text. Modes 3 and 0x50 are both refused with
  // an invalid argument.
  struct Failure {
    const StringVar* file;
    int32_t mode;
    std::string message;
  } failures[] = {
      {&missing, 0, "Cannot open file \"" + (dir / "no.bin") + "\". No such file or directory"},
      {&missing, 2, "Cannot open file \"" + (dir / "no.bin") + "\". No such file or directory"},
      {&noDir, 65535, "Cannot create file \"" + (dir / "no/such/dir.bin") + "\". No such file or directory"},
      {&folder, 0, "Cannot open file \"" + dir.path() + "\". Is a directory"},
      {&name, 3, "Cannot open file \"" + (dir / "f.bin") + "\". Invalid argument"},
      {&name, 0x50, "Cannot open file \"" + (dir / "f.bin") + "\". Invalid argument"},
  };
  // Counting live objects lets the check after the loop show that each failed constructor freed
  // its partly built stream.
  size_t before = classes::liveObjectCount();
  for (const auto& f : failures) {
    try {
      construct(h, "CFileStream", *f.file, f.mode);
      ADD_FAILURE() << f.message;
    } catch (const classes::EStreamError& e) {
      EXPECT_EQ(e.what(), f.message);
    }
  }
  EXPECT_EQ(classes::liveObjectCount(), before);  // half-built streams are gone
}

TEST(Streams, SharingModesDenyOtherOpeners) {
  TempDir dir;
  writeAll(dir / "s.bin", "x");
  const std::string file = dir / "s.bin";
  using namespace classes::file_mode;
  // Opens a second stream and frees it at once. Returns true when the open succeeds and false on
  // EFOpenError; any other exception propagates.
  auto opens = [&](int32_t mode) {
    try {
      classes::freeObject(new classes::CFileStream(file, mode));
      return true;
    } catch (const classes::EFOpenError&) {
      return false;
    }
  };
  struct Case {
    int32_t held, other;
    bool allowed;
  } cases[] = {
      {kOpenRead | kShareExclusive, kOpenRead | kShareDenyNone, false},
      {kOpenRead | kShareDenyWrite, kOpenRead | kShareDenyNone, true},
      {kOpenRead | kShareDenyWrite, kOpenWrite | kShareDenyNone, false},
      {kOpenRead | kShareDenyWrite, kOpenRead | kShareDenyWrite, true},
      {kOpenRead | kShareDenyRead, kOpenRead | kShareDenyNone, false},
      {kOpenRead | kShareDenyRead, kOpenWrite | kShareDenyNone, true},
      {kOpenWrite | kShareDenyNone, kOpenRead | kShareDenyWrite, false},  // someone writes already
      {kOpenWrite | kShareDenyNone, kOpenWrite | kShareDenyNone, true},
      {kOpenReadWrite | kShareCompat, kOpenReadWrite | kShareCompat, true},
  };
  // Each case holds one stream open, tries a second open in another mode, then frees the held
  // stream and requires the second open to succeed. For example, a holder that denies writing lets
  // a reader in but refuses a writer.
  for (const auto& c : cases) {
    auto* held = new classes::CFileStream(file, c.held);
    EXPECT_EQ(opens(c.other), c.allowed) << std::hex << c.held << " then " << c.other;
    classes::freeObject(held);
    EXPECT_TRUE(opens(c.other)) << "the lock outlived its stream";
  }
}

}  // namespace
