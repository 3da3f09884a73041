// CRegEx through its published methods: options, groups and positions,
// iteration, replacement, Split, byte strings and errors.
#include <gtest/gtest.h>

#include "classes/cstrings.h"
#include "class_test_util.h"

using namespace kx;
using namespace kxtest;
using kx::test::NativeHarness;
using kx::test::StringVar;
using kx::classes::CStrings;

namespace {

// Owns one CRegEx object for the scope of a test: it is built through the harness and freed by
// handle in the destructor. It keeps the harness by reference, so the harness must outlive it, and
// no two wrappers may share a handle.
struct RegEx {
  NativeHarness& h;
  uint32_t handle;
  RegEx(NativeHarness& harness, std::string_view expression, int32_t options = 0) : h(harness) {
    StringVar e(expression);
    handle = construct(h, "CRegEx", e);
    // SetOptions is called only for a nonzero value, after construction. A zero leaves the object
    // with the options it was built with.
    if (options) call("SetOptions", options);
  }
  ~RegEx() { classes::freeObject(handle); }
  template <class... A>
  test::CallOutcome call(std::string_view m, const A&... a) {
    // Passes the raw outcome through, so callers choose .cell for integer and Boolean results or
    // .real for floating ones.
    return invoke(h, handle, "CRegEx", m, a...);
  }
  template <class... A>
  std::string text(std::string_view m, const A&... a) {
    // For methods whose result is a string. invokeText hands back that string rather than the raw
    // cell.
    return invokeText(h, handle, "CRegEx", m, a...);
  }
  // A nonzero cell counts as a match. The state this leaves behind is what MatchAgain and the
  // position queries read.
  bool match(std::string_view input) {
    StringVar in(input);
    return call("Match", in).cell != 0;
  }
};

// Going by the rows, option 1 lets "abc" match "xABC". Option 2 makes ^ and $ stop at every line
// break, including a lone CR, and stops the point from crossing one. Option 4 drops blanks and #
// comments from the expression.
TEST(RegEx, OptionsAndLineBreaks) {
  NativeHarness h;
  struct Case {
    const char* expression;
    int32_t options;
    std::string input;
    bool matches;
  } cases[] = {
      {"abc", 0, "xABC", false},
      {"abc", 1, "xABC", true},
      {"^b", 0, "a\nb", false},
      {"^b", 2, "a\nb", true},
      {"^b", 2, "a\rb", true},      // CR alone separates lines
      {"a$", 0, "a\n", false},      // $ only at the very end
      {"a$", 2, "a\r\nb", true},
      {"a.b", 0, "a\nb", true},     // the point takes line breaks by default
      {"a.b", 2, "a\nb", false},
      {"a b # comment", 4, "ab", true},
      {"a b", 0, "ab", false},
      {"\\d+\\s\\w", 0, "x 12\tq", true},
      {"\\x41\\t\\e", 0, std::string("A\t\x1B"), true},
      {"(?i)abc", 0, "ABC", true},
      {"a(?#note)b", 0, "ab", true},
      {"\\w", 0, "\xC3\xA9", false},  // word characters are ASCII
      {"x\\0?y", 0, std::string("x\0y", 3), true},
      {"", 0, "anything", true},
  };
  for (const auto& c : cases) {
    // A fresh object for each row, so options set for one row never carry into the next.
    RegEx r(h, c.expression, c.options);
    EXPECT_EQ(r.match(c.input), c.matches) << c.expression << " / " << c.options;
  }
}

TEST(RegEx, MatchPositionsAndGroups) {
  NativeHarness h;
  RegEx r(h, "(a+)(x)?(b+)");
  // Both the count and the offset read -1 until a Match has succeeded.
  EXPECT_EQ(r.call("SubExpressionCount").cell, -1);  // nothing matched yet
  EXPECT_EQ(r.call("MatchedExpressionOffset").cell, -1);
  ASSERT_TRUE(r.match("zzaaabbbq"));
  EXPECT_EQ(r.text("InputString"), "zzaaabbbq");
  EXPECT_EQ(r.text("MatchedExpression"), "aaabbb");
  // Offsets are 1-based. The first "a" is the third character of "zzaaabbbq", so the offset is 3,
  // and "aaabbb" gives the length 6.
  EXPECT_EQ(r.call("MatchedExpressionOffset").cell, 3);
  EXPECT_EQ(r.call("MatchedExpressionLength").cell, 6);
  EXPECT_EQ(r.call("SubExpressionCount").cell, 3);
  // Index 0 is the first parenthesised group (a+), not the whole match. The unmatched (x)? at
  // index 1, the index 3 past the last group, -1 and 14 all give empty text and -1 for both offset
  // and length.
  struct Group {
    int32_t index;
    const char* text;
    int32_t offset, length;
  } groups[] = {{0, "aaa", 3, 3}, {1, "", -1, -1}, {2, "bbb", 6, 3}, {3, "", -1, -1}, {-1, "", -1, -1}, {14, "", -1, -1}};
  for (const auto& g : groups) {
    EXPECT_EQ(r.text("SubExpressions", g.index), g.text) << g.index;
    EXPECT_EQ(r.call("SubExpressionOffsets", g.index).cell, g.offset) << g.index;
    EXPECT_EQ(r.call("SubExpressionLengths", g.index).cell, g.length) << g.index;
  }
  // A failed Match clears the earlier result, so the queries go back to their -1 values from
  // before any match.
  EXPECT_FALSE(r.match("none here"));
  EXPECT_EQ(r.call("MatchedExpressionOffset").cell, -1);
  EXPECT_EQ(r.call("SubExpressionCount").cell, -1);

  // In "xab" only (b) takes part, so the count is 1 even though the pattern has two groups. In "a"
  // neither group takes part, so the count is 0.
  RegEx optional(h, "a(b)?(c)?");
  ASSERT_TRUE(optional.match("xab"));
  EXPECT_EQ(optional.call("SubExpressionCount").cell, 1);  // the highest group that took part
  ASSERT_TRUE(optional.match("a"));
  EXPECT_EQ(optional.call("SubExpressionCount").cell, 0);

  // More groups than slots: the first fourteen are reported.
  std::string many;
  // Builds "(a)(b)...(p)", sixteen groups of one letter each.
  for (int i = 0; i < 16; ++i) many += "(" + std::string(1, char('a' + i)) + ")";
  RegEx wide(h, many);
  ASSERT_TRUE(wide.match("abcdefghijklmnop"));
  EXPECT_EQ(wide.call("SubExpressionCount").cell, 14);
  // Index 13 is the fourteenth group, 'a' + 13 = "n". Index 14 exists in the pattern but lies past
  // the slots, so it reports -1.
  EXPECT_EQ(wide.text("SubExpressions", int32_t(13)), "n");
  EXPECT_EQ(wide.call("SubExpressionOffsets", int32_t(14)).cell, -1);
}

TEST(RegEx, MatchAgainWalksEveryMatch) {
  NativeHarness h;
  struct Case {
    const char* expression;
    std::string input;
    std::vector<std::string> found;
  } cases[] = {
      {"\\d+", "a1b22c333", {"1", "22", "333"}},
      {"x*", "ab", {"", "", ""}},  // empty matches move one character on
      {"a|", "ba", {"", "a", ""}},
      {"^\\w+$", "one\r\ntwo\nthree", {"one", "two", "three"}},
      {".+?", "ab", {"a", "b"}},
  };
  for (const auto& c : cases) {
    // Only the "^\w+$" row needs option 2. With it, ^ and $ stop at both CRLF and LF, so each of
    // the three words is found.
    RegEx r(h, c.expression, std::string_view(c.expression).front() == '^' ? 2 : 0);
    std::vector<std::string> found;
    // Calls Match once, then MatchAgain until it fails, collecting each matched text. For "x*" on
    // "ab" this gives an empty match at each of the three positions, 0, 1 and the end. For "a|" on
    // "ba" it gives the empty match before "b", then "a", then the empty match at the end.
    for (bool m = r.match(c.input); m; m = r.call("MatchAgain").cell != 0) found.push_back(r.text("MatchedExpression"));
    EXPECT_EQ(found, c.found) << c.expression;
    // Once every match has been found, a further MatchAgain still returns false; it neither starts
    // over nor raises.
    EXPECT_FALSE(r.call("MatchAgain").cell);
  }
}

// With substitute true, $0 stands for the whole match and $1, $2 for groups, and $9, which has no
// group here, expands to nothing. With substitute false the text goes in literally. "x*" on "ab"
// gives "-a-b-" because the empty matches at 0, 1 and the end each get a dash.
TEST(RegEx, ReplaceAndSplit) {
  NativeHarness h;
  struct Case {
    const char* expression;
    const char* input;
    const char* with;
    bool substitute;
    const char* result;
  } cases[] = {
      {"\\d", "a1b2", "[$0]", true, "a[1]b[2]"},
      {"\\d", "a1b2", "[$0]", false, "a[$0]b[$0]"},
      {"(\\w)=(\\w)", "a=b, c=d", "$2=$1$9", true, "b=a, d=c"},
      {"z", "abc", "-", true, "abc"},
      {"x*", "ab", "-", true, "-a-b-"},
      {"\\r?\\n", "l1\r\nl2\nl3", "|", false, "l1|l2|l3"},
      {"b", "", "-", true, ""},
  };
  for (const auto& c : cases) {
    RegEx r(h, c.expression);
    StringVar in(c.input), with(c.with);
    EXPECT_EQ(r.text("Replace", in, with, c.substitute), c.result) << c.expression;
    EXPECT_EQ(r.call("MatchedExpressionOffset").cell, -1);  // the last attempt found nothing
    // InputString keeps the original input, not the result of the replacement.
    EXPECT_EQ(r.text("InputString"), c.input);
  }

  RegEx digits(h, "\\d+");
  // The list is made with new, and ObjectGuard frees it by handle when the test ends.
  CTestList* list = new CTestList;
  ObjectGuard guard{list->handle()};
  list->items = {"kept"};
  StringVar in("a1b22c333");
  // Split appends each matched text, here the digit runs, and not the text between matches.
  digits.call("Split", in, int32_t(list->handle()));
  EXPECT_EQ(list->items, (std::vector<std::string>{"kept", "1", "22", "333"}));  // not cleared
  digits.call("Split", in, int32_t(0));                                          // nil: nothing
  EXPECT_EQ(list->items.size(), 4u);
  RegEx plain(h, "x");
  // A handle to an object that is not a list, here a CRegEx, is refused with EAccessViolation.
  EXPECT_THROW(digits.call("Split", in, int32_t(plain.handle)), EAccessViolation);  // not a list
}

TEST(RegEx, SplitFillsAStringList) {
  NativeHarness h;
  RegEx digits(h, "\\d+");
  auto* list = new CStrings;
  ObjectGuard guard{list->handle()};
  list->list().add("kept");
  StringVar in("a1b22");
  // The CStrings list works the same way: "1" and "22" go after "kept", at indices 1 and 2.
  digits.call("Split", in, int32_t(list->handle()));
  ASSERT_EQ(list->list().count(), 3);
  EXPECT_EQ(list->list().get(1), "1");
  EXPECT_EQ(list->list().get(2), "22");
}

// A change of expression or options takes effect on the next Match. "B+" fails on "abbc" until
// option 1 is set, and then it finds "bb".
TEST(RegEx, ExpressionAndOptionChangesRecompile) {
  NativeHarness h;
  RegEx r(h, "");
  StringVar e("b+"), upper("B+");
  r.call("SetExpression", e);
  EXPECT_EQ(r.text("GetExpression"), "b+");
  EXPECT_TRUE(r.match("abbc"));
  r.call("SetExpression", upper);
  EXPECT_FALSE(r.match("abbc"));
  r.call("SetOptions", int32_t(1));
  EXPECT_EQ(r.call("GetOptions").cell, 1);
  EXPECT_TRUE(r.match("abbc"));
  EXPECT_EQ(r.text("MatchedExpression"), "bb");
}

TEST(RegEx, Errors) {
  NativeHarness h;
  struct Case {
    const char* expression;
    const char* posSuffix;
  } cases[] = {{"a(b", " (pos 4)"}, {"[z-a]", " (pos 4)"}, {"a{3,1}", " (pos 6)"}, {"*", " (pos 1)"}};
  for (const auto& c : cases) {
    // A bad expression does not raise at construction; the error comes on the first Match.
    RegEx r(h, c.expression);
    try {
      r.match("abc");
      ADD_FAILURE() << c.expression;
    } catch (const Exception& e) {
      std::string message = e.what();
      EXPECT_STREQ(e.className(), "ERegExpr");
      EXPECT_GT(message.size(), std::strlen(c.posSuffix));
      // Positions are 1-based: "a(b" reports 4, one past its last character, and "*" reports 1.
      EXPECT_EQ(message.substr(message.size() - std::strlen(c.posSuffix)), c.posSuffix) << message;
    }
  }
  // MatchAgain with no earlier Match raises ERegExpr.
  RegEx fresh(h, "a");
  try {
    fresh.call("MatchAgain");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.className(), "ERegExpr");
  }
  // Runaway backtracking ends in an error, not a hang.
  RegEx runaway(h, "(a|aa)+$");
  // The trailing "b" makes $ fail, so every split of the sixty a's into "a" and "aa" would be
  // tried. Any Exception class is accepted here.
  EXPECT_THROW(runaway.match(std::string(60, 'a') + "b"), Exception);
}

}  // namespace
