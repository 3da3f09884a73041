// Date and time: the clock, encoding and decoding, components, shifting,
// calendar facts and differences.
#include <cmath>
#include <ctime>

#include "runtime/datetimefuncs.h"
#include "runtime/exports.h"
#include "runtime/fp_check.h"
#include "runtime/regional.h"

namespace kx::rt {

// ---- Calendar arithmetic ---------------------------------------------------------

namespace date {

// Proleptic Gregorian calendar, day 0 = 1899-12-30 (693594 days after
// 0001-01-01 counted from day 1).
int64_t daysFromCivil(int64_t y, int32_t m, int32_t d) {
  // Counts years from March, so January and February belong to the year before and a leap day
  // falls at the very end of that year. Trace: 1899-12-30 gives era 4, yoe 299, doy 304, doe
  // 109511, and 584388 + 109511 - 719468 + 25569 = 0.
  y -= m <= 2;
  // Floor division, so negative years land in the right 400-year era rather than the one nearer
  // zero.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the March-based year: March 1 is 0, and December 30 gives (153*9+2)/5 + 29 = 304.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 25569;
}

// Inverse of daysFromCivil: the same constant shift, then era, year of era and March-based day,
// which are turned back into a January-based month and year.
void civilFromDays(int64_t days, int32_t& y, int32_t& m, int32_t& d) {
  const int64_t z = days + 719468 - 25569;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The subtractions remove the leap days within the era, so dividing by 365 yields the year of
  // the era (0..399).
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = int32_t(doy - (153 * mp + 2) / 5 + 1);
  m = int32_t(mp < 10 ? mp + 3 : mp - 9);
  // January and February were counted in the year before, so they move to the next civil year.
  y = int32_t(yoe + era * 400 + (m <= 2));
}

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Returns 0 for a month outside 1..12, which makes validDate fail instead of reading past the
// table.
int32_t daysInMonth(int64_t y, int32_t m) {
  static const int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12) return 0;
  return kDays[m - 1] + (m == 2 && isLeap(y) ? 1 : 0);
}

// Values are rounded to the nearest millisecond. Days truncate toward zero and the remainder is
// taken as its absolute value, so a negative fraction counts forward from midnight: -1.25 becomes
// day -1 at 06:00, and -0.5 and 0.5 both become day 0 at 12:00. Non-finite values and magnitudes
// above 1e11 raise.
Stamp stampOf(double v) {
  if (!std::isfinite(v) || std::fabs(v) > 1e11) raiseInvalidOp();
  const int64_t total = std::llround(v * double(kMSecsPerDay));
  Stamp s;
  s.days = total / kMSecsPerDay;
  s.msOfDay = int32_t(std::llabs(total % kMSecsPerDay));
  return s;
}

// Adding msOfDay also for negative days puts every value on one increasing line: -1.25 maps to
// -0.75 days in milliseconds, so differences of negative dates are correct.
int64_t linearMs(double v) {
  Stamp s = stampOf(v);
  return s.days * kMSecsPerDay + s.msOfDay;
}

Parts decode(double v) {
  Stamp s = stampOf(v);
  Parts p;
  p.days = s.days;
  civilFromDays(s.days, p.year, p.month, p.day);
  p.hour = s.msOfDay / 3600000;
  p.minute = s.msOfDay / 60000 % 60;
  p.second = s.msOfDay / 1000 % 60;
  p.msec = s.msOfDay % 1000;
  // Double modulo keeps negative days in range; 1 is Monday and 7 is Sunday, and day 0 gives 6.
  p.dayOfWeek = int32_t(((s.days + 5) % 7 + 7) % 7 + 1);
  return p;
}

// The inverse of stampOf's sign rule: compose(-1, 0.25) gives -1.25, which stampOf reads back as
// day -1 at 06:00.
double compose(int64_t days, double time) { return days >= 0 ? double(days) + time : double(days) - time; }

// Years are limited to 1..9999.
bool validDate(int64_t y, int64_t m, int64_t d) {
  return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= daysInMonth(y, int32_t(m));
}

bool validTime(int64_t h, int64_t n, int64_t s, int64_t ms) {
  return h >= 0 && h < 24 && n >= 0 && n < 60 && s >= 0 && s < 60 && ms >= 0 && ms < 1000;
}

}  // namespace date

