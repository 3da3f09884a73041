// Substrings and editing: positions clip, nothing raises.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "runtime/strfuncs.h"
#include "vm/errors.h"

using namespace kx::rt;
using namespace std::string_view_literals;

// Pos and PosEx return 1-based positions, and 0 when the pattern is not found or is empty. PosEx
// returns 0 for offsets below 1 or past the text, such as -5, 7 and INT_MAX. From offset 6 in
// banana it finds the last a, while na from 6 fails because only one character remains.
TEST(SubstringTest, PosAndPosEx) {
  struct Case {
    std::string_view sub, text;
    int32_t offset, pos, posEx;
  };
  const Case cases[] = {
      {"b", "abc", 1, 2, 2},      {"", "abc", 1, 0, 0},        {"a", "", 1, 0, 0},
      {"abcd", "abc", 1, 0, 0},   {"c", "abcabc", 4, 3, 6},    {"a", "banana", 3, 2, 4},
      {"a", "banana", 0, 2, 0},   {"a", "banana", -5, 2, 0},   {"a", "banana", 6, 2, 6},
      {"a", "banana", 7, 2, 0},   {"na", "banana", 6, 3, 0},   {"na", "banana", 5, 3, 5},
      {"x", "banana", 1, 0, 0},   {"a", "banana", INT_MAX, 2, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Pos(c.sub, c.text), c.pos) << c.sub << " in " << c.text;
    EXPECT_EQ(PosEx(c.sub, c.text, c.offset), c.posEx) << c.sub << " in " << c.text << " from " << c.offset;
  }
}

TEST(SubstringTest, CopyLeftRight) {
  struct Case {
    int32_t index, count;
    const char* expected;
  };
  // Copy is 1-based and clips its arguments. An index below 1 starts at 1 (-5,2 gives ab), a count
  // past the end stops there, and a count of 0 or less gives empty text. INT_MIN with INT_MAX
  // still gives abc without overflowing.
  const Case cases[] = {{0, 2, "ab"},  {4, 1, ""},       {2, 100, "bc"}, {-5, 2, "ab"},     {2, 0, ""},
                        {2, -1, ""},   {1, INT_MAX, "abc"}, {INT_MAX, 1, ""}, {INT_MIN, INT_MAX, "abc"}};
  for (const Case& c : cases) EXPECT_EQ(Copy("abc", c.index, c.count), c.expected) << c.index << "," << c.count;
  EXPECT_EQ(LeftStr("abc", 2), "ab");
  EXPECT_EQ(LeftStr("abc", 5), "abc");
  EXPECT_EQ(LeftStr("abc", -1), "");
  EXPECT_EQ(RightStr("abc", 2), "bc");
  EXPECT_EQ(RightStr("abc", 5), "abc");
  EXPECT_EQ(RightStr("abc", 0), "");
  EXPECT_EQ(Concat("ab", ""), "ab");
  EXPECT_EQ(Concat("", "cd"), "cd");
}

TEST(EditTest, InsertAndDelete) {
  struct InsertCase {
    std::string_view source;
    std::string text;
    int32_t index;
    const char* expected;
  };
  // Indexes up to 1 insert at the front, index 3 inserts before the third character, and anything
  // past the end appends.
  const InsertCase inserts[] = {
      {"X", "abc", 1, "Xabc"},   {"X", "abc", 0, "Xabc"},  {"X", "abc", INT_MIN, "Xabc"}, {"X", "abc", 3, "abXc"},
      {"X", "abc", 4, "abcX"},   {"X", "abc", 100, "abcX"}, {"", "abc", 2, "abc"},         {"X", "", 5, "X"},
  };
  // Each case is copied because Insert edits text in place and the table is const.
  for (InsertCase c : inserts) {
    Insert(c.source, c.text, c.index);
    EXPECT_EQ(c.text, c.expected) << c.index;
  }
  struct DeleteCase {
    int32_t index, count;
    const char* expected;
  };
  // Unlike Copy and Insert, Delete does nothing for an index below 1. A count of 0 or less and an
  // index past the end also delete nothing, while a large count stops at the end.
  const DeleteCase deletes[] = {{2, 1, "ac"},  {0, 1, "abc"}, {4, 1, "abc"},     {2, 100, "a"},
                                {1, 0, "abc"}, {1, -1, "abc"}, {3, INT_MAX, "ab"}, {-1, 5, "abc"}};
  for (const DeleteCase& c : deletes) {
    std::string s = "abc";
    Delete(s, c.index, c.count);
    EXPECT_EQ(s, c.expected) << c.index << "," << c.count;
  }
}

TEST(EditTest, SetLengthKeepsCharactersAndRefusesHugeSizes) {
  std::string s = "abc";
  SetLength(s, 1);
  EXPECT_EQ(s, "a");
  // Growing keeps the existing characters, so only the kept one is checked.
  SetLength(s, 4);
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0], 'a');
  // A negative length empties the string.
  SetLength(s, -1);
  EXPECT_EQ(s, "");
  // A length that cannot be allocated raises EOutOfMemory, and StringOfChar and PadLeft refuse
  // such sizes the same way.
  EXPECT_THROW(SetLength(s, INT_MAX), kx::EOutOfMemory);
  EXPECT_THROW(StringOfChar('x', INT_MAX), kx::EOutOfMemory);
  EXPECT_THROW(PadLeft("x", INT_MAX, ' '), kx::EOutOfMemory);
}

