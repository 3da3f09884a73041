// Date and time: calendar edge dates, rounding and carry, week rules,
// negative dates, spans, picture formats and parsing under pinned
// regional settings.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "runtime/datetimefuncs.h"
#include "runtime/exports.h"
#include "runtime/regional.h"
#include "tests/unit/native_harness.h"

namespace kx {
namespace {

using test::MachineVar;
using test::NativeHarness;

// Serial day numbers as EncodeDate gives them: day 0 is 30 Dec 1899, and whole numbers are
// midnights.
double ymd(int y, int m, int d) { return rt::EncodeDate(y, m, d); }
// Adds the day fraction from EncodeTime to the serial of the date, so 12:00 adds 0.5.
double at(int y, int m, int d, int h, int n, int s = 0, int ms = 0) {
  return ymd(y, m, d) + rt::EncodeTime(h, n, s, ms);
}

// English settings with day-first dates, restored after each test.
class DateTimeTest : public ::testing::Test {
 protected:
  // Registers the exports once so that the NativeHarness calls by name below can find them.
  static void SetUpTestSuite() { runtime::registerExports(); }
  // Every test starts from the default settings, which give month-first dates and 12-hour times
  // ("3/7/2004 2:05:09 PM"). The previous settings are restored in TearDown.
  void SetUp() override {
    saved_ = rt::regional();
    rt::Regional r;  // the English defaults
    rt::setRegional(r);
  }
  void TearDown() override { rt::setRegional(saved_); }
  // Day-first dates with '.' as date separator, a 24-hour long time and ',' as decimal separator.
  // A '/' in a format is written as this separator, so "d/m" becomes "7.3".
  void useDayFirst() {
    rt::Regional r;
    r.ShortDateFormat = "dd/mm/yyyy";
    r.DateSeparator = ".";
    r.LongTimeFormat = "hh:nn:ss";
    r.DecimalSeparator = ",";
    rt::setRegional(r);
  }
  rt::Regional saved_;
};

// Day of week counts Monday as 1 through Sunday as 7: day 0, 30 Dec 1899, gives 6. A week that
// belongs to the neighbouring year keeps that year's number. 1 Jan 2005 is in week 53, and 29 Dec
// 2008 in week 1.
TEST_F(DateTimeTest, EncodingAndDecodingEdgeDates) {
  struct Case {
    int y, m, d;
    double serial;
    int dayOfWeek, dayOfYear, week;
  } cases[] = {
      {1899, 12, 30, 0, 6, 364, 52},     {1899, 12, 31, 1, 7, 365, 52},
      {1900, 1, 1, 2, 1, 1, 1},          {2000, 2, 29, 36585, 2, 60, 9},
      {2001, 1, 1, 36892, 1, 1, 1},      {2005, 1, 1, 38353, 6, 1, 53},
      {2005, 1, 3, 38355, 1, 3, 1},      {2008, 12, 29, 39811, 1, 364, 1},
      {2010, 1, 3, 40181, 7, 3, 53},     {1, 1, 1, -693593, 1, 1, 1},
      {9999, 12, 31, 2958465, 5, 365, 52}, {1800, 3, 1, -36463, 6, 60, 9},
  };
  // Each date is checked both ways, encoding to the serial and decoding back to year, month and
  // day.
  for (const Case& c : cases) {
    double v = ymd(c.y, c.m, c.d);
    EXPECT_EQ(v, c.serial) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(rt::YearOf(v), c.y);
    EXPECT_EQ(rt::MonthOf(v), c.m);
    EXPECT_EQ(rt::DayOf(v), c.d);
    EXPECT_EQ(rt::DayOfWeek(v), c.dayOfWeek) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(rt::DayOfYear(v), c.dayOfYear) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(rt::WeekOf(v), c.week) << c.y << "-" << c.m << "-" << c.d;
  }
  // 1900 and 2001 have no 29 February, and the days and months outside their ranges fail. Years
  // run from 1 to 9999.
  struct Bad {
    int y, m, d;
  } bad[] = {{1900, 2, 29}, {2001, 2, 29}, {0, 1, 1}, {10000, 1, 1}, {2000, 13, 1}, {2000, 4, 31}, {2000, 1, 0}};
  for (const Bad& b : bad) {
    try {
      rt::EncodeDate(b.y, b.m, b.d);
      ADD_FAILURE() << b.y << "-" << b.m << "-" << b.d;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.message(), "Invalid argument to date encode");
    }
  }
  // 65536 + 2000 keeps only its low 16 bits, which are 2000, so the date is the valid 29 Feb 2000.
  EXPECT_EQ(rt::EncodeDate(65536 + 2000, 2, 29), 36585);  // arguments are taken as 16 bits
  // Hours, minutes and milliseconds each fail one step past their largest value.
  EXPECT_THROW(rt::EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(rt::EncodeTime(0, 60, 0, 0), EConvertError);
  EXPECT_THROW(rt::EncodeTime(0, 0, 0, 1000), EConvertError);
  EXPECT_EQ(rt::EncodeTime(12, 0, 0, 0), 0.5);
}

// Values are rounded to whole milliseconds before decoding. 0.4 ms short of midnight rounds up,
// and the carry goes through the day and year into 1 Jan 2021.
TEST_F(DateTimeTest, TimesRoundToMillisecondsAndCarry) {
  // 23:59:59.9996 is midnight of the next day.
  double v = ymd(2020, 12, 31) + (86400000 - 0.4) / 86400000.0;
  EXPECT_EQ(rt::YearOf(v), 2021);
  EXPECT_EQ(rt::DayOf(v), 1);
  EXPECT_EQ(rt::HourOf(v), 0);
  // Starts at -1 so that the test can see DecodeTime write every part through the addresses.
  MachineVar<int32_t> h(-1), n(-1), s(-1), ms(-1);
  rt::DecodeTime(at(2020, 1, 1, 13, 45, 30, 250), {h.address()}, {n.address()}, {s.address()}, {ms.address()});
  EXPECT_EQ(h.get(), 13);
  EXPECT_EQ(n.get(), 45);
  EXPECT_EQ(s.get(), 30);
  EXPECT_EQ(ms.get(), 250);
  EXPECT_EQ(rt::MilliSecondOf(rt::EncodeTime(0, 0, 0, 999)), 999);
  EXPECT_EQ(rt::MSecsToDateTime(86400000), 1.0);

  // Before day 0 the fraction still counts forwards: -1.25 is 29 Dec 1899, 06:00.
  EXPECT_EQ(rt::DayOf(-1.25), 29);
  EXPECT_EQ(rt::HourOf(-1.25), 6);
  EXPECT_EQ(rt::DateOf(-1.25), -1);
  EXPECT_EQ(rt::TimeOf(-1.25), 0.25);
  // Day -1 is the Friday before Saturday, day 0.
  EXPECT_EQ(rt::DayOfWeek(-1), 5);
  // Recoding the hour to 18 makes the fraction 0.75, and it keeps the sign of the day: -1 - 0.75 =
  // -1.75.
  EXPECT_EQ(rt::RecodeHour(-1.25, 18), -1.75);

  // NaN, infinity and 1e12, which is far past 9999, are rejected with EInvalidOp instead of
  // producing a date.
  for (double bad : {std::nan(""), double(INFINITY), 1e12}) EXPECT_THROW(rt::YearOf(bad), EInvalidOp);
}

// IncMonth and IncYear clip to the last day of a shorter month and keep the time of day. Shifts
// across day 0 move the clock forward in time, not towards zero.
TEST_F(DateTimeTest, ShiftingAndRecoding) {
  struct Case {
    const char* what;
    double got, want;
  } cases[] = {
      {"IncMonth clips", rt::IncMonth(ymd(2001, 1, 31), 1), ymd(2001, 2, 28)},
      {"IncMonth back over a year", rt::IncMonth(ymd(2001, 1, 31), -13), ymd(1999, 12, 31)},
      {"IncMonth keeps time", rt::IncMonth(at(2000, 1, 15, 6, 0), 2), at(2000, 3, 15, 6, 0)},
      {"IncMonth before day 0", rt::IncMonth(-1.25, -1), ymd(1899, 11, 29) - 0.25},
      {"IncYear from a leap day", rt::IncYear(ymd(2000, 2, 29), 1), ymd(2001, 2, 28)},
      {"IncWeek", rt::IncWeek(ymd(2000, 1, 1), 2), ymd(2000, 1, 15)},
      {"IncDay", rt::IncDay(ymd(2000, 2, 28), 2), ymd(2000, 3, 1)},
      {"IncHour", rt::IncHour(ymd(2000, 1, 1), 36), at(2000, 1, 2, 12, 0)},
      {"IncMinute", rt::IncMinute(ymd(2000, 1, 1), 90), at(2000, 1, 1, 1, 30)},
      // Before day 0 later is still later: -1.25 is 29 Dec 1899 06:00.
      {"IncHour before day 0", rt::IncHour(-1.25, 1), ymd(1899, 12, 29) - 7.0 / 24},
      {"IncHour across day 0", rt::IncHour(-1.25, 20), 2.0 / 24},
      {"IncDay back across day 0", rt::IncDay(0.25, -1), -1.25},
      {"IncWeek before day 0", rt::IncWeek(-1.25, -1), -8.25},
      {"IncMinute back across day 0", rt::IncMinute(0.25, -720), -1.75},
      {"RecodeYear", rt::RecodeYear(at(2000, 2, 28, 10, 0), 2004), at(2004, 2, 28, 10, 0)},
      {"RecodeMonth", rt::RecodeMonth(ymd(2000, 1, 31), 3), ymd(2000, 3, 31)},
      {"RecodeDay", rt::RecodeDay(ymd(2000, 2, 1), 29), ymd(2000, 2, 29)},
      {"RecodeMinute", rt::RecodeMinute(at(2000, 1, 1, 10, 0), 59), at(2000, 1, 1, 10, 59)},
      {"RecodeMilliSecond", rt::RecodeMilliSecond(ymd(2000, 1, 1), 500), at(2000, 1, 1, 0, 0, 0, 500)},
  };
  // A tolerance of 1e-9 days, well under a millisecond, absorbs floating error in the sums of
  // fractions.
  for (const Case& c : cases) EXPECT_NEAR(c.got, c.want, 1e-9) << c.what;
  // 61 seconds carry into a minute, leaving 1 second.
  EXPECT_EQ(rt::SecondOf(rt::IncSecond(ymd(2000, 1, 1), 61)), 1);
  // Shifts beyond the calendar fail instead of wrapping around.
  EXPECT_THROW(rt::IncYear(ymd(2000, 1, 1), 1 << 30), EConvertError);
  EXPECT_THROW(rt::IncMonth(ymd(2000, 1, 1), INT32_MIN), EConvertError);
  EXPECT_THROW(rt::IncYear(ymd(9999, 6, 1), 1), EConvertError);
  EXPECT_EQ(rt::MilliSecondOf(rt::IncMilliSecond(ymd(2000, 1, 1), 1500)), 500);

  MachineVar<double> target(at(2000, 1, 1, 18, 0));
  // ReplaceDate keeps the target's time, 18:00, and takes only the date from its argument. The
  // 01:00 of the argument is dropped.
  rt::ReplaceDate({target.address()}, at(2010, 5, 6, 1, 0));
  EXPECT_NEAR(target.get(), at(2010, 5, 6, 18, 0), 1e-9);
  // ReplaceTime keeps the date set just before and takes only 07:30 from 1990.
  rt::ReplaceTime({target.address()}, at(1990, 1, 1, 7, 30));
  EXPECT_NEAR(target.get(), at(2010, 5, 6, 7, 30), 1e-9);

  // The settings change so that the error messages below show the date separator '.' and the
  // decimal separator ','.
  useDayFirst();
  struct Bad {
    std::function<double()> f;
    const char* message;
  } bad[] = {
      {[] { return rt::RecodeMonth(at(2001, 1, 31, 10, 5, 7, 9), 13); }, "''2001.13.31 10:5:7,9'' is not a valid date and time"},
      {[] { return rt::RecodeDay(ymd(2001, 2, 1), 29); }, "''2001.2.29 0:0:0,0'' is not a valid date and time"},
      {[] { return rt::RecodeHour(0, 24); }, "''?.?.? 24:?:?,?'' is not a valid date and time"},
  };
  // The messages write year.month.day whatever the date format, with unpadded fields and
  // milliseconds after the decimal separator. Parts not given to the function appear as '?'.
  for (auto& b : bad) {
    try {
      b.f();
      ADD_FAILURE() << b.message;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.message(), b.message);
    }
  }
}

// 53 weeks fall in years that begin on a Thursday (2004, 2009, 2015) or leap years that begin on a
// Wednesday (2020).
TEST_F(DateTimeTest, CalendarFacts) {
  struct Case {
    int year;
    bool leap;
    int weeks;
  } cases[] = {{1900, false, 52}, {2000, true, 52}, {2004, true, 53}, {2009, false, 53},
               {2015, false, 53}, {2020, true, 53}, {2021, false, 52}, {2100, false, 52}};
  for (const Case& c : cases) {
    EXPECT_EQ(rt::IsLeapYear(c.year), c.leap) << c.year;
    EXPECT_EQ(rt::DaysInYear(c.year), c.leap ? 366 : 365) << c.year;
    EXPECT_EQ(rt::WeeksInYear(c.year), c.weeks) << c.year;
  }
  EXPECT_EQ(rt::DaysInMonth(2000, 2), 29);
  EXPECT_EQ(rt::DaysInMonth(1900, 2), 28);
  // A month of 13 gives 0 days instead of throwing.
  EXPECT_EQ(rt::DaysInMonth(2000, 13), 0);
  // 24:00:00.000 counts as a valid time, but one millisecond more does not.
  EXPECT_TRUE(rt::IsValidTime(24, 0, 0, 0));
  EXPECT_FALSE(rt::IsValidTime(24, 0, 0, 1));
  EXPECT_FALSE(rt::IsValidDate(0, 1, 1));
  EXPECT_TRUE(rt::IsValidDateTime(2000, 2, 29, 23, 59, 59, 999));
  EXPECT_FALSE(rt::IsValidDateTime(2000, 2, 30, 0, 0, 0, 0));
  EXPECT_TRUE(rt::IsSameDay(at(2000, 1, 1, 0, 0), at(2000, 1, 1, 23, 59)));
  EXPECT_FALSE(rt::IsSameDay(ymd(2000, 1, 1), ymd(2000, 1, 2)));

  // The week of the month belongs to the month that holds its Thursday.
  struct Week {
    int y, m, d, week;
  } weeks[] = {{2021, 1, 1, 5}, {2021, 1, 4, 1}, {2021, 1, 7, 1}, {2021, 1, 31, 4}, {2021, 4, 1, 1}, {2021, 5, 31, 1}};
  // 1 Jan 2021 is a Friday whose week's Thursday, 31 Dec, lies in December, so it is week 5 of
  // that month. 31 May 2021 is in week 1 of June, whose Thursday is 3 June.
  for (const Week& w : weeks) EXPECT_EQ(rt::WeekOfMonth(ymd(w.y, w.m, w.d)), w.week) << w.m << "/" << w.d;
}

// The ...Between functions count whole units, ignoring order. The ...Span functions give the exact
// fraction.
TEST_F(DateTimeTest, SpansAndCountsBetween) {
  double noon = at(2000, 1, 1, 12, 0), nextMorning = at(2000, 1, 2, 11, 0);
  // 23 hours are less than one whole day, so the count is 0.
  EXPECT_EQ(rt::DaysBetween(noon, nextMorning), 0);
  EXPECT_EQ(rt::HoursBetween(noon, nextMorning), 23);
  EXPECT_EQ(rt::HoursBetween(nextMorning, noon), 23);  // order does not matter
  EXPECT_EQ(rt::MinutesBetween(noon, nextMorning), 23 * 60);
  EXPECT_NEAR(rt::DaySpan(noon, nextMorning), 23.0 / 24, 1e-12);
  EXPECT_NEAR(rt::HourSpan(noon, nextMorning), 23, 1e-9);

  // Whole milliseconds: a value a hair short of the hour still counts it.
  double hour = ymd(2000, 1, 1) + 1.0 / 24 - 1e-12;
  EXPECT_EQ(rt::HoursBetween(ymd(2000, 1, 1), hour), 1);
  EXPECT_EQ(rt::MilliSecondsBetween(ymd(2000, 1, 1), hour), 3600000);

  // Across day 0: 29 Dec 1899 06:00 to 30 Dec 1899 00:00 is 18 hours.
  EXPECT_EQ(rt::HoursBetween(-1.25, 0), 18);
  EXPECT_EQ(rt::YearsBetween(ymd(2000, 1, 1), ymd(2010, 1, 2)), 10);
  EXPECT_EQ(rt::MonthsBetween(ymd(2000, 1, 1), ymd(2000, 3, 2)), 2);
  EXPECT_EQ(rt::WeeksBetween(ymd(2000, 1, 1), ymd(2000, 1, 14)), 1);
  // A year span is measured in 365.25-day years.
  EXPECT_NEAR(rt::YearSpan(ymd(2000, 1, 1), ymd(2000, 1, 1) + 365.25), 1, 1e-12);
  EXPECT_NEAR(rt::WeekSpan(0, 14), 2, 1e-12);
  // Counts beyond 32 bits stay whole in a Real.
  EXPECT_EQ(rt::MilliSecondsBetween(ymd(1, 1, 1), ymd(9999, 12, 31)), 315537811200000.0);
}

TEST_F(DateTimeTest, PictureFormats) {
  // 14:05:09.045 on Sunday, 7 March 2004, chosen so that every field differs from its neighbours.
  double v = at(2004, 3, 7, 14, 5, 9, 45);  // a Sunday
  struct Case {
    const char* format;
    const char* text;
  } cases[] = {
      {"yyyy-mm-dd hh:nn:ss.zzz", "2004-03-07 14:05:09.045"},
      {"d/m/yy", "7/3/04"},
      {"ddd dddd mmm mmmm", "Sun Sunday Mar March"},
      {"h:mm", "14:05"},  // m after h is the minute
      {"h mmm mmmm", "14 Mar March"},  // but month names stay month names
      {"hh:mm:ss", "14:05:09"},
      {"h:n AM/PM", "2:5 PM"},
      {"h:n am/pm", "2:5 pm"},
      {"h a/p", "2 p"},
      {"h ampm", "2 PM"},
      {"am/pm h:nn", "pm 2:05"},  // the marker may come first
      {"AMPM h", "PM 2"},
      {"'dd' \"mm\" dd", "dd mm 07"},
      {"z zz zzz", "45 45 045"},
      {"c", "3/7/2004 2:05:09 PM"},
      {"", "3/7/2004 2:05:09 PM"},
      {"ddddd", "3/7/2004"},
      {"dddddd", "Sunday, March 7, 2004"},
      {"t", "2:05 PM"},
      {"tt", "2:05:09 PM"},
      {"YYYY-MM-DD", "2004-03-07"},
  };
  // "m" right after "h" means minutes, while "mmm" and "mmmm" stay month names. Any AM/PM form
  // switches to 12-hour time, and "ampm" writes the regional markers. Quoted text is copied as it
  // is. "c" or an empty format gives short date plus long time, and format letters ignore case.
  for (const Case& c : cases) EXPECT_EQ(rt::FormatDateTime(c.format, v), c.text) << c.format;
  // In 12-hour time, hour 0 is written as 12 AM.
  EXPECT_EQ(rt::FormatDateTime("hh ampm", at(2004, 1, 1, 0, 30)), "12 AM");
  EXPECT_EQ(rt::DateTimeToStr(ymd(2004, 3, 7)), "3/7/2004");  // midnight: no time
  EXPECT_EQ(rt::DateToStr(v), "3/7/2004");
  EXPECT_EQ(rt::TimeToStr(v), "2:05:09 PM");
  // Year 1 is padded to four digits.
  EXPECT_EQ(rt::FormatDateTime("yyyy/mm/dd", ymd(1, 1, 1)), "0001/01/01");

  useDayFirst();
  // After useDayFirst, the short date and long time change, and '/' in a format becomes '.'.
  EXPECT_EQ(rt::DateTimeToStr(v), "07.03.2004 14:05:09");
  EXPECT_EQ(rt::FormatDateTime("d/m", v), "7.3");

  // The exports: both argument orders, a var text, the result slot.
  NativeHarness h;
  test::StringVar out, fmt("yyyy"), text("old");
  // FormatDateTime takes the format before the Real, and DateTimeToStrFmt takes them the other way
  // round. Both write into the result slot pushed last.
  h.pushAddr(fmt.ref()).pushReal(v).pushAddr(out.address());
  h.call("FormatDateTime");
  EXPECT_EQ(out.view(), "2004");
  h.pushReal(v).pushAddr(fmt.ref()).pushAddr(out.address());
  h.call("DateTimeToStrFmt");
  EXPECT_EQ(out.view(), "2004");
  // DateTimeToString receives the address of `text` itself, overwrites "old", and returns nothing.
  h.pushAddr(text.address()).pushAddr(fmt.ref()).pushReal(v);
  EXPECT_EQ(h.call("DateTimeToString").kind, CallKind::Proc);
  EXPECT_EQ(text.view(), "2004");
}

TEST_F(DateTimeTest, ParsingInTheUsersOrder) {
  // Read from the clock, so the expectations that use it hold in any year.
  const int thisYear = rt::YearOf(rt::Now());
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"3/7/2004", ymd(2004, 3, 7)},
      {"  12/31/1999  ", ymd(1999, 12, 31)},
      {"1/2", ymd(thisYear, 1, 2)},
  };
  // Surrounding blanks are ignored, and a date without a year takes the current one.
  for (const Case& c : cases) EXPECT_EQ(rt::StrToDate(c.text), c.value) << c.text;
  // Two-digit years fall within 50 years of now.
  EXPECT_EQ(rt::YearOf(rt::StrToDate("1/1/" + std::to_string((thisYear + 10) % 100))), thisYear + 10);
  EXPECT_EQ(rt::YearOf(rt::StrToDate("1/1/" + std::to_string((thisYear - 60 + 100) % 100))), thisYear + 40);

  struct Time {
    const char* text;
    double value;
  } times[] = {
      {"14:05", rt::EncodeTime(14, 5, 0, 0)},
      {"2:05:09 PM", rt::EncodeTime(14, 5, 9, 0)},
      {"12:00 am", 0},
      {"12:30 PM", rt::EncodeTime(12, 30, 0, 0)},
      {"1:02:03.456", rt::EncodeTime(1, 2, 3, 456)},
      {"PM 2:05", rt::EncodeTime(14, 5, 0, 0)},
      {" am 12:05 ", rt::EncodeTime(0, 5, 0, 0)},
  };
  // 12 AM is hour 0 and 12 PM is hour 12. The marker may come before the time, and milliseconds
  // follow a '.'.
  for (const Time& t : times) EXPECT_NEAR(rt::StrToTime(t.text), t.value, 1e-12) << t.text;
  EXPECT_NEAR(rt::StrToDateTime("3/7/2004 2:05 PM"), at(2004, 3, 7, 14, 5), 1e-9);
  // A date and time text without a time gives midnight of that date.
  EXPECT_EQ(rt::StrToDateTime("3/7/2004"), ymd(2004, 3, 7));

  struct Bad {
    std::function<double()> f;
    const char* message;
  } bad[] = {
      {[] { return rt::StrToDate("2/30/2004"); }, "'2/30/2004' is not a valid date"},
      {[] { return rt::StrToDate("abc"); }, "'abc' is not a valid date"},
      {[] { return rt::StrToDate("3/7/2004x"); }, "'3/7/2004x' is not a valid date"},
      {[] { return rt::StrToTime("25:00"); }, "'25:00' is not a valid time"},
      {[] { return rt::StrToTime("13:00 PM"); }, "'13:00 PM' is not a valid time"},
      {[] { return rt::StrToTime("14"); }, "'14' is not a valid time"},
      {[] { return rt::StrToDateTime("3/7/2004 99:00"); }, "'3/7/2004 99:00' is not a valid date and time"},
  };
  // Each message quotes the whole input and names what was expected: date, time, or date and time.
  for (auto& b : bad) {
    try {
      b.f();
      ADD_FAILURE() << b.message;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.message(), b.message);
    }
  }
  // The ...Def forms return the given default instead of throwing, and the default is not used
  // when the text is valid.
  EXPECT_EQ(rt::StrToDateDef("nonsense", 42), 42);
  EXPECT_EQ(rt::StrToTimeDef("nonsense", 0.5), 0.5);
  EXPECT_EQ(rt::StrToDateTimeDef("3/7/2004", 0), ymd(2004, 3, 7));

  MachineVar<double> value(-7);
  // A failed TryStrToDate leaves -7 in place, so the target is written only on success.
  EXPECT_FALSE(rt::TryStrToDate("13/13/2004", {value.address()}));
  EXPECT_EQ(value.get(), -7);
  EXPECT_TRUE(rt::TryStrToDateTime("3/7/2004 12:00", {value.address()}));
  EXPECT_EQ(value.get(), ymd(2004, 3, 7) + 0.5);

  useDayFirst();
  EXPECT_EQ(rt::StrToDate("07.03.2004"), ymd(2004, 3, 7));
  // Under the day-first settings the month-first text is rejected.
  EXPECT_THROW(rt::StrToDate("3/7/2004"), EConvertError);

  NativeHarness h;
  test::StringVar text("07.03.2004");
  // The export takes the text's address and the target's address, and returns -1 for success.
  h.pushAddr(text.ref()).pushAddr(value.address());
  test::CallOutcome r = h.call("TryStrToDate");
  EXPECT_EQ(r.kind, CallKind::BFunc);
  EXPECT_EQ(r.cell, -1);
  EXPECT_EQ(value.get(), ymd(2004, 3, 7));
}