using namespace date;

namespace {

// The time as a fraction of a day, built from whole milliseconds.
double timeValue(int64_t h, int64_t n, int64_t s, int64_t ms) {
  return double(((h * 60 + n) * 60 + s) * 1000 + ms) / double(kMSecsPerDay);
}

// ISO 8601: weeks start on Monday; week 1 holds the year's first Thursday.
int32_t weeksIn(int64_t year) {
  // A year has 53 ISO weeks when January 1 is a Thursday, or a Wednesday in a leap year.
  const int64_t jan1 = daysFromCivil(year, 1, 1);
  const int32_t dow = int32_t(((jan1 + 5) % 7 + 7) % 7 + 1);
  return dow == 4 || (dow == 3 && isLeap(year)) ? 53 : 52;
}

int32_t isoWeek(const Parts& p) {
  const int32_t doy = int32_t(p.days - daysFromCivil(p.year, 1, 1) + 1);
  // Trace: January 1 on a Friday (5) gives (1-5+10)/7 = 0, so the day belongs to the last week of
  // the previous year. December 31 on a Monday gives 374/7 = 53, which becomes week 1 when the
  // year has only 52 weeks.
  const int32_t w = (doy - p.dayOfWeek + 10) / 7;
  if (w < 1) return weeksIn(p.year - 1);
  if (w > weeksIn(p.year)) return 1;
  return w;
}

double timeOfDay(double v) { return double(stampOf(v).msOfDay) / double(kMSecsPerDay); }

// The text of a Recode failure: every component, the replaced one with its
// new value; "?" for kept components of the value 0 (nothing to show).
[[noreturn]] void recodeError(double v, int which, int32_t value) {
  const Regional& r = regional();
  Parts p = decode(v);
  const int32_t parts[7] = {p.year, p.month, p.day, p.hour, p.minute, p.second, p.msec};
  // When v is 0 the kept components show "?" instead of the 1899-12-30 values.
  auto part = [&](int i) { return i == which ? std::to_string(value) : v == 0 ? std::string("?") : std::to_string(parts[i]); };
  std::string text = part(0) + r.DateSeparator + part(1) + r.DateSeparator + part(2) + " " + part(3) +
                     r.TimeSeparator + part(4) + r.TimeSeparator + part(5) + r.DecimalSeparator + part(6);
  throw EConvertError("''" + text + "'' is not a valid date and time");
}

// which indexes year, month, day, hour, minute, second and msec in that order. The whole result is
// checked, so hour 24 is rejected here even though IsValidTime accepts 24:00.
double recode(double v, int which, int32_t value) {
  Parts p = decode(v);
  int64_t f[7] = {p.year, p.month, p.day, p.hour, p.minute, p.second, p.msec};
  f[which] = value;
  if (!validDate(f[0], f[1], f[2]) || !validTime(f[3], f[4], f[5], f[6])) recodeError(v, which, value);
  return compose(daysFromCivil(f[0], int32_t(f[1]), int32_t(f[2])), timeValue(f[3], f[4], f[5], f[6]));
}

// Measured on the linear millisecond line, so arguments on either side of day 0 still give the
// true span, whichever one is later.
double absSpanMs(double a, double b) {
  int64_t d = linearMs(a) - linearMs(b);
  return double(d < 0 ? -d : d);
}
int64_t absSpanMsInt(double a, double b) {
  int64_t d = linearMs(a) - linearMs(b);
  return d < 0 ? -d : d;
}

}  // namespace

// ---- Current time and construction ---------------------------------------------

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  // A leap second (tm_sec 60) is counted as 59, keeping the value within its minute.
  time_t secs = ts.tv_sec;
  localtime_r(&secs, &tm);
  return double(daysFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday)) +
         timeValue(tm.tm_hour, tm.tm_min, tm.tm_sec < 60 ? tm.tm_sec : 59, ts.tv_nsec / 1000000);
}
// Now is never negative, so floor and the fraction below both match stampOf's split.
double Date() { return std::floor(Now()); }
double Time() {
  double n = Now();
  return n - std::floor(n);
}

