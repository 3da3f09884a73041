// Date and time texts: the picture formats and the parsers, both under the
// regional settings (runtime/regional.h holds the formats already
// translated from ICU's patterns into picture letters).
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "runtime/datetimefuncs.h"
#include "runtime/exports.h"
#include "runtime/regional.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kx::rt {

using namespace date;

namespace {

char upper(char c) { return pictureUpper(c); }
bool startsNoCase(std::string_view s, size_t at, std::string_view word) { return pictureStartsWith(s, at, word); }

void number(std::string& out, int64_t v, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lld", digits, static_cast<long long>(v));
  out += buf;
}

// Whether the format holds an am/pm marker (outside quotes), before or
// after the hours, which switches them to the 12-hour clock.
bool twelveHour(std::string_view f) {
  char quote = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (upper(c) == 'A' && (startsNoCase(f, i, "AM/PM") || startsNoCase(f, i, "A/P") || startsNoCase(f, i, "AMPM"))) {
      return true;
    }
  }
  return false;
}

size_t runOf(std::string_view f, size_t i) {
  const char c = upper(f[i]);
  size_t n = 1;
  while (i + n < f.size() && upper(f[i + n]) == c) ++n;
  return n;
}

void format(std::string& out, std::string_view f, const Parts& p, int depth) {
  const Regional& r = regional();
  if (depth > 2) return;  // the regional formats may not name each other in a loop
  char last = 0;          // the last letter, to tell minutes (after h) from months
  for (size_t i = 0; i < f.size();) {
    const char c = f[i];
    const char u = upper(c);
    if (u == '"' || u == '\'') {
      size_t end = f.find(c, i + 1);
      if (end == f.npos) end = f.size();
      out.append(f.substr(i + 1, end - i - 1));
      i = end < f.size() ? end + 1 : end;
      continue;
    }
    if (u == '/') {
      out += r.DateSeparator;
      ++i;
      continue;
    }
    if (u == ':') {
      out += r.TimeSeparator;
      ++i;
      continue;
    }
    if (u == 'A') {
      if (startsNoCase(f, i, "AM/PM")) {
        out.append(f.substr(p.hour >= 12 ? i + 3 : i, 2));
        i += 5;
      } else if (startsNoCase(f, i, "A/P")) {
        out += f[p.hour >= 12 ? i + 2 : i];
        i += 3;
      } else if (startsNoCase(f, i, "AMPM")) {
        out += p.hour >= 12 ? r.TimePMString : r.TimeAMString;
        i += 4;
      } else {
        out += c;
        ++i;
      }
      continue;
    }
    if (u < 'A' || u > 'Z') {
      out += c;
      ++i;
      continue;
    }
    const size_t n = runOf(f, i);
    // m and mm right after an hour are minutes; mmm and mmmm stay month names.
    char token = u == 'M' && n <= 2 && last == 'H' ? 'N' : u;
    switch (token) {
      case 'Y': number(out, n <= 2 ? p.year % 100 : p.year, n <= 2 ? 2 : 4); break;
      case 'M':
        if (n <= 2) number(out, p.month, int(n));
        else out += n == 3 ? r.ShortMonthNames[p.month - 1] : r.LongMonthNames[p.month - 1];
        break;
      case 'D':
        if (n <= 2) number(out, p.day, int(n));
        else if (n == 3) out += r.ShortDayNames[p.dayOfWeek % 7];
        else if (n == 4) out += r.LongDayNames[p.dayOfWeek % 7];
        else format(out, n == 5 ? r.ShortDateFormat : r.LongDateFormat, p, depth + 1);
        break;
      case 'H': {
        int32_t h = p.hour;
        if (twelveHour(f)) h = h % 12 == 0 ? 12 : h % 12;
        number(out, h, n >= 2 ? 2 : 1);
        break;
      }
      case 'N': number(out, p.minute, n >= 2 ? 2 : 1); break;
      case 'S': number(out, p.second, n >= 2 ? 2 : 1); break;
      case 'Z': number(out, p.msec, n >= 3 ? 3 : int(n)); break;
      case 'T': format(out, n == 1 ? r.ShortTimeFormat : r.LongTimeFormat, p, depth + 1); break;
      case 'C':
        format(out, r.ShortDateFormat, p, depth + 1);
        if (p.hour || p.minute || p.second || p.msec) {
          out += ' ';
          format(out, r.LongTimeFormat, p, depth + 1);
        }
        break;
      default: out.append(f.substr(i, n)); break;
    }
    last = token;
    i += n;
  }
}