// Month and day names are matched ignoring case, in full or abbreviated. A day name is accepted
// but checked for its place: "7 Sunday 2004" fails. Separators may be blanks, '-', '/' or ',' as
// the cases show.
TEST_F(DateTimeTest, ParsingMonthAndDayNames) {
  const int thisYear = rt::YearOf(rt::Now());
  struct Case {
    const char* text;
    double value;
  } english[] = {
      {"March 7, 2004", ymd(2004, 3, 7)},
      {"7 March 2004", ymd(2004, 3, 7)},
      {"07-mar-2004", ymd(2004, 3, 7)},
      {"7/MAR/2004", ymd(2004, 3, 7)},
      {"Sunday, March 7, 2004", ymd(2004, 3, 7)},  // the long date format reads back
      {"sun 7 Mar 04", ymd(2004, 3, 7)},
      {"2004 Mar 7", ymd(2004, 3, 7)},  // only one number can be the year
      {"Dec 24", ymd(thisYear, 12, 24)},
  };
  for (const Case& c : english) EXPECT_EQ(rt::StrToDate(c.text), c.value) << c.text;
  // The long date format written by FormatDateTime reads back to the same day.
  EXPECT_EQ(rt::StrToDate(rt::FormatDateTime("dddddd", ymd(1999, 12, 31))), ymd(1999, 12, 31));
  EXPECT_NEAR(rt::StrToDateTime("March 7, 2004 2:05 PM"), at(2004, 3, 7, 14, 5), 1e-9);
  // Without a year the current one is used, and the time after the date is still read.
  EXPECT_NEAR(rt::StrToDateTime("Mar 7 14:05"), at(thisYear, 3, 7, 14, 5), 1e-9);  // no year: the time stays
  // A misspelt name, two months, an impossible day, a month alone, letters glued to numbers and
  // three bare numbers separated by blanks all fail.
  for (const char* bad : {"Marc 7 2004", "March March 2004", "7 Sunday 2004", "Feb 30 2004", "March", "Mar7x2004",
                          "3 7 2004"})
    EXPECT_THROW(rt::StrToDate(bad), EConvertError) << bad;
  MachineVar<double> value(-7);
  EXPECT_TRUE(rt::TryStrToDate("1 jan 2001", {value.address()}));
  EXPECT_EQ(value.get(), ymd(2001, 1, 1));

  // German names come from ICU, also without a glibc locale of that name;
  // case is compared under the locale (MÄRZ is März).
  rt::setRegionalLocale("de_DE");
  // Under the German locale, abbreviations may carry a trailing period ("Okt.") or not. Day-first
  // numeric dates with '.' still parse.
  struct Case german[] = {
      {"7. März 2004", ymd(2004, 3, 7)},
      {"7. MÄRZ 2004", ymd(2004, 3, 7)},
      {"7. märz 04", ymd(2004, 3, 7)},
      {"1. Okt. 2004", ymd(2004, 10, 1)},
      {"1. okt 2004", ymd(2004, 10, 1)},
      {"Sonntag, 7. März 2004", ymd(2004, 3, 7)},
      {"07.03.2004", ymd(2004, 3, 7)},
  };
  for (const Case& c : german) EXPECT_EQ(rt::StrToDate(c.text), c.value) << c.text;
  EXPECT_EQ(rt::StrToDate(rt::FormatDateTime("dddddd", ymd(2004, 3, 7))), ymd(2004, 3, 7));
  // After switching, only the German names are accepted.
  EXPECT_THROW(rt::StrToDate("7 March 2004"), EConvertError);  // English names are not German ones
  // The locale is set back to "C" so that later tests do not see German names.
  rt::setRegionalLocale("C");
}