double EncodeDate(int32_t year, int32_t month, int32_t day) {
  // The casts to uint16_t wrap negative input before the check: month -1 becomes 65535 and is
  // rejected.
  const uint16_t y = uint16_t(year), m = uint16_t(month), d = uint16_t(day);
  if (!validDate(y, m, d)) throw EConvertError("Invalid argument to date encode");
  return double(daysFromCivil(y, m, d));
}

double EncodeTime(int32_t hour, int32_t minute, int32_t second, int32_t msec) {
  const uint16_t h = uint16_t(hour), n = uint16_t(minute), s = uint16_t(second), ms = uint16_t(msec);
  if (!validTime(h, n, s, ms)) throw EConvertError("Invalid argument to time encode");
  return timeValue(h, n, s, ms);
}

void DecodeDate(double date, IntVar year, IntVar month, IntVar day) {
  Parts p = decode(date);
  // All addresses are checked before any is written, so a failed check leaves every variable
  // unchanged.
  for (const IntVar* v : {&year, &month, &day}) mem::check(v->address(), 4);
  year.set(p.year);
  month.set(p.month);
  day.set(p.day);
}

void DecodeTime(double date, IntVar hour, IntVar minute, IntVar second, IntVar msec) {
  Parts p = decode(date);
  for (const IntVar* v : {&hour, &minute, &second, &msec}) mem::check(v->address(), 4);
  hour.set(p.hour);
  minute.set(p.minute);
  second.set(p.second);
  msec.set(p.msec);
}

double MSecsToDateTime(int32_t msecs) { return double(msecs) / double(kMSecsPerDay); }

// ---- Components --------------------------------------------------------------------

double DateOf(double date) { return double(stampOf(date).days); }
double TimeOf(double date) { return timeOfDay(date); }
int32_t YearOf(double date) { return decode(date).year; }
int32_t MonthOf(double date) { return decode(date).month; }
int32_t DayOf(double date) { return decode(date).day; }
int32_t HourOf(double date) { return decode(date).hour; }
int32_t MinuteOf(double date) { return decode(date).minute; }
int32_t SecondOf(double date) { return decode(date).second; }
int32_t MilliSecondOf(double date) { return decode(date).msec; }
int32_t WeekOf(double date) { return isoWeek(decode(date)); }
// Day 1 is January 1.
int32_t DayOfYear(double date) {
  Parts p = decode(date);
  return int32_t(p.days - daysFromCivil(p.year, 1, 1) + 1);
}
int32_t DayOfWeek(double date) { return decode(date).dayOfWeek; }

// The week's Thursday decides the month; weeks count from the month's
// first Thursday.
int32_t WeekOfMonth(double date) {
  Parts p = decode(date);
  int32_t y, m, d;
  // Moves to the Thursday of the date's ISO week; that Thursday's day of the month gives the week,
  // so the 8th gives (8-1)/7+1 = 2, and it may lie in a neighbouring month.
  civilFromDays(p.days - p.dayOfWeek + 4, y, m, d);
  return (d - 1) / 7 + 1;
}

// ---- Shifting and replacing --------------------------------------------------------

namespace {

double addMonths(double date, int64_t n) {
  Parts p = decode(date);
  // Months are counted on one index line. Trace for 2023-01-31 plus 1: index 24277 gives year 2023
  // and month 2, and the day is clamped to 28.
  const int64_t index = int64_t(p.year) * 12 + (p.month - 1) + n;
  // Floor division for negative indices, so the month always comes out in 1..12.
  const int64_t y = index >= 0 ? index / 12 : (index - 11) / 12;
  const int32_t m = int32_t(index - y * 12 + 1);
  if (y < 1 || y > 9999) throw EConvertError("Invalid argument to date encode");
  const int32_t d = std::min(p.day, daysInMonth(y, m));
  // The time of day is kept unchanged; only the date moves.
  return compose(daysFromCivil(y, m, d), timeOfDay(date));
}

// Days and times are added on one line of time, so that before day 0 (where
// the fraction counts forwards from midnight: -1.25 lies at -0.75) an hour
// later is still an hour later.  From day 0 on this is plain addition.
double linearDays(double v) {
  // Trace: -1.25 has day -1, and -1 + 0.25 gives -0.75, its place on the line. Values at or above
  // 0, and NaN, pass through unchanged.
  if (!(v < 0)) return v;
  const double day = std::ceil(v);
  return day + (day - v);
}
// Inverse: -0.75 has floor -1 and fraction 0.25, and compose turns them back into -1.25.
double fromLinearDays(double line) {
  if (!(line < 0)) return line;
  const double day = std::floor(line);
  return compose(int64_t(day), line - day);
}
// Trace: IncHour(-1.25, 6) goes -0.75 + 0.25 = -0.5, which maps back to -1.5, day -1 at 12:00.
double shift(double date, double days) { return fromLinearDays(linearDays(date) + days); }

}  // namespace

