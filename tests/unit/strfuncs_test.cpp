// Character codes, integer texts, text to number parsing, rounding and the
// random generator.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include "runtime/random.h"
#include "runtime/regional.h"
#include "runtime/strfuncs.h"
#include "tests/unit/strfuncs_test_util.h"
#include "vm/errors.h"

using namespace kx::rt;
using namespace std::string_view_literals;

using kxtest::expectConvertError;
using kxtest::germanNumbers;
using kxtest::RegionalGuard;

// Chr keeps the low 8 bits, so 0x141 gives 0x41 and -1 gives 255. BoolToStr treats any nonzero
// value as true. The Unsigned functions read the 32 bits as unsigned: -1 gives 4294967295 and -2
// gives 4294967294.0. INT_MIN is even, so Odd returns false for it.
TEST(IntegerText, CodesAndDecimal) {
  EXPECT_EQ(Ord(255), 255);
  EXPECT_EQ(Chr(0x141), 0x41);
  EXPECT_EQ(Chr(-1), 255);
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(INT_MIN), "-2147483648");
  EXPECT_EQ(IntToStr(INT_MAX), "2147483647");
  EXPECT_EQ(BoolToStr(2), "True");
  EXPECT_EQ(BoolToStr(-1), "True");
  EXPECT_EQ(BoolToStr(0), "False");
  EXPECT_EQ(UnsignedToStr(-1), "4294967295");
  EXPECT_EQ(UnsignedToStr(INT_MIN), "2147483648");
  EXPECT_EQ(UnsignedToFloat(-2), 4294967294.0);
  EXPECT_EQ(UnsignedToFloat(5), 5.0);
  EXPECT_TRUE(Odd(3));
  EXPECT_TRUE(Odd(-3));
  EXPECT_FALSE(Odd(0));
  EXPECT_FALSE(Odd(INT_MIN));
}

