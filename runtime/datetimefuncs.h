// Date and time functions of the runtime library, as plain C++.
//
// A TDateTime is a double: whole days since 30 December 1899, the fraction
// the time of day.  Before day 0 the fraction still counts forwards from
// midnight: -1.25 is 29 December 1899, 06:00.  Every function that takes a
// value apart first rounds it to whole milliseconds (so 23:59:59.9996
// carries into the next day); values that no millisecond count can hold
// (NaN, infinities, beyond 1e11 days) raise EInvalidOp.  Texts use the
// regional settings of runtime/regional.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/adapter.h"

namespace kx::rt {

using runtime::Var;
using IntVar = Var<int32_t>;

// ---- Calendar arithmetic shared by the date files -----------------------------

namespace date {

constexpr int64_t kMSecsPerDay = 86400000;
constexpr double kMinDate = -693593.0;  // 1 January 0001
constexpr double kMaxDate = 2958465.0;  // 31 December 9999

int64_t daysFromCivil(int64_t y, int32_t m, int32_t d);
void civilFromDays(int64_t days, int32_t& y, int32_t& m, int32_t& d);
bool isLeap(int64_t y);
int32_t daysInMonth(int64_t y, int32_t m);  // 0 for a month outside 1..12

// A value taken apart: whole days (towards zero) and milliseconds of the day.
struct Stamp {
  int64_t days = 0;
  int32_t msOfDay = 0;
};
Stamp stampOf(double v);
// Milliseconds on one line of time (so differences are real durations).
int64_t linearMs(double v);

struct Parts {
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  int32_t dayOfWeek = 0;  // 1 Monday .. 7 Sunday
  int64_t days = 0;
};
Parts decode(double v);

// Days plus a time fraction, the fraction counted forwards also before day 0.
double compose(int64_t days, double time);
bool validDate(int64_t y, int64_t m, int64_t d);
bool validTime(int64_t h, int64_t n, int64_t s, int64_t ms);  // without 24:00

// Reading format pictures: letters compare without regard to ASCII case.
char pictureUpper(char c);
bool pictureStartsWith(std::string_view picture, size_t at, std::string_view word);

}  // namespace date

// ---- datetime.cpp --------------------------------------------------------------

double Now();
double Date();
double Time();
double EncodeDate(int32_t year, int32_t month, int32_t day);
double EncodeTime(int32_t hour, int32_t minute, int32_t second, int32_t msec);
void DecodeDate(double date, IntVar year, IntVar month, IntVar day);
void DecodeTime(double date, IntVar hour, IntVar minute, IntVar second, IntVar msec);
double MSecsToDateTime(int32_t msecs);

double DateOf(double date);
double TimeOf(double date);
int32_t YearOf(double date);
int32_t MonthOf(double date);
int32_t DayOf(double date);
int32_t HourOf(double date);
int32_t MinuteOf(double date);
int32_t SecondOf(double date);
int32_t MilliSecondOf(double date);
int32_t WeekOf(double date);
int32_t WeekOfMonth(double date);
int32_t DayOfYear(double date);
int32_t DayOfWeek(double date);

double IncMonth(double date, int32_t n);
double IncYear(double date, int32_t n);
double IncWeek(double date, int32_t n);
double IncDay(double date, int32_t n);
double IncHour(double date, int32_t n);
double IncMinute(double date, int32_t n);
double IncSecond(double date, int32_t n);
double IncMilliSecond(double date, int32_t n);
double RecodeYear(double date, int32_t value);
double RecodeMonth(double date, int32_t value);
double RecodeDay(double date, int32_t value);
double RecodeHour(double date, int32_t value);
double RecodeMinute(double date, int32_t value);
double RecodeSecond(double date, int32_t value);
double RecodeMilliSecond(double date, int32_t value);
void ReplaceDate(Var<double> target, double source);
void ReplaceTime(Var<double> target, double source);

bool IsLeapYear(int32_t year);
int32_t DaysInYear(int32_t year);
int32_t WeeksInYear(int32_t year);
int32_t DaysInMonth(int32_t year, int32_t month);
bool IsSameDay(double date, double other);
bool IsValidDate(int32_t year, int32_t month, int32_t day);
bool IsValidTime(int32_t hour, int32_t minute, int32_t second, int32_t msec);
bool IsValidDateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                     int32_t msec);

double DaySpan(double date, double other);
double YearSpan(double date, double other);
double MonthSpan(double date, double other);
double WeekSpan(double date, double other);
double HourSpan(double date, double other);
double MinuteSpan(double date, double other);
double SecondSpan(double date, double other);
double MilliSecondSpan(double date, double other);
int32_t YearsBetween(double date, double other);
int32_t MonthsBetween(double date, double other);
int32_t WeeksBetween(double date, double other);
int32_t DaysBetween(double date, double other);
double HoursBetween(double date, double other);
double MinutesBetween(double date, double other);
double SecondsBetween(double date, double other);
double MilliSecondsBetween(double date, double other);

// ---- datetime_text.cpp -----------------------------------------------------------

std::string FormatDateTime(std::string_view format, double date);
std::string DateTimeToStrFmt(double date, std::string_view format);
void DateTimeToString(Var<String> text, std::string_view format, double date);
std::string DateToStr(double date);
std::string TimeToStr(double date);
std::string DateTimeToStr(double date);
double StrToDate(std::string_view text);
double StrToTime(std::string_view text);
double StrToDateTime(std::string_view text);
double StrToDateDef(std::string_view text, double def);
double StrToTimeDef(std::string_view text, double def);
double StrToDateTimeDef(std::string_view text, double def);
bool TryStrToDate(std::string_view text, Var<double> value);
bool TryStrToTime(std::string_view text, Var<double> value);
bool TryStrToDateTime(std::string_view text, Var<double> value);

// The parsers without the error, for the Def and Try forms and Variants.
bool parseDate(std::string_view text, double& value);
bool parseTime(std::string_view text, double& value);
bool parseDateTime(std::string_view text, double& value);

}  // namespace kx::rt
