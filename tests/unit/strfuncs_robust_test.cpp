// Random inputs: the conversions round-trip and nothing fails except with
// the documented errors.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/strfuncs.h"
#include "vm/errors.h"

using namespace kx::rt;

namespace {

// The length is uniform in 0..maxLen: the +1 lets maxLen itself occur, and 0 gives an empty text.
// The alphabet must not be empty, because its size is a divisor.
std::string randomText(std::mt19937& rng, std::string_view alphabet, size_t maxLen) {
  std::string s(rng() % (maxLen + 1), ' ');
  for (char& c : s) c = alphabet[rng() % alphabet.size()];
  return s;
}

}  // namespace

// Random 64-bit patterns cover every exponent, including subnormals. Seventeen significant digits
// are enough to get back the exact bits. Because v == 0 also holds for -0.0, a negative zero is
// expected to come back as positive zero.
TEST(RobustTest, RealsRoundTripThroughSeventeenDigits) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    double v = std::bit_cast<double>(rng());
    if (!std::isfinite(v)) continue;
    std::string text = FloatToStrF(v, ffGeneral, 17, 0);
    double back = StrToFloat(text);
    ASSERT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(v == 0 ? 0.0 : v)) << text;
  }
}

// IntToHex with 0 digits gives the shortest hex form, and a negative value gives eight hex digits
// that "$" reads back with wraparound ("$FFFFFFFF" is -1). Adding 0.25 never reaches a half, so
// Round must return v unchanged.
TEST(RobustTest, IntegersRoundTrip) {
  std::mt19937 rng(11);
  for (int i = 0; i < 20000; ++i) {
    int32_t v = int32_t(rng());
    ASSERT_EQ(StrToInt(IntToStr(v)), v);
    ASSERT_EQ(StrToInt("$" + IntToHex(v, 0)), v);
    ASSERT_EQ(Round(double(v) + 0.25), v);
  }
}

// StrToFloat must throw EConvertError exactly when TryStrToFloat fails, and give the same value
// when it succeeds. The integer check compares against the default and not against n, because a
// failed TryStrToInt may still have written a partial value.
TEST(RobustTest, ParsersAgreeWithTheirTryForms) {
  std::mt19937 rng(3);
  for (int i = 0; i < 20000; ++i) {
    std::string s = randomText(rng, " +-.eE0123456789$xXaf,", 10);
    double d = 0;
    bool okFloat = TryStrToFloat(s, d);
    bool threw = false;
    try {
      EXPECT_EQ(StrToFloat(s), d);
    } catch (const kx::EConvertError&) {
      threw = true;
    }
    ASSERT_EQ(okFloat, !threw) << s;
    int32_t n = 0;
    bool okInt = TryStrToInt(s, n);
    ASSERT_EQ(StrToIntDef(s, 12345), okInt ? n : 12345) << s;
  }
}

// A random format text may be rejected, but only with EConvertError; any other exception escapes
// and fails the test. FormatFloat must accept every random picture for every value, from 1e-9 to
// 1e300.
TEST(RobustTest, FormatsFailOnlyWithConversionErrors) {
  std::mt19937 rng(5);
  const std::vector<FormatArg> args = {FormatArg::Int(-42), FormatArg::Real(-1234.5678), FormatArg::Str("text"),
                                       FormatArg::Chr('c'), FormatArg::Ptr(0xDEADBEEF), FormatArg::Int(3)};
  int formatted = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string f = randomText(rng, "%%%:-.*0123456789dDuxefgnmpsSabc ", 12);
    try {
      Format(f, args);
      ++formatted;
    } catch (const kx::EConvertError&) {
    }
    std::string picture = randomText(rng, "0#.,;E+-e'\"x ", 12);
    for (double v : {0.0, -1.5, 123456.789, 1e-9, 1e300})
      EXPECT_NO_THROW(FormatFloat(picture, v)) << picture;
  }
  EXPECT_GT(formatted, 1000);  // the alphabet makes plenty of valid formats
}

// The alphabet takes every seventh byte from 1 (so no NUL) plus line breaks, quotes and a hyphen.
TEST(RobustTest, EditingRandomBytesStaysInBounds) {
  std::mt19937 rng(9);
  std::string alphabet;
  for (int c = 1; c < 256; c += 7) alphabet += char(c);
  alphabet += "aA \r\n'\"-";
  for (int i = 0; i < 5000; ++i) {
    std::string a = randomText(rng, alphabet, 16), b = randomText(rng, alphabet, 3);
    std::string r = StringReplace(a, b, "<>", 3);
    // An empty search text replaces nothing.
    if (b.empty()) {
      ASSERT_EQ(r, a);
    }
    (void)UpperCase(a);
    (void)LowerCase(a);
    (void)CompareText(a, b);
    // The maximum column runs from 0 to 5, so a zero width is covered too.
    std::string wrapped = WrapTextEx(a, "\r\n", " -", int32_t(rng() % 6));
    (void)InsertIndent(wrapped, 2, 0);
    ASSERT_EQ(ReverseString(a).size(), a.size());
    // Start and count range from -2 to 17, so both negative values and values past the end are
    // used. Whatever StuffString does with them, the result may not exceed twice the source plus
    // the inserted text.
    ASSERT_LE(StuffString(a, int32_t(rng() % 20) - 2, int32_t(rng() % 20) - 2, b).size(), 2 * a.size() + b.size());
  }
}
