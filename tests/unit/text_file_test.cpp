// Text files: opening modes, line handling, formatted reading and writing,
// and the I/O errors.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "class_test_util.h"
#include "classes/text_file.h"
#include "image_test_util.h"
#include "runtime/io_errors.h"

using namespace kx;
using namespace kxtest;
using kx::test::NativeHarness;
using kx::test::StringVar;

namespace {

// Frees its object on destruction, which is what flushes buffered output at the end of a block. It
// keeps a reference to the harness, so it must be declared after it.
struct TextFileUnderTest {
  NativeHarness& h;
  uint32_t handle;
  ~TextFileUnderTest() { classes::freeObject(handle); }
  template <class... A>
  test::CallOutcome call(std::string_view m, const A&... a) {
    return invoke(h, handle, "CTextFile", m, a...);
  }
  std::string text(std::string_view m) { return invokeText(h, handle, "CTextFile", m); }
};

// Returns the message of an EInOutError, or "(no error)" when f returns normally; other exceptions
// pass through.
std::string ioMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const EInOutError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(TextFile, LinesEndInAnyOfTheThreeBreaks) {
  NativeHarness h;
  TempDir dir;
  // CRLF, LF and bare CR breaks, an empty line, and a last line with no break.
  writeAll(dir / "t.txt", "one\r\ntwo\nthree\rfour\r\n\r\nlast");
  StringVar name(dir / "t.txt");
  TextFileUnderTest f{h, construct(h, "CTextFile", name, int32_t(0))};
  EXPECT_EQ(f.text("ReadStr"), "one");
  // ReadStr stops before the break and leaves it unread, so a second ReadStr is empty and the next
  // two ReadChar calls return the CR and the LF.
  EXPECT_EQ(f.text("ReadStr"), "");  // the break stays
  EXPECT_EQ(f.call("ReadChar").cell, '\r');
  EXPECT_EQ(f.call("ReadChar").cell, '\n');
  for (const char* line : {"two", "three", "four", "", "last"}) EXPECT_EQ(f.text("ReadLn"), line);
  // Eof answers -1 for true; one more ReadLn after it still returns an empty line instead of
  // failing.
  EXPECT_EQ(f.call("Eof").cell, -1);
  EXPECT_EQ(f.text("ReadLn"), "");
  EXPECT_EQ(f.call("ReadChar").cell, 26);  // past the end
}

TEST(TextFile, NumbersAreReadByToken) {
  NativeHarness h;
  TempDir dir;
  // Tokens are split on blanks, tabs and breaks; $1F is hex, 31.
  writeAll(dir / "n.txt", "  42 x\n\t-7 $1F\r\n 2.5e3  -0.125\n+3 2147483648\n");
  StringVar name(dir / "n.txt");
  TextFileUnderTest f{h, construct(h, "CTextFile", name, int32_t(1))};  // 1 and 2 read like 0
  EXPECT_EQ(f.call("ReadInt").cell, 42);
  // The bad token x is consumed by the failure, since the next ReadInt returns -7.
  EXPECT_EQ(ioMessage([&] { f.call("ReadInt"); }), "Invalid numeric input");
  EXPECT_EQ(f.call("ReadInt").cell, -7);  // across the line break
  EXPECT_EQ(f.call("ReadInt").cell, 31);
  EXPECT_EQ(f.call("ReadFloat").real, 2500.0);
  EXPECT_EQ(f.call("ReadFloat").real, -0.125);
  EXPECT_EQ(f.call("ReadInt").cell, 3);
  // 2147483648 is one past the largest int32, so it is rejected rather than wrapped.
  EXPECT_EQ(ioMessage([&] { f.call("ReadInt"); }), "Invalid numeric input");  // too large
  EXPECT_EQ(f.call("Eof").cell, -1);
  // At the end ReadInt returns 0 instead of raising.
  EXPECT_EQ(f.call("ReadInt").cell, 0);  // nothing left
}

TEST(TextFile, EofAndEolnSkipWhatTheyMay) {
  NativeHarness h;
  TempDir dir;
  struct Case {
    std::string content;
    int32_t eof, eoln;
  } cases[] = {
      {"", -1, -1},
      {"  \t \r\n \n  ", -1, -1},
      {"   x", 0, 0},
      {" \t\r\nx", 0, -1},
  };
  for (const auto& c : cases) {
    writeAll(dir / "e.txt", c.content);
    StringVar name(dir / "e.txt");
    // A separate object for each question, so neither sees the position the other left; Eoln
    // treats a break or the end, after blanks, as end of line.
    TextFileUnderTest a{h, construct(h, "CTextFile", name, int32_t(0))};
    EXPECT_EQ(a.call("Eoln").cell, c.eoln) << c.content;
    TextFileUnderTest b{h, construct(h, "CTextFile", name, int32_t(0))};
    EXPECT_EQ(b.call("Eof").cell, c.eof) << c.content;
  }
}

// The usual loop, while not Eof do ReadLn, keeps every line as it stands:
// Eof looks past blanks and line breaks without reading them.
TEST(TextFile, EofLooksAheadWithoutMovingThePosition) {
  NativeHarness h;
  TempDir dir;
  const std::string wide(5000, ' ');  // more than one buffer of blanks to look across
  struct Case {
    std::string content;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\n\n  b\n", {"a", "", "  b"}},
      {"a\r\n\r\n\tb\r\n \r\n\n", {"a", "", "\tb"}},
      {"a\r\rb", {"a", "", "b"}},
      {"x\n" + wide + "\ny", {"x", wide, "y"}},
      {"x\n" + wide + "\n", {"x"}},
      {" \n", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    writeAll(dir / "l.txt", c.content);
    StringVar name(dir / "l.txt");
    TextFileUnderTest f{h, construct(h, "CTextFile", name, int32_t(0))};
    std::vector<std::string> lines;
    while (f.call("Eof").cell == 0 && lines.size() < 10) lines.push_back(f.text("ReadLn"));
    EXPECT_EQ(lines, c.lines) << c.content.substr(0, 20);
  }
  // Blanks are reported as the end, yet must still be readable afterwards.
  writeAll(dir / "l.txt", " \t\n");
  StringVar name(dir / "l.txt");
  TextFileUnderTest f{h, construct(h, "CTextFile", name, int32_t(0))};
  EXPECT_EQ(f.call("Eof").cell, -1);
  EXPECT_EQ(f.call("ReadChar").cell, ' ');  // still there after Eof
  EXPECT_EQ(f.text("ReadLn"), "\t");
}

TEST(TextFile, WritingCreatingAndAppending) {
  NativeHarness h;
  TempDir dir;
  StringVar name(dir / "w.txt"), hello("hello"), world("world");
  {
    // Mode 65535 creates or truncates; WriteStr reaches the file at once while WriteLn stays
    // buffered.
    TextFileUnderTest f{h, construct(h, "CTextFile", name, int32_t(65535))};
    f.call("WriteStr", hello);
    EXPECT_EQ(readAll(dir / "w.txt"), "hello");  // flushed at once
    f.call("WriteLn", world);
    EXPECT_EQ(readAll(dir / "w.txt"), "hello");  // WriteLn stays in the buffer
    f.call("WriteChar", int32_t('c'));
    f.call("WriteInt", int32_t(-120));
    f.call("NewLine");
    f.call("WriteFloat", 1.5);
    f.call("WriteLn", world);
  }  // freeing flushes
  // WriteFloat writes the 23-character scientific form, so 1.5 keeps its leading blank.
  EXPECT_EQ(readAll(dir / "w.txt"), "helloworld\nc-120\n 1.50000000000000E+0000world\n");
  {
    // Mode 65534 appends after the existing text.
    TextFileUnderTest f{h, construct(h, "CTextFile", name, int32_t(65534))};
    f.call("WriteStr", hello);
  }
  EXPECT_EQ(readAll(dir / "w.txt"), "helloworld\nc-120\n 1.50000000000000E+0000world\nhello");
  { TextFileUnderTest f{h, construct(h, "CTextFile", name, int32_t(65535))}; }
  EXPECT_EQ(readAll(dir / "w.txt"), "");
  StringVar fresh(dir / "appended.txt");
  {
    TextFileUnderTest f{h, construct(h, "CTextFile", fresh, int32_t(65534))};  // created when missing
    f.call("WriteStr", hello);
  }
  EXPECT_EQ(readAll(dir / "appended.txt"), "hello");
}

// Lines still in the buffer when the file is freed: Free raises the error
// of writing them out; a file freed where no script call can receive the
// error (at the end of the run) leaves it for the runner to report.
TEST(TextFile, OutputLostOnClosingIsReported) {
  NativeHarness h;
  // /dev/full opens but fails every write with no space left, giving Disk full.
  StringVar full("/dev/full"), line("lost");
  // Clears whatever earlier tests left in the lost-output list.
  runtime::takeLostOutput();
  uint32_t f = construct(h, "CTextFile", full, int32_t(65535));
  invoke(h, f, "CTextFile", "WriteLn", line);
  // Freeing through the script method raises the flush error, yet the object is gone afterwards.
  EXPECT_EQ(ioMessage([&] { invoke(h, f, "CObject", "__Free"); }), "Disk full");
  EXPECT_EQ(classes::findObject(f), nullptr);  // freed all the same
  EXPECT_TRUE(runtime::takeLostOutput().empty());  // the script has seen it

  uint32_t g = construct(h, "CTextFile", full, int32_t(65534));
  invoke(h, g, "CTextFile", "WriteLn", line);
  // Freed directly, with no script call to take the error, so it lands in the lost-output list
  // with the file name.
  classes::freeObject(g);
  EXPECT_EQ(runtime::takeLostOutput(), std::vector<std::string>{"Could not write \"/dev/full\": Disk full"});
  uint32_t k = construct(h, "CTextFile", full, int32_t(65535));
  // WriteStr flushes immediately, so the error is raised here and nothing stays pending for the
  // free.
  EXPECT_EQ(ioMessage([&] { invoke(h, k, "CTextFile", "WriteStr", line); }), "Disk full");  // reported at once
  classes::freeObject(k);
  EXPECT_TRUE(runtime::takeLostOutput().empty());  // and not once more
}

TEST(TextFile, ScientificForm) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {1.5, " 1.50000000000000E+0000"},
      {-1.5, "-1.50000000000000E+0000"},
      {0.0, " 0.00000000000000E+0000"},
      {123456.789, " 1.23456789000000E+0005"},
      {1e-300, " 1.00000000000000E-0300"},
      {-2.5e307, "-2.50000000000000E+0307"},
      {INFINITY, "                   +Inf"},
      {NAN, "                    Nan"},
  };
  for (const auto& c : cases) {
    // The form is fixed: sign or blank, 15 significant digits, E, signed four-digit exponent; Inf
    // and Nan are right-aligned in the same width.
    std::string s = classes::CTextFile::scientific(c.v);
    EXPECT_EQ(s, c.text);
    EXPECT_EQ(s.size(), 23u);
  }
}