// What DateToStr and DateTimeToStr write, StrToDate and StrToDateTime read
// back, whatever the locale: separators with blanks after them or at the
// end ("2004. 03. 07."), a time separator equal to the date separator
// ("7.3.2004 14.05.09"), the AM or PM marker before the time; and the
// long date format with its words and day names ("7 de marzo de 2004",
// "2004年3月7日日曜日").
TEST_F(DateTimeTest, TextsReadBackInManyLocales) {
  // 14:05:09 with no milliseconds, so the long time format, which has no millisecond field, loses
  // nothing.
  const double d = ymd(2004, 3, 7), dt = d + rt::EncodeTime(14, 5, 9, 0);
  struct Locale {
    const char* id;
    bool monthWords;  // month names are words, not numbers with a sign
  } locales[] = {{"en_US", true}, {"en_GB", true},  {"en_CA", true}, {"de_DE", true}, {"fr_FR", true},
                 {"sv_SE", true}, {"ru_RU", true},  {"el_GR", true}, {"ar_EG", true}, {"tr_TR", true},
                 {"fi_FI", true}, {"da_DK", true},  {"hu_HU", true}, {"es_ES", true}, {"pt_BR", true},  {"he_IL", true}, {"zh_CN", false},
                 {"ja_JP", false}, {"ko_KR", false}};
  // SCOPED_TRACE adds the locale id to every failure inside one pass of the loop.
  for (const Locale& l : locales) {
    SCOPED_TRACE(l.id);
    rt::setRegionalLocale(l.id);
    const std::string date = rt::DateToStr(d), both = rt::DateTimeToStr(dt);
    double v = -1;
    // Tests the whole round trip: parsing must succeed and give exactly the encoded day.
    EXPECT_TRUE(rt::parseDate(date, v) && v == d) << date;
    EXPECT_TRUE(rt::parseDateTime(both, v) && std::fabs(v - dt) < 1e-9) << both;
    const std::string full = rt::FormatDateTime("dddddd", d);
    EXPECT_TRUE(rt::parseDate(full, v) && v == d) << full;
    // The tests with month names in the format run only for locales marked with monthWords.
    if (l.monthWords) {
      const std::string named = rt::FormatDateTime("d mmmm yyyy", d), shortNamed = rt::FormatDateTime("mmm d, yyyy", d);
      EXPECT_TRUE(rt::parseDate(named, v) && v == d) << named;
      EXPECT_TRUE(rt::parseDate(shortNamed, v) && v == d) << shortNamed;
    }
  }
  // Sets the locale back to "C" after the last one in the table.
  rt::setRegionalLocale("C");
}

