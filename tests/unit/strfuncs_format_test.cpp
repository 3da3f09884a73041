// Format and its one-argument shorthands.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runtime/regional.h"
#include "runtime/strfuncs.h"
#include "tests/unit/strfuncs_test_util.h"

using namespace kx::rt;
using kxtest::expectConvertError;
using kxtest::germanNumbers;
using kxtest::RegionalGuard;
using A = FormatArg;

namespace {

// One table row: a format string, its arguments and the expected text.
struct Case {
  const char* format;
  std::vector<FormatArg> args;
  const char* expected;
};

std::string run(const Case& c) { return Format(c.format, c.args); }

}  // namespace

TEST(FormatTest, Conversions) {
  // Precision pads %d and %x with zeros after any sign, and %u and %x show the 32-bit pattern of
  // negative ints. %f and %n default to 2 decimals, and %e to 15 significant digits with a
  // three-digit exponent. An index such as 1: also moves the next-argument counter, so %1:s %0:s
  // %s gives b a b. A * takes the width or precision from the next int argument, and a negative
  // width left-aligns.
  const Case cases[] = {
      {"%d items", {A::Int(3)}, "3 items"},
      {"%5d|%-5d|", {A::Int(42), A::Int(42)}, "   42|42   |"},
      {"%.3d", {A::Int(-5)}, "-005"},
      {"%d", {A::Int(INT32_MIN)}, "-2147483648"},
      {"%u", {A::Int(-1)}, "4294967295"},
      {"%x", {A::Int(255)}, "FF"},
      {"%X", {A::Int(-1)}, "FFFFFFFF"},
      {"%.4x", {A::Int(255)}, "00FF"},
      {"%5.1f", {A::Real(3.14159)}, "  3.1"},
      {"%f", {A::Real(2.5)}, "2.50"},
      {"%.0f", {A::Real(2.5)}, "3"},
      {"%f", {A::Real(1234567890123456.0)}, "1234567890123456.00"},
      {"%.2f", {A::Real(-0.001)}, "0.00"},
      {"%e", {A::Real(1234.5)}, "1.23450000000000E+003"},
      {"%.3e", {A::Real(-1234.5)}, "-1.23E+003"},
      {"%g", {A::Real(0.5)}, "0.5"},
      {"%g", {A::Real(1e20)}, "1E020"},
      {"%.3g", {A::Real(1234.5)}, "1.23E003"},
      {"%n", {A::Real(1234567.891)}, "1,234,567.89"},
      {"%m", {A::Real(-1234.5)}, "-$1,234.50"},
      {"%.0m", {A::Real(1234.5)}, "$1,235"},
      {"%f", {A::Real(INFINITY)}, "INF"},
      {"%p", {A::Ptr(255)}, "000000FF"},
      {"%s and %s", {A::Str("a"), A::Chr('b')}, "a and b"},
      {"%.2s", {A::Str("abcdef")}, "ab"},
      {"%-4s|", {A::Str("ab")}, "ab  |"},
      {"%5s", {A::Str("toolong")}, "toolong"},
      {"%1:s %0:s %s", {A::Str("a"), A::Str("b")}, "b a b"},
      {"%*d", {A::Int(4), A::Int(7)}, "   7"},
      {"%-*d|", {A::Int(3), A::Int(7)}, "7  |"},
      {"%*d|", {A::Int(-3), A::Int(7)}, "7  |"},
      {"%.*f", {A::Int(1), A::Real(2.25)}, "2.3"},
      {"100%%", {}, "100%"},
      {"%0:-5d|%0:x", {A::Int(26)}, "26   |1A"},
      {"%D %S %X", {A::Int(1), A::Str("x"), A::Int(10)}, "1 x A"},
      {"", {}, ""},
      {"no conversions", {A::Int(1)}, "no conversions"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c), c.expected) << c.format;
}