TEST(TextFile, Errors) {
  NativeHarness h;
  TempDir dir;
  writeAll(dir / "r.txt", "data\n");
  StringVar readable(dir / "r.txt"), missing(dir / "missing.txt"), inMissingDir(dir / "no/dir/x.txt"),
      folder(dir.path()), empty, text("t");
  // Every failed open below must leave no object alive, checked at the end.
  size_t before = classes::liveObjectCount();
  struct Case {
    const StringVar* name;
    int32_t mode;
    const char* message;
  } opens[] = {
      {&missing, 0, "File not found"},
      {&inMissingDir, 65535, "Invalid filename"},
      {&inMissingDir, 0, "Invalid filename"},
      {&empty, 0, "File not found"},
      {&folder, 0, "File access denied"},
      {&folder, 65535, "File access denied"},
      {&readable, 3, ""},
      {&readable, 65533, ""},
  };
  for (const auto& c : opens)
    EXPECT_EQ(ioMessage([&] { construct(h, "CTextFile", *c.name, c.mode); }), c.message) << c.mode;
  EXPECT_EQ(classes::liveObjectCount(), before);

  TextFileUnderTest reader{h, construct(h, "CTextFile", readable, int32_t(2))};
  // Writing to a file opened for reading gives 105, reading from one opened for writing gives 104.
  EXPECT_EQ(ioMessage([&] { reader.call("WriteStr", text); }), "I/O error 105");
  EXPECT_EQ(ioMessage([&] { reader.call("NewLine"); }), "I/O error 105");  // mode 2 cannot skip a line
  StringVar out(dir / "o.txt");
  TextFileUnderTest writer{h, construct(h, "CTextFile", out, int32_t(65535))};
  EXPECT_EQ(ioMessage([&] { writer.call("ReadInt"); }), "I/O error 104");
  EXPECT_EQ(ioMessage([&] { writer.call("Eof"); }), "I/O error 104");

  TextFileUnderTest skipper{h, construct(h, "CTextFile", readable, int32_t(0))};
  // The file holds a single line, so skipping it leaves nothing.
  skipper.call("NewLine");  // mode 0 skips to the next line
  EXPECT_EQ(skipper.call("Eof").cell, -1);

  struct Code {
    int code;
    const char* message;
  } codes[] = {{2, "File not found"},         {3, "Invalid filename"},        {4, "Too many open files"},
               {5, "File access denied"},     {100, "Read beyond end of file"}, {101, "Disk full"},
               {106, "Invalid numeric input"}, {32, "I/O error 32"}};
  // Known codes map to fixed text; any other code, such as 32, becomes I/O error followed by the
  // number.
  for (const auto& c : codes) EXPECT_EQ(classes::inOutErrorMessage(c.code), c.message);
}

}  // namespace
