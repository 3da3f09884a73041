// Simple, locale-independent number and date texts (see value_text.h).
#include "runtime/value_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "vm/errors.h"

namespace kx::runtime {
namespace {

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool parseInt(std::string_view text, int32_t& out) {
  std::string_view s = text;
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.starts_with("0x") || s.starts_with("0X")) {
    base = 16;
    s.remove_prefix(2);
  } else if (!s.empty() && (s.front() == '$' || s.front() == 'x' || s.front() == 'X')) {
    base = 16;
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  if (base == 16) {
    if (v > 0xFFFFFFFFull) return false;
    uint32_t bits = uint32_t(v);
    out = negative ? int32_t(0u - bits) : int32_t(bits);
    return true;
  }
  if (v > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return false;
  out = negative ? int32_t(0 - int64_t(v)) : int32_t(v);
  return true;
}

bool parseFloat(std::string_view text, double& out) {
  std::string_view s = trimBlanks(text);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::general);
  return ec == std::errc() && end == s.data() + s.size() && std::isfinite(out);
}

[[noreturn]] void notValid(std::string_view text, const char* what) {
  throw EConvertError("'" + std::string(text) + "' is not a valid " + what);
}

// Days from 1899-12-30 to a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468 + 25569;  // 25569: 1899-12-30 to 1970-01-01
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468 - 25569;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

}  // namespace

std::string floatToText(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15G", v);
  std::string s = buf;
  // "1E+20" -> "1E20", "1E-05" -> "1E-5"
  if (size_t e = s.find('E'); e != s.npos) {
    std::string mantissa = s.substr(0, e);
    size_t i = e + 1;
    std::string sign;
    if (s[i] == '+' || s[i] == '-') sign = s[i] == '-' ? "-" : "", ++i;
    while (i + 1 < s.size() && s[i] == '0') ++i;
    s = mantissa + "E" + sign + s.substr(i);
  }
  return s;
}

std::string dateTimeToText(double v) {
  if (!std::isfinite(v) || std::fabs(v) > 2958466.0) return floatToText(v);
  double day = std::floor(v);
  int64_t ms = std::llround((v - day) * 86400000.0);
  int64_t days = int64_t(day);
  if (ms >= 86400000) ++days, ms -= 86400000;
  int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  char buf[64];
  int64_t secs = ms / 1000;
  if (secs == 0)
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", (long long)y, m, d);
  else
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld", (long long)y, m, d,
                  (long long)(secs / 3600), (long long)(secs / 60 % 60), (long long)(secs % 60));
  return buf;
}

int32_t textToInt(std::string_view text) {
  int32_t v;
  if (!parseInt(text, v)) notValid(text, "integer value");
  return v;
}

bool textToBool(std::string_view text) {
  double d;
  if (parseFloat(text, d)) return d != 0.0;
  std::string_view s = trimBlanks(text);
  auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
  };
  if (same(s, "true")) return true;
  if (same(s, "false")) return false;
  notValid(text, "boolean value");
}

double textToFloat(std::string_view text) {
  double d;
  if (!parseFloat(text, d)) notValid(text, "floating point value");
  return d;
}

double textToDateTime(std::string_view text) {
  // yyyy-mm-dd, optionally followed by hh:nn[:ss]
  std::string_view s = trimBlanks(text);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, used = 0;
  std::string buf(s);
  int n = std::sscanf(buf.c_str(), "%4d-%2d-%2d%n %2d:%2d%n:%2d%n", &y, &mo, &d, &used, &h, &mi, &used, &sec, &used);
  bool ok = (n == 3 || n == 5 || n == 6) && size_t(used) == buf.size() && mo >= 1 && mo <= 12 && d >= 1 &&
            d <= 31 && h < 24 && mi < 60 && sec < 60 && h >= 0 && mi >= 0 && sec >= 0 && y >= 1;
  if (ok) {
    int64_t y2;
    unsigned m2, d2;
    int64_t days = daysFromCivil(y, unsigned(mo), unsigned(d));
    civilFromDays(days, y2, m2, d2);
    ok = m2 == unsigned(mo) && d2 == unsigned(d);
    if (ok) return double(days) + (h * 3600 + mi * 60 + sec) / 86400.0;
  }
  notValid(text, "date and time");
}

}  // namespace kx::runtime