// ---- Parsing ------------------------------------------------------------------------

struct Scanner {
  std::string_view s;
  size_t at = 0;
  void blanks() {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t')) ++at;
  }
  bool end() const { return at >= s.size(); }
  bool word(std::string_view w) {
    if (w.empty() || !startsNoCase(s, at, w)) return false;
    at += w.size();
    return true;
  }
  // A run of decimal digits; digits tells how many there were.
  bool number(int64_t& v, int& digits) {
    v = 0;
    digits = 0;
    while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at])) && digits < 9) {
      v = v * 10 + (s[at] - '0');
      ++at;
      ++digits;
    }
    return digits > 0;
  }
};

// Day, month and year in the order their letters first appear in the short
// date format: 0 d-m-y, 1 m-d-y, 2 y-m-d (and the rarer orders by position).
std::array<int, 3> dateOrder() {
  const std::string& f = regional().ShortDateFormat;
  size_t d = f.find_first_of("dD"), m = f.find_first_of("mM"), y = f.find_first_of("yY");
  std::array<std::pair<size_t, int>, 3> at{{{d, 0}, {m, 1}, {y, 2}}};
  std::sort(at.begin(), at.end());
  return {at[0].second, at[1].second, at[2].second};
}

int32_t currentYear() {
  Parts p = decode(Now());
  return p.year;
}

// ---- Month and day names ------------------------------------------------------------

// Whether a letter (of any script) begins at byte i of s.
bool letterAt(std::string_view s, size_t i) {
  if (i >= s.size()) return false;
  const auto u = static_cast<unsigned char>(s[i]);
  if (u < 0x80) return std::isalpha(u) != 0;
  int32_t at = int32_t(i);
  UChar32 c;
  U8_NEXT(s.data(), at, int32_t(s.size()), c);
  return c >= 0 && u_isalpha(c);
}

