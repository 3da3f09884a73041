// Line breaks, wrapping and indentation.
#include <gtest/gtest.h>

#include <string>

#include "runtime/strfuncs.h"

using namespace kx::rt;

TEST(LinesTest, AdjustLineBreaks) {
  struct Case {
    const char *text, *expected;
  };
  const Case cases[] = {
      {"a\nb", "a\r\nb"},         {"a\rb", "a\r\nb"},         {"a\r\nb", "a\r\nb"},
      {"a\n\rb", "a\r\nb"},       {"a\n\nb", "a\r\n\r\nb"},   {"a\r\r", "a\r\n\r\n"},
      {"\n\r\n", "\r\n\r\n"},     {"", ""},                   {"plain", "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(AdjustLineBreaks(c.text), c.expected) << c.text;
}

TEST(LinesTest, WrapText) {
  struct Case {
    const char* line;
    int32_t maxCol;
    const char* expected;
  };
  const Case cases[] = {
      {"The quick brown fox", 10, "The quick \r\nbrown fox"},
      {"well-known fact", 6, "well-\r\nknown \r\nfact"},
      {"say 'hello world' ok", 8, "say \r\n'hello world' \r\nok"},  // quotes never break
      {"ab\r\ncd ef", 4, "ab\r\ncd \r\nef"},                       // existing breaks end lines
      {"abcdefghij", 3, "abcdefghij"},                               // nowhere to break
      {"éé éé", 6, "éé éé"},                                        // columns count characters
      {"short", 80, "short"},
      {"", 5, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(WrapText(c.line, c.maxCol), c.expected) << c.line;
}

TEST(LinesTest, WrapTextExSkipsBlanksAndReplacesALineEndAtTheBreak) {
  EXPECT_EQ(WrapTextEx("aaa   bbb", "|", " ", 4), "aaa |bbb");
  // The CR LF right after the break is this line's end; the break string
  // stands in for it, so the line break survives.
  EXPECT_EQ(WrapTextEx("aaaa \r\nbb", "|", " ", 4), "aaaa |bb");
  EXPECT_EQ(WrapTextEx("a;b;c;d", "\n", ";", 2), "a;\nb;\nc;\nd");
  EXPECT_EQ(WrapTextEx("x \"a b\" y", "/", " ", 2), "x /\"a b\" /y");
  EXPECT_EQ(WrapTextEx("aa bb", "", " ", 2), "aa bb");
}

TEST(LinesTest, InsertIndent) {
  EXPECT_EQ(InsertIndent("a\r\nb", 2, 0), "  a\r\n  b");
  EXPECT_EQ(InsertIndent("a\r\nb", 2, -1), "a\r\n  b");
  EXPECT_EQ(InsertIndent("a\nb\rc", 1, 0), " a\r\n b\r\n c");
  EXPECT_EQ(InsertIndent("a\nb", 0, 0), "a\r\nb");
  EXPECT_EQ(InsertIndent("a", -3, 0), "a");
  EXPECT_EQ(InsertIndent("", 2, 0), "  ");
}
