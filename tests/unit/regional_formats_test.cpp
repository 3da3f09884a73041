// Number, currency and date texts under two regional settings: the US
// English ones that C.UTF-8 gives and the German ones of de_DE, both read
// from ICU's own locale data (the process locale is never changed).  Each
// row gives the text a user of each locale must see.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "runtime/datetimefuncs.h"
#include "runtime/regional.h"
#include "runtime/strfuncs.h"
#include "tests/unit/strfuncs_test_util.h"

using namespace kx::rt;
using kxtest::RegionalGuard;

namespace {

struct Row {
  const char* what;
  std::function<std::string()> text;
  const char* us;      // en_US (C.UTF-8)
  const char* german;  // de_DE
};

std::string fmt(const char* format, std::vector<FormatArg> args) { return Format(format, args); }

// The value StrToFloat gives (written with a point whatever the locale), or
// "error: " and the message.
std::string parsed(const char* text) {
  try {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", StrToFloat(text));
    return buffer;
  } catch (const kx::EConvertError& e) {
    return "error: " + e.message();
  }
}

const double kDate = EncodeDate(2024, 3, 9) + EncodeTime(14, 5, 7, 0);

const Row kRows[] = {
    // Format: separators follow the locale, everything else does not.
    {"%d", [] { return fmt("%d items", {FormatArg::Int(1234)}); }, "1234 items", "1234 items"},
    {"%.2f", [] { return fmt("%.2f", {FormatArg::Real(1234.5)}); }, "1234.50", "1234,50"},
    {"%8.3f", [] { return fmt("[%8.3f]", {FormatArg::Real(-3.14159)}); }, "[  -3.142]", "[  -3,142]"},
    {"%n", [] { return fmt("%n", {FormatArg::Real(1234567.891)}); }, "1,234,567.89", "1.234.567,89"},
    {"%.0n", [] { return fmt("%.0n", {FormatArg::Real(999.5)}); }, "1,000", "1.000"},
    {"%m", [] { return fmt("%m", {FormatArg::Real(1234.5)}); }, "$1,234.50", "1.234,50 €"},
    {"%m negative", [] { return fmt("%m", {FormatArg::Real(-2.5)}); }, "-$2.50", "-2,50 €"},
    {"%g", [] { return fmt("%g", {FormatArg::Real(0.25)}); }, "0.25", "0,25"},
    {"%e", [] { return fmt("%e", {FormatArg::Real(1.5)}); }, "1.50000000000000E+000", "1,50000000000000E+000"},
    {"%.3e", [] { return fmt("%.3e", {FormatArg::Real(-12345.0)}); }, "-1.23E+004", "-1,23E+004"},
    // FloatToStr: fixed up to 15 integer digits and down to 1E-4, scientific beyond.
    {"FloatToStr 15 digits", [] { return FloatToStr(123456789012345.0); }, "123456789012345", "123456789012345"},
    {"FloatToStr 16 digits", [] { return FloatToStr(1234567890123456.0); }, "1.23456789012346E15", "1,23456789012346E15"},
    {"FloatToStr 1E15", [] { return FloatToStr(1e15); }, "1E15", "1E15"},
    {"FloatToStr 1E-4", [] { return FloatToStr(0.000123); }, "0.000123", "0,000123"},
    {"FloatToStr 1E-5", [] { return FloatToStr(0.0000123); }, "1.23E-5", "1,23E-5"},
    {"FloatToStr fraction", [] { return FloatToStr(-1234.5); }, "-1234.5", "-1234,5"},
    {"FloatToStr third", [] { return FloatToStr(1.0 / 3); }, "0.333333333333333", "0,333333333333333"},
    // FormatFloat: sections for positive, negative and zero values.
    {"FormatFloat positive", [] { return FormatFloat("#,##0.00;(#,##0.00);\"zero\"", 1234567.891); }, "1,234,567.89",
     "1.234.567,89"},
    {"FormatFloat negative", [] { return FormatFloat("#,##0.00;(#,##0.00);\"zero\"", -1234.5); }, "(1,234.50)",
     "(1.234,50)"},
    {"FormatFloat zero", [] { return FormatFloat("#,##0.00;(#,##0.00);\"zero\"", 0.0); }, "zero", "zero"},
    {"FormatFloat rounds to zero", [] { return FormatFloat("0.0;-0.0;\"zero\"", -0.04); }, "zero", "zero"},
    {"FormatFloat empty negative section", [] { return FormatFloat("0.00;;z", -1.5); }, "-1.50", "-1,50"},
    {"FormatFloat optional digits", [] { return FormatFloat("0.###", 2.5); }, "2.5", "2,5"},
    {"FormatFloat exponent", [] { return FormatFloat("0.0E+00", 0.00123); }, "1.2E-03", "1,2E-03"},
    {"FormatFloat literal", [] { return FormatFloat("'Total: '0", 42.0); }, "Total: 42", "Total: 42"},
    // Currency.
    {"FloatToStrF currency", [] { return FloatToStrF(-1234.5, ffCurrency, 15, 2); }, "-$1,234.50", "-1.234,50 €"},
    {"FloatToStrF number", [] { return FloatToStrF(1234.5, ffNumber, 15, 1); }, "1,234.5", "1.234,5"},
    // StrToFloat accepts the locale's decimal separator only, and no thousand separators.
    {"StrToFloat point", [] { return parsed("2.5"); }, "2.5", "error: '2.5' is not a valid floating point value"},
    {"StrToFloat comma", [] { return parsed("2,5"); }, "error: '2,5' is not a valid floating point value", "2.5"},
    {"StrToFloat thousands", [] { return parsed("1,234.5"); }, "error: '1,234.5' is not a valid floating point value",
     "error: '1,234.5' is not a valid floating point value"},
    {"StrToFloat blanks and exponent", [] { return parsed(" -1e3 "); }, "-1000", "-1000"},
    {"StrToFloat no exponent digits", [] { return parsed("1e"); }, "error: '1e' is not a valid floating point value",
     "error: '1e' is not a valid floating point value"},
    {"StrToFloat empty", [] { return parsed(""); }, "error: '' is not a valid floating point value",
     "error: '' is not a valid floating point value"},
    {"StrToFloat two signs", [] { return parsed("--1"); }, "error: '--1' is not a valid floating point value",
     "error: '--1' is not a valid floating point value"},
    {"StrToFloat inner blank", [] { return parsed("1 5"); }, "error: '1 5' is not a valid floating point value",
     "error: '1 5' is not a valid floating point value"},
    // Dates: "/" and ":" in a picture stand for the locale's separators.
    {"DateToStr", [] { return DateToStr(kDate); }, "3/9/2024", "09.03.2024"},
    {"TimeToStr", [] { return TimeToStr(kDate); }, "2:05:07 PM", "14:05:07"},
    {"DateTimeToStr", [] { return DateTimeToStr(kDate); }, "3/9/2024 2:05:07 PM", "09.03.2024 14:05:07"},
    {"FormatDateTime separators", [] { return FormatDateTime("dd/mm/yyyy hh:nn", kDate); }, "09/03/2024 14:05",
     "09.03.2024 14:05"},
    {"FormatDateTime names", [] { return FormatDateTime("dddd d mmmm", kDate); }, "Saturday 9 March", "Samstag 9 März"},
};

void checkAll(bool german) {
  for (const Row& row : kRows) EXPECT_EQ(row.text(), german ? row.german : row.us) << row.what;
}

TEST(RegionalFormats, UnitedStatesFromCLocale) {
  RegionalGuard guard;
  setRegionalLocale(icuLocaleFromPosix("C.UTF-8"));
  checkAll(false);
}

TEST(RegionalFormats, Germany) {
  RegionalGuard guard;
  setRegionalLocale(icuLocaleFromPosix("de_DE.UTF-8"));
  ASSERT_EQ(regional().LocaleId, "de_DE");
  checkAll(true);
}

}  // namespace