// The names a text may give: the regional long and short names, the short
// ones also without the closing point that some languages give them
// ("Jan." is also "Jan"), in upper case under the locale, longest first.
template <size_t N>
std::vector<std::pair<std::string, int>> namesOf(const std::array<std::string, N>& longNames,
                                                 const std::array<std::string, N>& shortNames) {
  std::vector<std::pair<std::string, int>> out;
  for (size_t i = 0; i < N; ++i) {
    for (const std::string* n : {&longNames[i], &shortNames[i]}) {
      if (n->empty()) continue;
      out.emplace_back(upperLocale(*n), int(i));
      if (n->size() > 1 && n->back() == '.') out.emplace_back(upperLocale(n->substr(0, n->size() - 1)), int(i));
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  return out;
}

// A name at the scanner's position, compared without regard to case; it
// must not run on into further letters ("Marc" is no "Mar").  Names may
// hold blanks ("יום ראשון").  Gives the index in the name arrays.
template <size_t N>
bool scanName(Scanner& sc, const std::array<std::string, N>& longNames,
              const std::array<std::string, N>& shortNames, int& index) {
  if (!letterAt(sc.s, sc.at)) return false;
  for (const auto& [name, i] : namesOf(longNames, shortNames)) {
    if (sc.s.size() - sc.at < name.size()) continue;
    if (upperLocale(sc.s.substr(sc.at, name.size())) != name) continue;
    if (name.back() != '.' && letterAt(sc.s, sc.at + name.size())) continue;
    sc.at += name.size();
    index = i;
    return true;
  }
  return false;
}

// ---- Dates ----------------------------------------------------------------------------

// One part of a date: a number, or a month given by name.
struct DateField {
  int64_t value = 0;
  int digits = 0;
  bool named = false;
  size_t start = 0;       // where the separator before it began
  bool plainSep = true;   // that separator was plain (scanDateSeparator)
};

bool isBlank(const Scanner& sc) { return !sc.end() && (sc.s[sc.at] == ' ' || sc.s[sc.at] == '\t'); }

// The words the long date format puts between its parts ("de", "den",
// "г", "年"): its literal text apart from blanks and marks, in upper case.
std::vector<std::string> dateWords() {
  const std::string& f = regional().LongDateFormat;
  std::vector<std::string> out;
  std::string word;
  auto flush = [&] {
    if (!word.empty()) out.push_back(upperLocale(word));
    word.clear();
  };
  auto isMark = [](char c) { return c == ' ' || c == ',' || c == '.' || c == '-' || c == '/'; };
  for (size_t i = 0; i < f.size(); ++i) {
    const char c = f[i];
    if (c == '\'' || c == '"') {
      size_t end = f.find(c, i + 1);
      if (end == f.npos) end = f.size();
      for (size_t j = i + 1; j < end; ++j)
        if (isMark(f[j])) flush();
        else word += f[j];
      flush();
      i = end;
    } else if (isMark(c) || std::isalpha(static_cast<unsigned char>(c))) {
      flush();  // picture letters and marks end a word
    } else {
      word += c;
    }
  }
  flush();
  return out;
}

// One of those words at the scanner's position.  A word of one character
// may touch what follows ("年3", "במרץ"); a longer one must end there.
bool scanDateWord(Scanner& sc, const std::vector<std::string>& words) {
  for (const std::string& w : words) {
    if (sc.s.size() - sc.at < w.size() || upperLocale(sc.s.substr(sc.at, w.size())) != w) continue;
    const auto lead = static_cast<unsigned char>(w[0]);
    const size_t first = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    const size_t end = sc.at + w.size();
    if (w.size() != first && letterAt(sc.s, end)) continue;
    sc.at = end;
    return true;
  }
  return false;
}

// Between the parts of a date: blanks, the date separator, a comma, a
// point, a hyphen and words of the long date format.  plain tells whether
// it began with the date separator or such a word and held no other mark
// ("7.3.", "2004. 03. 07.", "2004年3月"), the only forms a date of numbers
// accepts.
bool scanDateSeparator(Scanner& sc, bool& plain, const std::vector<std::string>& words) {
  const std::string& sep = regional().DateSeparator;
  const size_t from = sc.at;
  plain = true;
  bool separator = false;
  for (int tokens = 0; tokens < 6; ++tokens) {
    if (!separator && sc.word(sep)) {
      separator = true;
    } else if (scanDateWord(sc, words)) {
    } else if (isBlank(sc)) {
      if (sc.at == from) plain = false;
      sc.blanks();
    } else if (sc.word(",") || sc.word(".") || sc.word("-")) {
      plain = false;
    } else {
      break;
    }
  }
  return sc.at > from;
}

bool scanDate(Scanner& sc, double& value) {
  const Regional& r = regional();
  sc.blanks();
  const std::vector<std::string> words = dateWords();
  // A leading day name ("Sunday, 7 March 2004") only repeats what the date
  // says; a word that also names a month ("mar" in Spanish) is the month.
  Scanner probe = sc;
  int name;
  if (!scanName(probe, r.LongMonthNames, r.ShortMonthNames, name) &&
      scanName(sc, r.LongDayNames, r.ShortDayNames, name)) {
    bool plain;
    scanDateSeparator(sc, plain, words);
  }
  DateField f[3];
  int count = 0;
  while (count < 3) {
    DateField x;
    x.start = sc.at;
    if (count > 0 && !scanDateSeparator(sc, x.plainSep, words)) break;
    int month;
    if (sc.number(x.value, x.digits)) {
      // Hours and minutes after a short date are the time, not the year
      // (unless the time separator is the date separator, as in "7.3.2004").
      const bool timeMayFollow = !x.plainSep || r.TimeSeparator != r.DateSeparator;
      if (count > 0 && timeMayFollow && sc.word(r.TimeSeparator)) {
        sc.at = x.start;
        break;
      }
    } else if (scanName(sc, r.LongMonthNames, r.ShortMonthNames, month)) {
      x.value = month + 1;
      x.named = true;
    } else {
      if (count == 0) return false;
      sc.at = x.start;
      break;
    }
    f[count++] = x;
  }
  int names = 0;
  for (int k = 0; k < count; ++k) names += f[k].named;
  if (names > 1) return false;
  if (names == 0) {
    // A date of numbers takes only the date separator between its parts.
    for (int k = 1; k < count; ++k)
      if (!f[k].plainSep) {
        sc.at = f[k].start;
        count = k;
        break;
      }
  }
  if (count < 2) return false;
  // Some short formats close with the separator ("2004. 03. 07.").
  const std::string& shortFormat = r.ShortDateFormat;
  if (!shortFormat.empty() && shortFormat.back() == '/') sc.word(r.DateSeparator);
  // Long formats may close with words and a day name ("2004 г.",
  // "7 Mart 2004 Pazar", "7日日曜日"); marks and blanks alone stay unread.
  const size_t close = sc.at;
  bool closed = false;
  for (int tokens = 0; tokens < 8; ++tokens) {
    if (scanName(sc, r.LongDayNames, r.ShortDayNames, name) || scanDateWord(sc, words)) {
      closed = true;
    } else if (isBlank(sc)) {
      sc.blanks();
    } else if (!(sc.word(",") || sc.word(".") || sc.word("-"))) {
      break;
    }
  }
  if (!closed) sc.at = close;

  const std::array<int, 3> order = dateOrder();
  int64_t part[3] = {0, 0, -1};  // day, month, year
  int yearDigits = 4;
  if (names == 1) {
    // The month is the name; the numbers are the day and the year in the
    // order of the short date format, unless only one of them can be a year.
    const DateField* num[2] = {nullptr, nullptr};
    int n = 0;
    for (int k = 0; k < count; ++k)
      if (f[k].named) part[1] = f[k].value;
      else num[n++] = &f[k];
    if (n == 1) {
      part[0] = num[0]->value;
    } else {
      bool yearFirst = false;
      for (int o : order) {
        if (o == 0) break;
        if (o == 2) yearFirst = true;
      }
      if (num[0]->digits > 2 && num[1]->digits <= 2) yearFirst = true;
      if (num[1]->digits > 2 && num[0]->digits <= 2) yearFirst = false;
      const DateField* y = num[yearFirst ? 0 : 1];
      part[0] = num[yearFirst ? 1 : 0]->value;
      part[2] = y->value;
      yearDigits = y->digits;
    }
  } else if (count == 3) {
    for (int k = 0; k < 3; ++k) {
      part[order[k]] = f[k].value;
      if (order[k] == 2) yearDigits = f[k].digits;
    }
  } else {
    int k = 0;
    for (int o : order)
      if (o != 2) part[o] = f[k++].value;
  }
  if (part[2] < 0) {
    part[2] = currentYear();
  } else if (yearDigits <= 2) {
    const int32_t base = currentYear() - 50;
    part[2] += base / 100 * 100;
    if (part[2] < base) part[2] += 100;
  }
  if (!validDate(part[2], part[1], part[0])) return false;
  value = double(daysFromCivil(part[2], int32_t(part[1]), int32_t(part[0])));
  return true;
}

// The AM or PM marker: 0 for AM, 12 for PM, -1 when there is none.
int64_t scanMeridiem(Scanner& sc) {
  const Regional& r = regional();
  if (sc.word(r.TimeAMString) || sc.word("AM")) return 0;
  if (sc.word(r.TimePMString) || sc.word("PM")) return 12;
  return -1;
}

// Hours and minutes, perhaps seconds and milliseconds; the AM or PM marker
// may follow the time or, as some regional formats put it, come first.
bool scanTime(Scanner& sc, double& value) {
  const Regional& r = regional();
  sc.blanks();
  int64_t base = scanMeridiem(sc);
  sc.blanks();
  int64_t h, n, s = 0, ms = 0;
  int digits;
  if (!sc.number(h, digits) || !sc.word(r.TimeSeparator) || !sc.number(n, digits)) return false;
  if (sc.word(r.TimeSeparator)) {
    if (!sc.number(s, digits)) return false;
    if (sc.word(r.DecimalSeparator) && !sc.number(ms, digits)) return false;
  }
  if (base < 0) {
    sc.blanks();
    base = scanMeridiem(sc);
  }
  if (base >= 0) {
    if (h == 0 || h > 12) return false;
    h = h % 12 + base;
  }
  if (!validTime(h, n, s, ms)) return false;
  value = double(((h * 60 + n) * 60 + s) * 1000 + ms) / double(kMSecsPerDay);
  return true;
}

bool finished(Scanner& sc) {
  sc.blanks();
  return sc.end();
}

}  // namespace

bool parseDate(std::string_view text, double& value) {
  Scanner sc{text};
  double d;
  if (!scanDate(sc, d) || !finished(sc)) return false;
  value = d;
  return true;
}

bool parseTime(std::string_view text, double& value) {
  Scanner sc{text};
  double t;
  if (!scanTime(sc, t) || !finished(sc)) return false;
  value = t;
  return true;
}

bool parseDateTime(std::string_view text, double& value) {
  Scanner sc{text};
  double d, t = 0;
  if (!scanDate(sc, d)) return false;
  if (!finished(sc) && (!scanTime(sc, t) || !finished(sc))) return false;
  value = compose(int64_t(d), t);
  return true;
}

std::string FormatDateTime(std::string_view format, double date) {
  const Parts p = decode(date);
  std::string out;
  ::kx::rt::format(out, format.empty() ? std::string_view("c") : format, p, 0);
  return out;
}
std::string DateTimeToStrFmt(double date, std::string_view format) { return FormatDateTime(format, date); }
void DateTimeToString(Var<String> text, std::string_view format, double date) {
  mem::check(text.address(), 4);
  text.set(std::string_view(FormatDateTime(format, date)));
}
std::string DateToStr(double date) { return FormatDateTime("ddddd", date); }
std::string TimeToStr(double date) { return FormatDateTime("tt", date); }
std::string DateTimeToStr(double date) { return FormatDateTime("c", date); }

double StrToDate(std::string_view text) {
  double v;
  if (!parseDate(text, v)) throw EConvertError("'" + std::string(text) + "' is not a valid date");
  return v;
}
double StrToTime(std::string_view text) {
  double v;
  if (!parseTime(text, v)) throw EConvertError("'" + std::string(text) + "' is not a valid time");
  return v;
}
double StrToDateTime(std::string_view text) {
  double v;
  if (!parseDateTime(text, v)) throw EConvertError("'" + std::string(text) + "' is not a valid date and time");
  return v;
}
double StrToDateDef(std::string_view text, double def) {
  double v;
  return parseDate(text, v) ? v : def;
}
double StrToTimeDef(std::string_view text, double def) {
  double v;
  return parseTime(text, v) ? v : def;
}
double StrToDateTimeDef(std::string_view text, double def) {
  double v;
  return parseDateTime(text, v) ? v : def;
}
bool TryStrToDate(std::string_view text, Var<double> value) {
  double v;
  if (!parseDate(text, v)) return false;
  value.set(v);
  return true;
}
bool TryStrToTime(std::string_view text, Var<double> value) {
  double v;
  if (!parseTime(text, v)) return false;
  value.set(v);
  return true;
}
bool TryStrToDateTime(std::string_view text, Var<double> value) {
  double v;
  if (!parseDateTime(text, v)) return false;
  value.set(v);
  return true;
}

char date::pictureUpper(char c) { return char(std::toupper(static_cast<unsigned char>(c))); }

bool date::pictureStartsWith(std::string_view s, size_t at, std::string_view word) {
  if (s.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (pictureUpper(s[at + i]) != pictureUpper(word[i])) return false;
  return true;
}

}  // namespace kx::rt

namespace kx::runtime {

void registerDateTextExports() {
  using namespace kx::rt;
  KX_EXPORT(DateToStr); KX_EXPORT(TimeToStr); KX_EXPORT(DateTimeToStr); KX_EXPORT(FormatDateTime);
  KX_EXPORT(DateTimeToStrFmt); KX_EXPORT(DateTimeToString); KX_EXPORT(StrToDate); KX_EXPORT(StrToTime);
  KX_EXPORT(StrToDateTime); KX_EXPORT(StrToDateDef); KX_EXPORT(StrToTimeDef); KX_EXPORT(StrToDateTimeDef);
  KX_EXPORT(TryStrToDate); KX_EXPORT(TryStrToTime); KX_EXPORT(TryStrToDateTime);
}

}  // namespace kx::runtime
