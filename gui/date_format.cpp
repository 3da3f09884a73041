// Date-time pictures as Qt display formats, and TDateTime values as
// QDateTime.  The values are wall-clock times: they are kept in UTC so that
// no daylight-saving gap moves them.
#include "gui/date_format.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "runtime/datetimefuncs.h"
#include "runtime/regional.h"

namespace kx::gui {
namespace {

using rt::date::pictureStartsWith;
char upper(char c) { return rt::date::pictureUpper(c); }

// The Qt format being written: fields as they are, text shown as it is
// gathered and quoted in one piece (Qt reads '' inside quotes as a quote).
struct Output {
  QString format;
  QString text;
  void field(const QString& f) {
    flush();
    format += f;
  }
  void flush() {
    if (text.isEmpty()) return;
    format += '\'' + text.replace("'", "''") + '\'';
    text.clear();
  }
};

void literal(Output& out, std::string_view text) { out.text += QString::fromUtf8(text.data(), qsizetype(text.size())); }

void convert(Output& out, std::string_view f, int depth) {
  const rt::Regional& r = rt::regional();
  if (depth > 2) return;  // the regional formats may not name each other in a loop
  char last = 0;          // the last letter, to tell minutes (after h) from months
  for (size_t i = 0; i < f.size();) {
    const char c = f[i];
    const char u = upper(c);
    if (c == '"' || c == '\'') {
      size_t end = f.find(c, i + 1);
      if (end == f.npos) end = f.size();
      literal(out, f.substr(i + 1, end - i - 1));
      i = end < f.size() ? end + 1 : end;
      continue;
    }
    if (c == '/' || c == ':') {
      literal(out, c == '/' ? r.DateSeparator : r.TimeSeparator);
      ++i;
      continue;
    }
    if (u == 'A') {
      // Qt shows its own AM/PM texts, in the letters' case.
      size_t n = pictureStartsWith(f, i, "AM/PM") ? 5 : pictureStartsWith(f, i, "AMPM") ? 4 : pictureStartsWith(f, i, "A/P") ? 3 : 0;
      if (n) {
        out.field(c == 'a' ? "ap" : "AP");
        i += n;
      } else {
        literal(out, f.substr(i, 1));
        ++i;
      }
      continue;
    }
    if (u < 'A' || u > 'Z') {
      literal(out, f.substr(i, 1));
      ++i;
      continue;
    }
    size_t n = 1;
    while (i + n < f.size() && upper(f[i + n]) == u) ++n;
    char token = u == 'M' && n <= 2 && last == 'H' ? 'N' : u;
    switch (token) {
      case 'Y': out.field(n <= 2 ? "yy" : "yyyy"); break;
      case 'M': out.field(QString(int(std::min<size_t>(n, 4)), 'M')); break;
      case 'D':
        if (n <= 4) out.field(QString(int(n), 'd'));
        else convert(out, n == 5 ? r.ShortDateFormat : r.LongDateFormat, depth + 1);
        break;
      case 'H': out.field(n >= 2 ? "hh" : "h"); break;
      case 'N': out.field(n >= 2 ? "mm" : "m"); break;
      case 'S': out.field(n >= 2 ? "ss" : "s"); break;
      case 'Z': out.field(n >= 3 ? "zzz" : "z"); break;
      case 'T': convert(out, n == 1 ? r.ShortTimeFormat : r.LongTimeFormat, depth + 1); break;
      case 'C':
        convert(out, r.ShortDateFormat, depth + 1);
        literal(out, " ");
        convert(out, r.LongTimeFormat, depth + 1);
        break;
      default: literal(out, f.substr(i, n)); break;
    }
    last = token;
    i += n;
  }
}

const QDate kEpoch(1899, 12, 30);
const QDateTime kFirst(QDate(100, 1, 1), QTime(0, 0), Qt::UTC);
const QDateTime kLast(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC);

}  // namespace

QString qtDateFormat(std::string_view picture) {
  Output out;
  convert(out, picture, 0);
  out.flush();
  return out.format;
}

QDateTime qtDateTime(double value) {
  double first = scriptDateTime(kFirst), last = scriptDateTime(kLast);
  if (!(value >= first)) value = first;  // NaN too
  if (value > last) value = last;
  rt::date::Stamp s = rt::date::stampOf(value);
  return QDateTime(kEpoch.addDays(s.days), QTime::fromMSecsSinceStartOfDay(s.msOfDay), Qt::UTC);
}

double scriptDateTime(const QDateTime& value) {
  QDateTime utc = value.timeSpec() == Qt::UTC ? value : QDateTime(value.date(), value.time(), Qt::UTC);
  int64_t days = kEpoch.daysTo(utc.date());
  return rt::date::compose(days, utc.time().msecsSinceStartOfDay() / double(rt::date::kMSecsPerDay));
}

}  // namespace kx::gui
