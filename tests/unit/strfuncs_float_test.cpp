// Real numbers to text: FloatToStr, FloatToStrF and picture formats.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "runtime/regional.h"
#include "runtime/strfuncs.h"
#include "tests/unit/strfuncs_test_util.h"

using namespace kx::rt;
using kxtest::germanNumbers;
using kxtest::RegionalGuard;

TEST(FloatToStrTest, FifteenDigitsShortestNotation) {
  struct Case {
    double value;
    const char* expected;
  };
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.5, "1.5"},
      {-1234.5, "-1234.5"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {123456789012345.0, "123456789012345"},
      {999999999999999.9, "1E15"},  // rounds up to 16 integer digits
      {1e15, "1E15"},
      {1e20, "1E20"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {-1.5e-10, "-1.5E-10"},
      {1e300, "1E300"},
      {DBL_MAX, "1.79769313486232E308"},
      {5e-324, "4.94065645841247E-324"},
      {4294967295.0, "4294967295"},
      {std::nan(""), "NAN"},
      {INFINITY, "INF"},
      {-INFINITY, "-INF"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToStr(c.value), c.expected) << c.value;
}

TEST(FloatToStrFTest, EachFormat) {
  struct Case {
    double value;
    int32_t format, precision, digits;
    const char* expected;
  };
  // ffExponent takes precision as the number of significant digits and digits as the minimum
  // exponent width, up to four; ffGeneral also uses digits as that width. The fixed forms take
  // digits as decimals clipped to 0..18. Precision is clipped to 1..18 and limits significant
  // digits, so 1.23456789 at precision 3 with 5 decimals gives 1.23000. Ties round away from zero,
  // but 2.675, 1.005 and 9.995 are stored just below, so they round down.
  const Case cases[] = {
      {1234.5, ffExponent, 4, 2, "1.235E+03"},  // an exact half rounds away from zero
      {0.0, ffExponent, 3, 0, "0.00E+0"},
      {-0.000123, ffExponent, 2, 3, "-1.2E-004"},
      {1e100, ffExponent, 1, 9, "1E+0100"},  // at most four exponent digits are asked for
      {1234.567, ffFixed, 15, 2, "1234.57"},
      {-0.001, ffFixed, 15, 2, "0.00"},  // rounds to zero: no minus sign
      {0.125, ffFixed, 15, 2, "0.13"},
      {-0.125, ffFixed, 15, 2, "-0.13"},
      {2.675, ffFixed, 15, 2, "2.67"},  // the double is just below 2.675
      {1.005, ffFixed, 15, 2, "1.00"},
      {0.006, ffFixed, 15, 2, "0.01"},
      {9.995, ffFixed, 15, 2, "9.99"},
      {99.5, ffFixed, 15, 0, "100"},
      {1e20, ffFixed, 15, 2, "1E20"},  // more integer digits than the precision
      {1.23456789, ffFixed, 3, 5, "1.23000"},
      {5.0, ffFixed, 15, -3, "5"},
      {1234567.891, ffNumber, 15, 2, "1,234,567.89"},
      {-1234567.891, ffNumber, 15, 0, "-1,234,568"},
      {999.999, ffNumber, 15, 2, "1,000.00"},
      {123.0, ffNumber, 15, 1, "123.0"},
      {1234.5, ffCurrency, 15, 2, "$1,234.50"},
      {-1234.5, ffCurrency, 15, 2, "-$1,234.50"},
      {-0.001, ffCurrency, 15, 2, "$0.00"},
      {1234.5, ffGeneral, 3, 0, "1.23E3"},
      {1234.5, ffGeneral, 3, 2, "1.23E03"},
      {0.5, 99, 15, 0, "0.5"},
      {0.1, ffGeneral, 30, 0, "0.100000000000000006"},  // at most 18 digits
      {1.5, ffGeneral, 0, 0, "2"},                       // at least one
      {1.25, ffFixed, 15, 40, "1.250000000000000000"},   // at most 18 decimals  // an unknown format code is taken as general
      {std::nan(""), ffFixed, 15, 2, "NAN"},
      {-INFINITY, ffCurrency, 15, 2, "-INF"},
      {INFINITY, ffExponent, 15, 2, "INF"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits), c.expected)
        << c.value << " format " << c.format << " " << c.precision << "," << c.digits;
}

TEST(FloatToStrFTest, AllSixteenNegativeCurrencyLayouts) {
  RegionalGuard guard;
  // r is a copy of the current settings, so each change takes effect only after setRegional.
  Regional r = regional();
  r.CurrencyString = "€";
  // Entry f of this table is the layout that NegCurrFormat f produces for -1.5.
  const char* negative[16] = {"(€1.50)", "-€1.50",  "€-1.50",  "€1.50-",  "(1.50€)",  "-1.50€",
                              "1.50-€",  "1.50€-",  "-1.50 €", "-€ 1.50", "1.50 €-",  "€ 1.50-",
                              "€ -1.50", "1.50- €", "(€ 1.50)", "(1.50 €)"};
  for (int32_t f = 0; f < 16; ++f) {
    r.NegCurrFormat = f;
    setRegional(r);
    EXPECT_EQ(FloatToStrF(-1.5, ffCurrency, 15, 2), negative[f]) << f;
  }
  // CurrencyFormat chooses one of four layouts for positive amounts.
  const char* positive[4] = {"€1.50", "1.50€", "€ 1.50", "1.50 €"};
  for (int32_t f = 0; f < 4; ++f) {
    r.CurrencyFormat = f;
    setRegional(r);
    EXPECT_EQ(FloatToStrF(1.5, ffCurrency, 15, 2), positive[f]) << f;
  }
}

TEST(FloatToStrFTest, RegionalSeparators) {
  RegionalGuard guard;
  setRegional(germanNumbers());
  // These settings use a comma as the decimal separator and a dot for thousands, and put the
  // currency after the amount with a space.
  EXPECT_EQ(FloatToStr(1.5), "1,5");
  EXPECT_EQ(FloatToStr(-2.5e-10), "-2,5E-10");
  EXPECT_EQ(FloatToStrF(1234.5, ffNumber, 15, 2), "1.234,50");
  EXPECT_EQ(FloatToStrF(-1234.5, ffCurrency, 15, 2), "-1.234,50 €");
  EXPECT_EQ(FloatToStrF(1234.5, ffExponent, 2, 1), "1,2E+3");
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.567), "1.234,57");
}