// The value is written as its unsigned 32 bits, so -1 and INT_MIN show all eight digits. Zeros pad
// up to the digit count, but the count never cuts digits off (0xABC with 2 stays "ABC"), and a
// negative count acts like 0. An enormous count raises EOutOfMemory.
TEST(IntegerText, IntToHexPadsButNeverTruncates) {
  struct Case {
    int32_t value, digits;
    const char* expected;
  };
  const Case cases[] = {
      {-1, 4, "FFFFFFFF"}, {255, 4, "00FF"},   {255, 0, "FF"},       {0, 0, "0"},
      {0xABC, 2, "ABC"},   {1, 10, "0000000001"}, {INT_MIN, -5, "80000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(IntToHex(c.value, c.digits), c.expected) << c.value << "," << c.digits;
  EXPECT_THROW(IntToHex(1, INT_MAX), kx::EOutOfMemory);
}

// Leading spaces, a sign and the prefixes $, 0x, x and X (in either case) are accepted. A sign
// applies to a hex value ("-$10" is -16). Hex above INT_MAX wraps into the negative range.
// StrToIntDef must return the parsed value and not the default 99.
TEST(StrToIntTest, AcceptsDecimalAndHexForms) {
  struct Case {
    std::string_view text;
    int32_t expected;
  };
  const Case cases[] = {
      {"$1F", 31},         {" 0x1f", 31},          {"X1f", 31},     {"0X1F", 31},         {"-12", -12},
      {"+7", 7},           {"  42", 42},           {"007", 7},      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN}, {"$FFFFFFFF", -1}, {"-$10", -16},   {"x7fffffff", INT_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StrToInt(c.text), c.expected) << c.text;
    EXPECT_EQ(StrToIntDef(c.text, 99), c.expected) << c.text;
  }
}

// Rejected texts include trailing or inner spaces, a tab, a sign after the prefix, decimals out of
// range, nine hex digits, a point and a character outside ASCII. The message quotes the text
// exactly, so an empty text gives "'' is not a valid integer value".
TEST(StrToIntTest, RejectsWithTheTextInTheMessage) {
  const std::string_view bad[] = {"12a", "",   " ",  "2147483648", "-2147483649", "$",  "0x",  "12 ",
                                  "1 2", "$100000000", "--1", "+", "1.0", "0x-1", "\t1", "١"};
  for (std::string_view text : bad) {
    expectConvertError([&] { StrToInt(text); }, "'" + std::string(text) + "' is not a valid integer value");
    EXPECT_EQ(StrToIntDef(text, 7), 7) << text;
  }
}

// TryStrToInt always writes v, even on failure, and keeps the value read before the stop. "12x"
// gives 12 and "$1G" gives 1. "21474836479" keeps INT_MAX because the last digit would overflow.
// Texts with no digits write 0 over the -777.
TEST(StrToIntTest, TryKeepsTheNumberReadBeforeTheStop) {
  struct Case {
    std::string_view text;
    bool ok;
    int32_t value;
  };
  const Case cases[] = {
      {"12x", false, 12},           {"-12x", false, -12}, {"abc", false, 0}, {"", false, 0},
      {"21474836479", false, INT_MAX}, {"$1G", false, 1}, {"99", true, 99},
  };
  for (const Case& c : cases) {
    int32_t v = -777;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

// Unlike StrToInt, spaces are accepted on both sides (" -2.5e3 " gives -2500). Digits may be
// missing on either side of the point. An underflow such as "1e-400" gives 0 instead of an error,
// and long digit strings are rounded.
TEST(StrToFloatTest, ParsesDecimalNumbers) {
  struct Case {
    std::string_view text;
    double expected;
  };
  const Case cases[] = {
      {"1.5", 1.5},  {" -2.5e3 ", -2500.0}, {"1E-2", 0.01}, {".5", 0.5},         {"5.", 5.0},
      {"+3", 3.0},   {"1e+308", 1e308},     {"0", 0.0},     {"4.9e-324", 4.9e-324}, {"00012.50", 12.5},
      {"1e-400", 0.0}, {"123456789012345678901234567890", 123456789012345678901234567890.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StrToFloat(c.text), c.expected) << c.text;
    double v = 0;
    EXPECT_TRUE(TryStrToFloat(c.text, v)) << c.text;
    EXPECT_EQ(v, c.expected) << c.text;
  }
  // The sign survives when the value underflows to zero.
  EXPECT_TRUE(std::signbit(StrToFloat("-1e-999")));
}

// Overflow is rejected while underflow is not. NAN, INF, hex, a comma under the default settings
// and a leading tab are all refused. Unlike TryStrToInt, TryStrToFloat leaves its output untouched
// on failure.
TEST(StrToFloatTest, RejectsEverythingElse) {
  const std::string_view bad[] = {"", " ", "1,5", "1e", "e5", "abc", "1.5x", "1e400", "-1e999", "NAN", "INF",
                                  "--1", ".", "1 .5", "1.2.3", "0x10", "1e+", "\t1"};
  for (std::string_view text : bad) {
    expectConvertError([&] { StrToFloat(text); }, "'" + std::string(text) + "' is not a valid floating point value");
    EXPECT_EQ(StrToFloatDef(text, 2.5), 2.5) << text;
    double v = 7.25;
    EXPECT_FALSE(TryStrToFloat(text, v)) << text;
    EXPECT_EQ(v, 7.25) << "left unchanged: " << text;
  }
}

// Only the decimal separator changes: with a comma, "1.5" is refused and a thousand separator is
// never skipped. StrToBool reads numbers the same way, so "0,5" is a nonzero value and counts as
// true.
TEST(StrToFloatTest, UsesTheRegionalDecimalSeparator) {
  RegionalGuard guard;
  setRegional(germanNumbers());
  EXPECT_EQ(StrToFloat("1,5"), 1.5);
  EXPECT_EQ(StrToFloat("-0,25E1"), -2.5);
  EXPECT_THROW(StrToFloat("1.5"), kx::EConvertError);
  EXPECT_THROW(StrToFloat("1.000,5"), kx::EConvertError);  // no thousand separators
  EXPECT_TRUE(StrToBool("0,5"));
}

TEST(StrToBoolTest, NumbersAndWords) {
  struct Case {
    std::string_view text;
    bool expected;
  };
  const Case cases[] = {{"1", true},   {"0", false},  {"TRUE", true},   {"false", false},
                        {"-0.5", true}, {" 2", true}, {"0.0", false},   {"tRuE", true}};
  for (const Case& c : cases) {
    EXPECT_EQ(StrToBool(c.text), c.expected) << c.text;
    EXPECT_EQ(StrToBoolDef(c.text, !c.expected), c.expected) << c.text;
  }
  for (std::string_view text : {"yes"sv, ""sv, "True "sv, "1x"sv}) {
    expectConvertError([&] { StrToBool(text); }, "'" + std::string(text) + "' is not a valid boolean value");
  }
  // The default is a number: any nonzero value, such as -1 or 5, counts as true, and 0 counts as
  // false.
  EXPECT_TRUE(StrToBoolDef("yes", -1));
  EXPECT_TRUE(StrToBoolDef("yes", 5));
  EXPECT_FALSE(StrToBoolDef("yes", 0));
}

// Round sends ties to even (2.5 gives 2, 3.5 gives 4, -2.5 gives -2), and Trunc goes toward zero.
// Both keep only the low 32 bits of the 64-bit result. 4294967301 is 2^32 + 5, which gives 5; 2^31
// gives INT_MIN. 4294967297.9 rounds to 2^32 + 2, which gives 2, and truncates to 2^32 + 1, which
// gives 1.
TEST(Rounding, RoundHalvesToEvenAndKeepsLow32Bits) {
  struct Case {
    double value;
    int32_t round, trunc;
  };
  const Case cases[] = {
      {2.5, 2, 2},        {3.5, 4, 3},     {-2.5, -2, -2},  {-3.5, -4, -3}, {0.5, 0, 0},
      {-0.5, 0, 0},       {1.5, 2, 1},     {-2.7, -3, -2},  {2.7, 3, 2},    {2.4999999999999996, 2, 2},
      {-0.0, 0, 0},       {4294967301.0, 5, 5},              {2147483648.0, INT_MIN, INT_MIN},
      {4294967297.9, 2, 1}, {-4294967297.5, -2, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Round(c.value), c.round) << c.value;
    EXPECT_EQ(Trunc(c.value), c.trunc) << c.value;
  }
}

// NaN, the infinities and magnitudes of 2^63 or more do not fit in 64 bits and raise EInvalidOp.
// -2^63 fits, and its low 32 bits are 0.
TEST(Rounding, OutsideSixtyFourBitsIsAnInvalidOperation) {
  const double bad[] = {std::nan(""), INFINITY, -INFINITY, 1e19, -1e19, 9223372036854775808.0};
  for (double v : bad) {
    EXPECT_THROW(Round(v), kx::EInvalidOp) << v;
    EXPECT_THROW(Trunc(v), kx::EInvalidOp) << v;
  }
  EXPECT_EQ(Trunc(-9223372036854775808.0), 0);  // the lowest 64-bit value still fits
}

// Seed 0 gives a fixed series, and six calls move the seed to the value shown. After a reset the
// first two draws below 1000 are 0 and 31, so the output depends only on the seed.
TEST(RandomGenerator, FixedSequenceFromSeedZero) {
  setRandomSeed(0);
  const int32_t expected100[] = {0, 3, 86, 20, 27, 67};
  for (int32_t e : expected100) EXPECT_EQ(Random(100), e);
  EXPECT_EQ(randomSeed(), 2884733762u);

  // The same again after a reset: no hidden state besides the seed.
  setRandomSeed(0);
  EXPECT_EQ(Random(1000), 0);
  EXPECT_EQ(Random(1000), 31);
}

// For a range of one, an empty range or a negative range, Random returns 0, but it still advances
// the seed, as the compare with before shows. Random(7) stays in 0..6, and randomUniform stays in
// [0, 1).
TEST(RandomGenerator, StaysInRange) {
  setRandomSeed(12345);
  for (int i = 0; i < 2000; ++i) {
    EXPECT_EQ(Random(1), 0);
    EXPECT_EQ(Random(0), 0);
    uint32_t before = randomSeed();
    EXPECT_EQ(Random(-5), 0);  // no number lies in an empty range
    EXPECT_EQ(Random(INT32_MIN), 0);
    EXPECT_NE(randomSeed(), before);
    int32_t v = Random(7);
    ASSERT_TRUE(v >= 0 && v < 7) << v;
    double u = randomUniform();
    ASSERT_TRUE(u >= 0.0 && u < 1.0) << u;
  }
  setRandomSeed(0);
  Randomize();
  Random(10);  // any seed works; nothing to check but that it runs
}
