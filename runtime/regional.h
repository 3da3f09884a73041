// The user's regional settings and the locale services built on them.
//
// Number, currency and date texts, locale comparison and case mapping all
// read one process-wide set of settings.  It is loaded once, on first use,
// from the process locale (LC_ALL, then LC_NUMERIC, then LANG) through ICU;
// the C and POSIX locales count as en_US, the settings a user of an
// English system would see.  Tests pin the settings with setRegional or
// setRegionalLocale; neither may run while other threads read them.
//
// Text is UTF-8 bytes, so separators and names are strings, not characters.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kx::rt {

struct Regional {
  std::string LocaleId = "en_US";  // the ICU locale the values came from

  // Numbers.
  std::string DecimalSeparator = ".";
  std::string ThousandSeparator = ",";

  // Currency.  CurrencyFormat places the symbol of a positive amount:
  // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $".  NegCurrFormat picks one of the 16
  // layouts of a negative amount: 0 "($1)", 1 "-$1", 2 "$-1", 3 "$1-",
  // 4 "(1$)", 5 "-1$", 6 "1-$", 7 "1$-", 8 "-1 $", 9 "-$ 1", 10 "1 $-",
  // 11 "$ 1-", 12 "$ -1", 13 "1- $", 14 "($ 1)", 15 "(1 $)".
  std::string CurrencyString = "$";
  int32_t CurrencyFormat = 0;
  int32_t NegCurrFormat = 1;
  int32_t CurrencyDecimals = 2;

  // Dates and times, in the picture letters of FormatDateTime ("/" and ":"
  // stand for the separators).
  std::string DateSeparator = "/";
  std::string TimeSeparator = ":";
  std::string ShortDateFormat = "m/d/yyyy";
  std::string LongDateFormat = "dddd, mmmm d, yyyy";
  std::string ShortTimeFormat = "h:nn AMPM";
  std::string LongTimeFormat = "h:nn:ss AMPM";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",
                                             "May",     "June",     "July",      "August",
                                             "September", "October", "November", "December"};
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
};

// The current settings (loaded on first use).
const Regional& regional();

// Replaces the number, currency and date settings; comparison and case
// mapping keep their locale.  For tests and embedders.
void setRegional(const Regional& settings);

// Switches everything, comparison and case mapping included, to an ICU
// locale such as "de_DE"; "" or "C" mean en_US.
void setRegionalLocale(std::string_view localeId);

// The settings ICU gives for a locale, without installing them.
Regional regionalForLocale(std::string_view localeId);

// The ICU locale id for a POSIX locale name ("de_DE.UTF-8@euro" -> "de_DE").
std::string icuLocaleFromPosix(std::string_view posixName);

// Locale comparison: -1, 0 or 1, or -2 when ICU fails.  Byte-equal texts
// compare equal without asking ICU.
int32_t compareLocale(std::string_view a, std::string_view b, bool ignoreCase);

// Upper and lower case under the locale.  ASCII texts take a table path
// that gives ICU's results (except under Turkish and Azeri casing, where
// ICU always runs).  Bytes that are not valid UTF-8 pass through unchanged.
std::string upperLocale(std::string_view text);
std::string lowerLocale(std::string_view text);

// The same without the ASCII path; for tests that check both agree.
std::string upperLocaleIcu(std::string_view text);
std::string lowerLocaleIcu(std::string_view text);

// True when a text is plain 7-bit ASCII.
bool isAscii(std::string_view text) noexcept;

}  // namespace kx::rt