TEST(FormatFloatTest, Pictures) {
  struct Case {
    const char* format;
    double value;
    const char* expected;
  };
  // In a picture, 0 is a forced digit and # an optional one, and a comma in the integer part
  // groups thousands. E+ always shows the exponent sign, while E- shows only a minus. Up to three
  // sections separated by semicolons serve positive, negative and zero values, and an empty
  // negative section uses the positive one with a minus sign. Quoted text is copied as is, an
  // empty picture formats like FloatToStr, and #.## prints nothing for zero.
  const Case cases[] = {
      {"0.00", 1234.567, "1234.57"},
      {"#,##0.00", 1234.567, "1,234.57"},
      {"#,##0.00", -1234.567, "-1,234.57"},
      {"#,##0.00", 0.5, "0.50"},
      {"#,##0", 1234567.891, "1,234,568"},
      {"#,##0", 12.0, "12"},
      {"#.##", 0.5, ".5"},
      {"#.##", 0.0, ""},
      {"#.##", 1.0, "1"},
      {"0.##", 1.0, "1"},
      {"0", -1234.5, "-1235"},
      {"0", 1e20, "100000000000000000000"},
      {"000.0", 1.0, "001.0"},
      {"##0.0##", 0.004, "0.004"},
      {"##0.0##", 1e-7, "0.0"},
      {"0.0", -0.01, "0.0"},  // rounds to zero: no minus sign
      {"0.000E+00", 1234.0, "1.234E+03"},
      {"0.000E+00", 0.0, "0.000E+00"},
      {"0.000E+00", -0.00012346, "-1.235E-04"},
      {"#.###E-0", 1234.0, "1.234E3"},
      {"#.###E-0", 0.5, "5E-1"},
      {"#.###E-0", 0.0, "0E0"},
      {"#,##0.00;(#,##0.00)", -1234.0, "(1,234.00)"},
      {"#,##0.00;(#,##0.00)", 1234.0, "1,234.00"},
      {"#,##0.00;;Zero", 0.0, "Zero"},
      {"#,##0.00;;Zero", -1234.0, "-1,234.00"},
      {"0.00;;Zero", 0.001, "Zero"},  // zero after rounding picks the zero section
      {"'$'#,##0", 1234567.0, "$1,234,567"},
      {"\"x;y\"0", 5.0, "x;y5"},  // a semicolon inside quotes is text
      {"0 'kg'", 2.5, "3 kg"},
      {"", 1.5, "1.5"},
      {"0.00", std::nan(""), "NAN"},
      {"0.00", -INFINITY, "-INF"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.format, c.value), c.expected) << c.format << " " << c.value;
}
