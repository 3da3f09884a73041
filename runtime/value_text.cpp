// Simple, locale-independent number and date texts (see value_text.h).
#include "runtime/value_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "runtime/datetimefuncs.h"
#include "vm/errors.h"

namespace kx::runtime {
namespace {

// Only spaces and tabs count as blanks; an all-blank text comes back as the empty view.
std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Only leading spaces are skipped here, so a tab or any trailing blank makes the text fail.
bool parseInt(std::string_view text, int32_t& out) {
  std::string_view s = text;
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  // The sign comes before the hex prefix, so "-$10" reads as -16 and "$-10" fails.
  if (s.starts_with("0x") || s.starts_with("0X")) {
    base = 16;
    s.remove_prefix(2);
  } else if (!s.empty() && (s.front() == '$' || s.front() == 'x' || s.front() == 'X')) {
    base = 16;
    s.remove_prefix(1);
  }
  // A sign or prefix with no digits after it, such as "-" or "$", is not a number.
  if (s.empty()) return false;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  // Every remaining character must be a digit of the base.
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  if (base == 16) {
    if (v > 0xFFFFFFFFull) return false;
    uint32_t bits = uint32_t(v);
    // Hex keeps all 32 bits and wraps: "$FFFFFFFF" gives -1 and "-$1" gives -1 too, by negating in
    // unsigned arithmetic.
    out = negative ? int32_t(0u - bits) : int32_t(bits);
    return true;
  }
  // The negative bound is one larger, so "-2147483648" parses; the int64 subtraction below keeps
  // that case from overflowing.
  if (v > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return false;
  out = negative ? int32_t(0 - int64_t(v)) : int32_t(v);
  return true;
}

bool parseFloat(std::string_view text, double& out) {
  std::string_view s = trimBlanks(text);
  // from_chars takes a minus sign but not a plus, so the plus is dropped here.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::general);
  // Overflow sets an error code, and an "inf" or "nan" text is refused by the isfinite test.
  return ec == std::errc() && end == s.data() + s.size() && std::isfinite(out);
}

[[noreturn]] void notValid(std::string_view text, const char* what) {
  throw EConvertError("'" + std::string(text) + "' is not a valid " + what);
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
    // The comma operator both sets the sign (empty for '+') and steps past it.
    if (s[i] == '+' || s[i] == '-') sign = s[i] == '-' ? "-" : "", ++i;
    while (i + 1 < s.size() && s[i] == '0') ++i;
    s = mantissa + "E" + sign + s.substr(i);
  }
  return s;
}

// The date library's DateTimeToStr: the short date, then the long time
// unless it is midnight, under the regional settings.  Values no calendar
// holds show as numbers.
std::string dateTimeToText(double v) {
  if (!std::isfinite(v) || std::fabs(v) > 2958466.0) return floatToText(v);
  return rt::DateTimeToStr(v);
}

int32_t textToInt(std::string_view text) {
  int32_t v;
  if (!parseInt(text, v)) notValid(text, "integer value");
  return v;
}

bool textToBool(std::string_view text) {
  double d;
  // Any number counts first, so "0.0" is false and " 2 " is true; only then are the words tried.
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
  // notValid never returns, so no value is needed after it.
  notValid(text, "boolean value");
}

double textToFloat(std::string_view text) {
  double d;
  if (!parseFloat(text, d)) notValid(text, "floating point value");
  return d;
}

double textToDateTime(std::string_view text) { return rt::StrToDateTime(text); }

}  // namespace kx::runtime
