// Case mapping, character classes, locale comparison and the regional
// settings behind them.
#include <gtest/gtest.h>

#include <string>

#include "runtime/regional.h"
#include "runtime/strfuncs.h"
#include "tests/unit/strfuncs_test_util.h"

using namespace kx::rt;
using kxtest::RegionalGuard;

namespace {

// Appends every code from 0 to 127 one char at a time, so the string keeps the embedded NUL and
// the control characters, and the case functions see them too.
std::string allAscii() {
  std::string s;
  for (int c = 0; c < 128; ++c) s += char(c);
  return s;
}

}  // namespace

// Case mapping can change the length: "ß" upper-cases to the two letters "SS". A byte that does
// not form valid text is copied as it stands while the letters around it still map, and the second
// case puts such a byte at the very end.
TEST(CaseTest, WholeTexts) {
  EXPECT_EQ(UpperCase("abc é ß"), "ABC É SS");
  EXPECT_EQ(LowerCase("ÀÉÎ ABC"), "àéî abc");
  EXPECT_EQ(UpperCase("a\xff" "b"), "A\xff" "B");  // invalid bytes pass through
  EXPECT_EQ(LowerCase("A\xc3"), "a\xc3");
  EXPECT_EQ(UpperCase(""), "");
}

// Each sample has only ASCII characters, and the plain and ICU forms must give identical output
// for it. The Turkish block repeats the upper-case check where 'i' (present in allAscii) maps to a
// two-byte capital, so the plain path cannot simply map byte by byte there.
TEST(CaseTest, AsciiPathAgreesWithIcu) {
  const std::string samples[] = {allAscii(), "Hello, World! 123", "MiXeD_case-{}[]~", ""};
  for (const std::string& s : samples) {
    EXPECT_EQ(upperLocale(s), upperLocaleIcu(s)) << s;
    EXPECT_EQ(lowerLocale(s), lowerLocaleIcu(s)) << s;
  }
  // The guard puts the previous locale and regional settings back when the test ends, so the
  // switch to tr_TR does not reach later tests.
  RegionalGuard guard;
  setRegionalLocale("tr_TR");
  EXPECT_EQ(UpperCase("i"), "\xC4\xB0");  // dotted capital I
  EXPECT_EQ(LowerCase("I"), "\xC4\xB1");  // dotless small i
  // UpCase works on one byte and cannot return a two-byte capital, so under this locale it leaves
  // 'i' as it is; letters with a one-byte capital, such as 'a', still map.
  EXPECT_EQ(UpCase('i'), 'i');            // no single byte for it
  EXPECT_EQ(UpCase('a'), 'A');
  for (const std::string& s : samples) EXPECT_EQ(upperLocale(s), upperLocaleIcu(s)) << s;
}

// The single-byte functions give ASCII letters and digits their usual classes. Bytes above 127 get
// no class and map to themselves under every locale.
TEST(CaseTest, SingleCharactersAndClasses) {
  struct Case {
    uint8_t ch, up, lo;
    bool alpha, alnum, upper, lower;
  };
  const Case cases[] = {
      {'a', 'A', 'a', true, true, false, true},   {'Z', 'Z', 'z', true, true, true, false},
      {'1', '1', '1', false, true, false, false}, {'_', '_', '_', false, false, false, false},
      {' ', ' ', ' ', false, false, false, false}, {0xE9, 0xE9, 0xE9, false, false, false, false},
      {0xC3, 0xC3, 0xC3, false, false, false, false},
  };
  // The code is printed with int() because a uint8_t would be streamed as a character.
  for (const Case& c : cases) {
    EXPECT_EQ(UpCase(c.ch), c.up) << int(c.ch);
    EXPECT_EQ(LoCase(c.ch), c.lo) << int(c.ch);
    EXPECT_EQ(IsAlpha(c.ch), c.alpha) << int(c.ch);
    EXPECT_EQ(IsAlnum(c.ch), c.alnum) << int(c.ch);
    EXPECT_EQ(IsUpper(c.ch), c.upper) << int(c.ch);
    EXPECT_EQ(IsLower(c.ch), c.lower) << int(c.ch);
  }
}

// str is the case-sensitive locale order and text the case-insensitive one, with results reduced
// to -1, 0 or 1. Letter order outranks case: "B" against "a" gives 1 in both. Case only breaks
// ties, so "HeLLo" against "hello" gives 1 for str and 0 for text.
TEST(CompareTest, LocaleOrder) {
  struct Case {
    const char *a, *b;
    int32_t str, text;
  };
  const Case cases[] = {
      {"abc", "ABC", -1, 0},  // lower case first, as an English user sorts
      {"a", "b", -1, -1},   {"b", "a", 1, 1},     {"", "", 0, 0},        {"", "a", -1, -1},
      {"é", "f", -1, -1},   // by letter, not by byte
      {"B", "a", 1, 1},     {"abc", "abd", -1, -1}, {"HeLLo", "hello", 1, 0},
  };
  // SameStr and SameText must agree with a zero result from the matching compare function.
  for (const Case& c : cases) {
    EXPECT_EQ(CompareStr(c.a, c.b), c.str) << c.a << " vs " << c.b;
    EXPECT_EQ(CompareText(c.a, c.b), c.text) << c.a << " vs " << c.b;
    EXPECT_EQ(SameStr(c.a, c.b), c.str == 0);
    EXPECT_EQ(SameText(c.a, c.b), c.text == 0);
  }
  EXPECT_NE(CompareText("Émile", "emile"), 0);  // accents still count
}