TEST(EditTest, TrimOnlyControlsAndBlanks) {
  // The sv literal keeps the trailing NUL, which Trim strips like the tab and byte 1.
  const std::string_view text = " \t\x01" "ab c\n\0"sv;
  EXPECT_EQ(Trim(text), "ab c");
  EXPECT_EQ(TrimLeft(text), "ab c\n\0"sv);
  EXPECT_EQ(TrimRight(text), " \t\x01" "ab c");
  EXPECT_EQ(Trim("\xa0x\xa0"), "\xa0x\xa0");  // bytes above 127 stay
  EXPECT_EQ(Trim("   "), "");
}

TEST(EditTest, StuffString) {
  // Replaces count characters starting at a 1-based index, so 2,3 removes bcd. Index 0 with count
  // 1 removes nothing, an index past the end appends, and INT_MAX removes everything to the end.
  EXPECT_EQ(StuffString("abcdef", 2, 3, "XY"), "aXYef");
  EXPECT_EQ(StuffString("abc", 1, 0, "X"), "Xabc");
  EXPECT_EQ(StuffString("abc", 4, 0, "X"), "abcX");
  EXPECT_EQ(StuffString("abc", 10, 2, "X"), "abcX");
  EXPECT_EQ(StuffString("abc", 2, INT_MAX, "X"), "aX");
  EXPECT_EQ(StuffString("abc", 0, 1, ""), "abc");
}

TEST(EditTest, StringReplaceFlags) {
  struct Case {
    std::string_view text, oldP, newP;
    int32_t flags;
    const char* expected;
  };
  // Bit 0 replaces every match instead of only the first, and bit 1 ignores case, so 3 does both;
  // other bits are ignored. Matches do not overlap (aaa with aa gives ba), inserted text is not
  // searched again, and an empty pattern leaves the text unchanged. Case folding covers Ä and ä,
  // and an invalid byte passes through unchanged.
  const Case cases[] = {
      {"aAa", "a", "x", 3, "xxx"},
      {"aAa", "a", "x", 1, "xAx"},
      {"aAa", "a", "x", 0, "xAa"},
      {"AaA", "a", "x", 2, "xaA"},
      {"aAa", "a", "x", 0x101, "xAx"},  // high bits ignored
      {"abc", "", "x", 3, "abc"},
      {"aaa", "aa", "b", 1, "ba"},
      {"abab", "ab", "", 1, ""},
      {"abc", "abc", "abcabc", 1, "abcabc"},
      {"ÄäÄ", "ä", "x", 3, "xxx"},
      {"x-Ä-y", "ä", "Ö", 2, "x-Ö-y"},
      {"ÄäÄ", "ä", "x", 1, "ÄxÄ"},
      {"a\xff" "A", "a", "b", 3, "b\xff" "b"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StringReplace(c.text, c.oldP, c.newP, c.flags), c.expected) << c.text << " flags " << c.flags;
}

TEST(EditTest, PaddingAndRepetition) {
  EXPECT_EQ(PadLeft("7", 3, '0'), "007");
  EXPECT_EQ(PadLeft("1234", 3, '0'), "1234");
  EXPECT_EQ(PadLeft("", 2, 'x'), "xx");
  EXPECT_EQ(PadLeft("a", -5, 'x'), "a");
  EXPECT_EQ(PadRight("7", 3, '.'), "7..");
  EXPECT_EQ(PadRight("abcd", 3, '.'), "abcd");
  EXPECT_EQ(StringOfChar('x', 3), "xxx");
  EXPECT_EQ(StringOfChar('x', 0), "");
  EXPECT_EQ(StringOfChar('x', -1), "");
}

TEST(EditTest, ReverseKeepsUtf8SequencesWhole) {
  // Reverses whole UTF-8 sequences, so é keeps its two bytes in order. An invalid byte such as
  // \xff moves as a single byte.
  EXPECT_EQ(ReverseString("abc"), "cba");
  EXPECT_EQ(ReverseString(""), "");
  EXPECT_EQ(ReverseString("héllo"), "olléh");
  EXPECT_EQ(ReverseString("a\xff" "b"), "b\xff" "a");
  EXPECT_EQ(ReverseString("\xc3"), "\xc3");  // a cut sequence is bytes
}

TEST(EditTest, Delimiters) {
  // Returns the 1-based position of the last character from the set: the dot at 12 in
  // C:\dir\file.txt, the last backslash at 7, and 0 when there is none.
  EXPECT_EQ(LastDelimiter("\\.", "C:\\dir\\file.txt"), 12);
  EXPECT_EQ(LastDelimiter("\\", "C:\\dir\\file.txt"), 7);
  EXPECT_EQ(LastDelimiter("/", "abc"), 0);
  EXPECT_EQ(LastDelimiter("", "abc"), 0);
  // IsDelimiter takes a 1-based index, and gives false for index 0 and for indexes past the text.
  EXPECT_TRUE(IsDelimiter(",;", "a,b", 2));
  EXPECT_FALSE(IsDelimiter(",;", "a,b", 1));
  EXPECT_FALSE(IsDelimiter(",;", "a,b", 0));
  EXPECT_FALSE(IsDelimiter(",;", "a,b", 4));
  EXPECT_FALSE(IsDelimiter(",;", "", 1));
}
