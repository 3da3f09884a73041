// Line breaks, wrapping and indentation: the library writes LF and reads
// CR LF, LF and a lone CR alike.
#include <gtest/gtest.h>

#include <string>

#include "runtime/strfuncs.h"

using namespace kx::rt;

TEST(LinesTest, AdjustLineBreaks) {
  struct Case {
    const char *text, *expected;
  };
  const Case cases[] = {
      {"a\nb", "a\nb"},         {"a\rb", "a\nb"},         {"a\r\nb", "a\nb"},
      {"a\n\rb", "a\nb"},       {"a\n\nb", "a\n\nb"},     {"a\r\r", "a\n\n"},
      {"\n\r\n", "\n\n"},       {"", ""},                 {"plain", "plain"},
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
      {"The quick brown fox", 10, "The quick \nbrown fox"},
      {"well-known fact", 6, "well-\nknown \nfact"},
      {"say 'hello world' ok", 8, "say \n'hello world' \nok"},  // quotes never break
      {"ab\ncd ef", 4, "ab\ncd \nef"},                         // existing breaks end lines
      {"aaaa \nbb cc", 4, "aaaa \nbb \ncc"},                    // one break where both fall together
      {"abcdefghij", 3, "abcdefghij"},                               // nowhere to break
      {"éé éé", 6, "éé éé"},                                        // columns count characters
      {"short", 80, "short"},
      {"", 5, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(WrapText(c.line, c.maxCol), c.expected) << c.line;
}

TEST(LinesTest, WrapTextExSkipsBlanksAndReplacesALineEndAtTheBreak) {
  EXPECT_EQ(WrapTextEx("aaa   bbb", "|", " ", 4), "aaa |bbb");
  // The line break right after the break (CR LF, LF or a lone CR) is this
  // line's end; the break string stands in for it, so the line break survives.
  for (const char* text : {"aaaa \r\nbb", "aaaa \nbb", "aaaa \rbb"})
    EXPECT_EQ(WrapTextEx(text, "|", " ", 4), "aaaa |bb") << text;
  EXPECT_EQ(WrapTextEx("a;b;c;d", "\n", ";", 2), "a;\nb;\nc;\nd");
  EXPECT_EQ(WrapTextEx("x \"a b\" y", "/", " ", 2), "x /\"a b\" /y");
  EXPECT_EQ(WrapTextEx("aa bb", "", " ", 2), "aa bb");
}

TEST(LinesTest, InsertIndent) {
  EXPECT_EQ(InsertIndent("a\r\nb", 2, 0), "  a\n  b");
  EXPECT_EQ(InsertIndent("a\r\nb", 2, -1), "a\n  b");
  EXPECT_EQ(InsertIndent("a\nb\rc", 1, 0), " a\n b\n c");
  EXPECT_EQ(InsertIndent("a\r\nb", 0, 0), "a\nb");
  EXPECT_EQ(InsertIndent("a", -3, 0), "a");
  EXPECT_EQ(InsertIndent("", 2, 0), "  ");
}