// Now is compared with the C library's local time, so it uses the local zone, not UTC.
TEST_F(DateTimeTest, TheClockIsLocalTime) {
  double now = rt::Now();
  time_t t = time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  EXPECT_EQ(rt::YearOf(now), tm.tm_year + 1900);
  EXPECT_EQ(rt::DayOfYear(now), tm.tm_yday + 1);
  // Date has no time part, and Time has no date part.
  EXPECT_EQ(rt::Date(), std::floor(rt::Date()));
  EXPECT_LT(rt::Time(), 1.0);
  NativeHarness h;
  test::CallOutcome r = h.call("Now");
  // The export returns its Real as FFunc. The tolerance of an hour allows for the time between the
  // two readings.
  EXPECT_EQ(r.kind, CallKind::FFunc);
  EXPECT_NEAR(r.real, now, 1.0 / 24);
}

TEST_F(DateTimeTest, ExportsTakeTheirCells) {
  NativeHarness h;
  MachineVar<int32_t> y(0), m(0), d(0);
  // DecodeDate takes the Real and then three addresses it writes year, month and day to.
  h.pushReal(ymd(2000, 2, 29)).pushAddr(y.address()).pushAddr(m.address()).pushAddr(d.address());
  EXPECT_EQ(h.call("DecodeDate").kind, CallKind::Proc);
  // Packing the three parts into one number compares them in a single check: 2000, 2 and 29 give
  // 20000229.
  EXPECT_EQ(y.get() * 10000 + m.get() * 100 + d.get(), 20000229);
  h.push(2000).push(2).push(29);
  // EncodeDate takes three integer cells and returns the serial as a Real.
  EXPECT_EQ(h.call("EncodeDate").real, 36585);
  h.pushReal(ymd(2005, 1, 1));
  EXPECT_EQ(h.call("WeekOfYear").cell, 53);
  h.pushReal(ymd(2005, 5, 1));
  EXPECT_EQ(h.call("MonthOfYear").cell, 5);
  h.pushReal(ymd(2001, 1, 31)).push(1);
  EXPECT_EQ(h.call("IncMonth").real, ymd(2001, 2, 28));
  h.push(2000);
  EXPECT_EQ(h.call("IsLeapYear").cell, -1);
  h.pushReal(0).pushReal(1.5);
  // DaysBetween returns a whole count in a cell, while HoursBetween returns a Real.
  EXPECT_EQ(h.call("DaysBetween").cell, 1);
  h.pushReal(0).pushReal(1.5);
  EXPECT_EQ(h.call("HoursBetween").real, 36);
  MachineVar<double> target(0.25);
  // 0.25 keeps its time fraction and takes day 2 from 2.75, giving 2.25.
  h.pushAddr(target.address()).pushReal(2.75);
  h.call("ReplaceDate");
  EXPECT_EQ(target.get(), 2.25);
  // 0x10 is pushed as the address for the year, ahead of valid addresses for month and day.
  h.pushReal(0).pushAddr(0x10).pushAddr(m.address()).pushAddr(d.address());
  EXPECT_THROW(h.call("DecodeDate"), EAccessViolation);
  // m still holds 2 from the earlier DecodeDate. The failing call wrote no output, not even to its
  // valid addresses.
  EXPECT_EQ(m.get(), 2);  // nothing written before the bad address was found
}

}  // namespace
}  // namespace kx