double IncMonth(double date, int32_t n) { return addMonths(date, n); }
// Widened before multiplying, so a large n cannot overflow 32 bits.
double IncYear(double date, int32_t n) { return addMonths(date, int64_t(n) * 12); }
double IncWeek(double date, int32_t n) { return shift(date, 7.0 * n); }
double IncDay(double date, int32_t n) { return shift(date, n); }
double IncHour(double date, int32_t n) { return shift(date, n / 24.0); }
double IncMinute(double date, int32_t n) { return shift(date, n / 1440.0); }
double IncSecond(double date, int32_t n) { return shift(date, n / 86400.0); }
double IncMilliSecond(double date, int32_t n) { return shift(date, n / 86400000.0); }

double RecodeYear(double date, int32_t value) { return recode(date, 0, value); }
double RecodeMonth(double date, int32_t value) { return recode(date, 1, value); }
double RecodeDay(double date, int32_t value) { return recode(date, 2, value); }
double RecodeHour(double date, int32_t value) { return recode(date, 3, value); }
double RecodeMinute(double date, int32_t value) { return recode(date, 4, value); }
double RecodeSecond(double date, int32_t value) { return recode(date, 5, value); }
double RecodeMilliSecond(double date, int32_t value) { return recode(date, 6, value); }

void ReplaceDate(Var<double> target, double source) {
  // Keeps the target's time of day and takes only the day from source; ReplaceTime does the
  // reverse.
  const double t = target.get();
  target.set(compose(stampOf(source).days, timeOfDay(t)));
}
void ReplaceTime(Var<double> target, double source) {
  const double t = target.get();
  target.set(compose(stampOf(t).days, timeOfDay(source)));
}

// ---- Calendar facts and tests --------------------------------------------------------

bool IsLeapYear(int32_t year) { return isLeap(year); }
int32_t DaysInYear(int32_t year) { return isLeap(year) ? 366 : 365; }
int32_t WeeksInYear(int32_t year) { return weeksIn(year); }
int32_t DaysInMonth(int32_t year, int32_t month) { return daysInMonth(year, month); }
bool IsSameDay(double date, double other) { return stampOf(date).days == stampOf(other).days; }
bool IsValidDate(int32_t year, int32_t month, int32_t day) { return validDate(year, month, day); }
bool IsValidTime(int32_t hour, int32_t minute, int32_t second, int32_t msec) {
  // Also accepts exactly 24:00:00.000, which EncodeTime and the Recode functions reject.
  return validTime(hour, minute, second, msec) || (hour == 24 && minute == 0 && second == 0 && msec == 0);
}
bool IsValidDateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                     int32_t msec) {
  return IsValidDate(year, month, day) && IsValidTime(hour, minute, second, msec);
}

// ---- Differences: from whole milliseconds, whichever argument is later ----------------

double DaySpan(double date, double other) { return absSpanMs(date, other) / double(kMSecsPerDay); }
// Divides by average lengths: 365.25 days per year, and a month of 365.25/12 = 30.4375 days.
double YearSpan(double date, double other) { return DaySpan(date, other) / 365.25; }
double MonthSpan(double date, double other) { return DaySpan(date, other) / 30.4375; }
double WeekSpan(double date, double other) { return DaySpan(date, other) / 7; }
double HourSpan(double date, double other) { return absSpanMs(date, other) / 3600000.0; }
double MinuteSpan(double date, double other) { return absSpanMs(date, other) / 60000.0; }
double SecondSpan(double date, double other) { return absSpanMs(date, other) / 1000.0; }
double MilliSecondSpan(double date, double other) { return absSpanMs(date, other); }