// The part to look for comes first and the whole text second. An empty prefix matches, but
// ContainsStr treats an empty part as not contained. The Text forms also fold accented letters
// ("ÉT" in "étage").
TEST(CompareTest, PrefixSuffixContains) {
  EXPECT_TRUE(StartsStr("ab", "abc"));
  EXPECT_FALSE(StartsStr("AB", "abc"));
  EXPECT_TRUE(StartsText("AB", "abc"));
  EXPECT_FALSE(StartsText("abcd", "abc"));
  EXPECT_TRUE(StartsStr("", "abc"));
  EXPECT_TRUE(EndsStr("bc", "abc"));
  EXPECT_FALSE(EndsStr("BC", "abc"));
  EXPECT_TRUE(EndsText("BC", "abc"));
  EXPECT_FALSE(EndsText("xabc", "abc"));
  EXPECT_TRUE(StartsText("ÉT", "étage"));
  EXPECT_TRUE(ContainsStr("an", "banana"));
  EXPECT_FALSE(ContainsStr("AN", "banana"));
  EXPECT_TRUE(ContainsText("AN", "banana"));
  EXPECT_TRUE(ContainsText("É", "café"));
  EXPECT_FALSE(ContainsStr("", "abc"));
  EXPECT_FALSE(ContainsText("x", ""));
}

// icuLocaleFromPosix drops the encoding and the modifier from a POSIX name. It maps "C.UTF-8",
// "POSIX" and an empty name to "en_US", and passes other plain names through.
TEST(RegionalTest, LoadedFromTheProcessLocale) {
  // ctest runs with LC_ALL=C.UTF-8, which counts as US English.
  EXPECT_EQ(regional().LocaleId, "en_US");
  EXPECT_EQ(icuLocaleFromPosix("de_DE.UTF-8@euro"), "de_DE");
  EXPECT_EQ(icuLocaleFromPosix("C.UTF-8"), "en_US");
  EXPECT_EQ(icuLocaleFromPosix("POSIX"), "en_US");
  EXPECT_EQ(icuLocaleFromPosix(""), "en_US");
  EXPECT_EQ(icuLocaleFromPosix("fr_CA"), "fr_CA");
}

// regionalForLocale builds a settings record from ICU data without changing the current settings.
// Format pictures use the codes m, d, yyyy, h, nn, ss and AMPM. The name arrays are zero-based, so
// ShortDayNames[0] is Sunday and LongMonthNames[2] is the third month.
TEST(RegionalTest, SettingsFromIcu) {
  Regional us = regionalForLocale("en_US");
  EXPECT_EQ(us.DecimalSeparator, ".");
  EXPECT_EQ(us.ThousandSeparator, ",");
  EXPECT_EQ(us.CurrencyString, "$");
  EXPECT_EQ(us.CurrencyFormat, 0);
  EXPECT_EQ(us.CurrencyDecimals, 2);
  EXPECT_EQ(us.ShortDateFormat, "m/d/yyyy");
  EXPECT_EQ(us.LongTimeFormat, "h:nn:ss AMPM");
  EXPECT_EQ(us.TimeAMString, "AM");
  EXPECT_EQ(us.LongMonthNames[0], "January");
  EXPECT_EQ(us.ShortDayNames[0], "Sun");

  // An encoding suffix is accepted, and LocaleId reports the name without it.
  Regional de = regionalForLocale("de_DE.UTF-8");
  EXPECT_EQ(de.LocaleId, "de_DE");
  EXPECT_EQ(de.DecimalSeparator, ",");
  EXPECT_EQ(de.ThousandSeparator, ".");
  EXPECT_EQ(de.CurrencyString, "€");
  EXPECT_EQ(de.CurrencyFormat, 3);
  EXPECT_EQ(de.NegCurrFormat, 8);
  EXPECT_EQ(de.DateSeparator, ".");
  EXPECT_EQ(de.ShortDateFormat, "dd/mm/yyyy");
  EXPECT_EQ(de.LongMonthNames[2], "März");
  EXPECT_EQ(de.LongDayNames[1], "Montag");

  // Direction marks around separators are dropped, not taken as separators.
  Regional ar = regionalForLocale("ar_EG");
  EXPECT_EQ(ar.DateSeparator, "/");
  EXPECT_EQ(ar.ShortDateFormat.find("\xE2\x80\x8F"), std::string::npos);

  // After switching the locale, number text uses the comma both ways: -1.5 is written as "-1,5"
  // and "2,25" is read back as 2.25. Case mapping follows the new locale as well.
  RegionalGuard guard;
  setRegionalLocale("de_DE");
  EXPECT_EQ(FloatToStr(-1.5), "-1,5");
  EXPECT_EQ(StrToFloat("2,25"), 2.25);
  EXPECT_EQ(UpperCase("äb"), "ÄB");
}