TEST(FormatTest, VariantsMapToArgumentKinds) {
  struct VCase {
    int32_t vtype;
    int32_t low;
    double real;
    const char* text;
    const char* format;
    const char* expected;
  };
  const VCase cases[] = {
      {0, -7, 0, "", "%d", "-7"},      {5, 0x1FF, 0, "", "%d", "255"},   {6, 0x1FFFF, 0, "", "%d", "65535"},
      {12, 3, 0, "", "%d", "3"},       {1, 'q', 0, "", "%s", "q"},       {3, 0, 1.5, "", "%.1f", "1.5"},
      {14, 0, 2.0, "", "%g", "2"},     {4, 0, 0, "txt", "%s", "txt"},   {4, 0, 0, "", "%s|", "|"},
      {8, 16, 0, "", "%p", "00000010"}, {9, 0, 0, "", "%p", "00000000"}, {7, 5, 0, "", "[%s]", "[]"},
      {10, 5, 0, "", "[%s]", "[]"},
  };
  for (const VCase& c : cases) {
    // The code selects how low, real and text become an argument. Code 5 keeps only the low byte
    // of 0x1FF, code 6 keeps the low 16 bits, and codes 7 and 10 format as empty text.
    FormatArg arg = FormatArg::FromVariant(c.vtype, c.low, c.real, c.text);
    EXPECT_EQ(Format(c.format, {&arg, 1}), c.expected) << "code " << c.vtype;
  }
  FormatArg boolean = FormatArg::FromVariant(2, 1, 0, "");
  // Code 2 produces an argument that %s refuses.
  EXPECT_THROW(Format("%s", {&boolean, 1}), kx::EConvertError);
}

TEST(FormatTest, Errors) {
  const std::string invalid = "' invalid or incompatible with argument";
  struct ECase {
    const char* format;
    std::vector<FormatArg> args;
    bool missing;  // "No argument" rather than "invalid"
  };
  // Wrong types, unknown letters, a trailing % and a spec with no letter are all reported as
  // invalid. Too few arguments, an index past them, or a * with no argument after it are reported
  // as missing. Both messages quote the whole format.
  const ECase cases[] = {
      {"%s", {A::Bool(-1)}, false},          {"%d", {A::Bool(0)}, false},
      {"%d", {A::Str("1")}, false},          {"%d", {A::Real(1)}, false},
      {"%f", {A::Int(1)}, false},            {"%s", {A::Int(1)}, false},
      {"%p", {A::Int(1)}, false},            {"%x", {A::Ptr(1)}, false},
      {"%y", {A::Int(1)}, false},            {"abc%", {}, false},
      {"%5", {A::Int(1)}, false},            {"%*d", {A::Str("x"), A::Int(1)}, false},
      {"%d %d", {A::Int(1)}, true},          {"%d", {}, true},
      {"%2:d", {A::Int(1)}, true},           {"%*d", {A::Int(3)}, true},
  };
  for (const ECase& c : cases) {
    std::string message = c.missing ? "No argument for format '" + std::string(c.format) + "'"
                                    : "Format '" + std::string(c.format) + invalid;
    expectConvertError([&] { Format(c.format, c.args); }, message);
  }
}

TEST(FormatTest, Shorthands) {
  // Each shorthand puts % in front of its spec and formats one argument, as the error messages
  // show.
  EXPECT_EQ(IntToStrFmt(7, "3d"), "  7");
  EXPECT_EQ(IntToStrFmt(255, ".4x"), "00FF");
  EXPECT_EQ(StrFmt("ab", "-4s"), "ab  ");
  EXPECT_EQ(FloatToStrFmt(3.14159, ".2f"), "3.14");
  EXPECT_EQ(FloatToStrFmt(0.5, "8.3e"), "5.00E-001");
  expectConvertError([] { IntToStrFmt(1, "s"); }, "Format '%s' invalid or incompatible with argument");
  expectConvertError([] { StrFmt("x", "d"); }, "Format '%d' invalid or incompatible with argument");
}

TEST(FormatTest, RegionalSeparators) {
  RegionalGuard guard;
  setRegional(germanNumbers());
  // %f uses the decimal comma but no thousands separator, unlike %n and %m.
  std::vector<FormatArg> args(4, A::Real(1234.5));
  EXPECT_EQ(Format("%.2f|%n|%m|%e", args),
            "1234,50|1.234,50|1.234,50 €|1,23450000000000E+003");
}