// Spans are never negative, so the cast just truncates to whole years.
int32_t YearsBetween(double date, double other) { return int32_t(int64_t(YearSpan(date, other))); }
int32_t MonthsBetween(double date, double other) { return int32_t(int64_t(MonthSpan(date, other))); }
// Integer division on whole milliseconds, so there is no floating-point rounding at unit
// boundaries.
int32_t WeeksBetween(double date, double other) { return int32_t(absSpanMsInt(date, other) / (7 * kMSecsPerDay)); }
int32_t DaysBetween(double date, double other) { return int32_t(absSpanMsInt(date, other) / kMSecsPerDay); }
// Divides before converting, so the result is a whole number of hours.
double HoursBetween(double date, double other) { return double(absSpanMsInt(date, other) / 3600000); }
double MinutesBetween(double date, double other) { return double(absSpanMsInt(date, other) / 60000); }
double SecondsBetween(double date, double other) { return double(absSpanMsInt(date, other) / 1000); }
double MilliSecondsBetween(double date, double other) { return double(absSpanMsInt(date, other)); }

}  // namespace kx::rt

namespace kx::runtime {

void registerDateTimeExports() {
  using namespace kx::rt;
  KX_EXPORT(Now); KX_EXPORT(Date); KX_EXPORT(Time); KX_EXPORT(EncodeDate); KX_EXPORT(EncodeTime);
  KX_EXPORT(DecodeDate); KX_EXPORT(DecodeTime); KX_EXPORT(MSecsToDateTime);
  KX_EXPORT(DateOf); KX_EXPORT(TimeOf); KX_EXPORT(YearOf); KX_EXPORT(MonthOf); KX_EXPORT(DayOf);
  KX_EXPORT(HourOf); KX_EXPORT(MinuteOf); KX_EXPORT(SecondOf); KX_EXPORT(MilliSecondOf);
  // MonthOf and WeekOf are also exported as MonthOfYear and WeekOfYear.
  KX_EXPORT_AS("MonthOfYear", MonthOf); KX_EXPORT(WeekOf); KX_EXPORT_AS("WeekOfYear", WeekOf);
  KX_EXPORT(WeekOfMonth); KX_EXPORT(DayOfYear); KX_EXPORT(DayOfWeek);
  KX_EXPORT(IncMonth); KX_EXPORT(IncYear); KX_EXPORT(IncWeek); KX_EXPORT(IncDay); KX_EXPORT(IncHour);
  KX_EXPORT(IncMinute); KX_EXPORT(IncSecond); KX_EXPORT(IncMilliSecond);
  KX_EXPORT(RecodeYear); KX_EXPORT(RecodeMonth); KX_EXPORT(RecodeDay); KX_EXPORT(RecodeHour);
  KX_EXPORT(RecodeMinute); KX_EXPORT(RecodeSecond); KX_EXPORT(RecodeMilliSecond);
  KX_EXPORT(ReplaceDate); KX_EXPORT(ReplaceTime);
  KX_EXPORT(IsLeapYear); KX_EXPORT(DaysInYear); KX_EXPORT(WeeksInYear); KX_EXPORT(DaysInMonth);
  KX_EXPORT(IsSameDay); KX_EXPORT(IsValidDate); KX_EXPORT(IsValidTime); KX_EXPORT(IsValidDateTime);
  KX_EXPORT(DaySpan); KX_EXPORT(YearSpan); KX_EXPORT(MonthSpan); KX_EXPORT(WeekSpan);
  KX_EXPORT(HourSpan); KX_EXPORT(MinuteSpan); KX_EXPORT(SecondSpan); KX_EXPORT(MilliSecondSpan);
  KX_EXPORT(YearsBetween); KX_EXPORT(MonthsBetween); KX_EXPORT(WeeksBetween); KX_EXPORT(DaysBetween);
  KX_EXPORT(HoursBetween); KX_EXPORT(MinutesBetween); KX_EXPORT(SecondsBetween);
  KX_EXPORT(MilliSecondsBetween);
}

}  // namespace kx::runtime
