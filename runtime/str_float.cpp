// Real numbers to text: decimal digits, the five FloatToStrF formats and
// picture formats.  Everything runs on std::to_chars, so the C library's
// locale never leaks in; separators come from the regional settings.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "runtime/str_common.h"
#include "runtime/strfuncs.h"

namespace kx::rt {

namespace detail {

namespace {

// Significant digits and decimal exponent (of the first digit) of a
// positive finite double, `sig` digits correctly rounded.
void scientificDigits(double a, int sig, std::string& digits, int32_t& exp10) {
  // 1100 bytes hold the 767-digit form plus point and exponent. to_chars with precision sig - 1
  // writes exactly sig significant digits.
  char buf[1100];
  auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, sig - 1);
  const char* p = buf;
  digits.clear();
  // Copies the mantissa digits, dropping the point, up to the 'e'.
  while (p < res.ptr && *p != 'e') {
    if (*p != '.') digits += *p;
    ++p;
  }
  int32_t e = 0;
  // from_chars rejects a leading '+', so it is skipped; a '-' is parsed as part of the number.
  // Example: "1.234e+05" gives digits "1234" and exp10 5.
  if (p < res.ptr) std::from_chars(p + (p[1] == '+' ? 2 : 1), res.ptr, e);
  exp10 = e;
}

}  // namespace

// The result reads as 0.d1d2... times 10^exponent, with trailing zeros stripped. precision caps
// the significant digits and decimals caps the digits after the point. Zero, negative zero and
// values rounding to zero come back with no digits and not negative.
Decimal toDecimal(double value, int32_t precision, int32_t decimals) {
  Decimal d;
  if (std::isnan(value)) {
    d.nan = true;
    return d;
  }
  d.negative = std::signbit(value);
  if (std::isinf(value)) {
    d.inf = true;
    return d;
  }
  if (value == 0.0) {
    d.negative = false;
    return d;
  }
  double a = std::fabs(value);
  precision = std::clamp(precision, 1, 18);
  std::string digits;
  int32_t e10 = 0;
  // Twenty digits: keep is at most 18, so the digit after the cut always exists.
  scientificDigits(a, 20, digits, e10);
  // Example: 0.0056 with decimals 2 has e10 -3, so keep is 0. Its first digit '5' then rounds up
  // through the all-nines branch to digits "1" and exponent -1, that is 0.01.
  int64_t keep = std::min<int64_t>(precision, int64_t(e10) + 1 + decimals);
  // A keep below zero means the first digit lies at least two places past the last one kept, so
  // the value rounds to zero.
  if (keep < 0) {
    d.negative = false;
    return d;
  }
  // Half away from zero needs the exact digit after the cut.  The 20-digit
  // form can only mislead when it reads 5000...: the exact value might be
  // 4999... below the half.
  if (digits[size_t(keep)] == '5' && digits.find_first_not_of('0', size_t(keep) + 1) == std::string::npos) {
    // 767 digits give the exact decimal expansion of any double, so the digit after the cut is no
    // longer an approximation. keep is recomputed because the 20-digit rounding may have moved
    // e10.
    scientificDigits(a, 767, digits, e10);
    keep = std::min<int64_t>(precision, int64_t(e10) + 1 + decimals);
    if (keep < 0) {
      d.negative = false;
      return d;
    }
  }
  // Half away from zero: a first dropped digit of 5 or more rounds the magnitude up.
  bool up = size_t(keep) < digits.size() && digits[size_t(keep)] >= '5';
  d.exponent = e10 + 1;
  d.digits = digits.substr(0, size_t(keep));
  if (up) {
    int64_t i = keep - 1;
    for (; i >= 0; --i) {
      if (d.digits[size_t(i)] == '9') {
        d.digits[size_t(i)] = '0';
      } else {
        ++d.digits[size_t(i)];
        break;
      }
    }
    if (i < 0) {  // all nines, or nothing kept: one more digit in front
      d.digits.insert(d.digits.begin(), '1');
      d.digits.pop_back();
      // With keep 0, the inserted '1' is popped again, so it is put back.
      if (d.digits.empty()) d.digits = "1";
      ++d.exponent;
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  // Nothing left after stripping zeros means the value rounded to zero.
  if (d.digits.empty()) {
    d.negative = false;
    d.exponent = 0;
  }
  return d;
}

namespace {

// Used as decimals so that only precision bounds the kept digits.
constexpr int32_t kNoLimit = 1 << 20;

std::string specialText(const Decimal& d) {
  if (d.nan) return "NAN";
  return d.negative ? "-INF" : "INF";
}

// Example: exponentText(5, 3, true) is "+005". The int64 negation keeps INT32_MIN from
// overflowing.
std::string exponentText(int32_t e, int32_t minDigits, bool forceSign) {
  std::string s = e < 0 ? "-" : (forceSign ? "+" : "");
  std::string n = std::to_string(e < 0 ? -int64_t(e) : int64_t(e));
  if (int32_t(n.size()) < minDigits) s.append(size_t(minDigits) - n.size(), '0');
  return s + n;
}

// Digit `i` (0 = first significant) of d, zero beyond the stored ones.
char digitAt(const Decimal& d, int64_t i) {
  return i >= 0 && i < int64_t(d.digits.size()) ? d.digits[size_t(i)] : '0';
}

// Scientific when there are more integer digits than precision or the value is below 0.0001. At
// precision 5, 1234567 gives "1.2346E6", 0.00012 gives "0.00012" and 0.000012 gives "1.2E-5".
std::string generalText(const Decimal& d, int32_t precision, int32_t expDigits, const Regional& rs) {
  if (d.zero()) return "0";
  std::string out = d.negative ? "-" : "";
  if (d.exponent > precision || d.exponent < -3) {
    out += d.digits[0];
    if (d.digits.size() > 1) out += rs.DecimalSeparator + d.digits.substr(1);
    out += "E" + exponentText(d.exponent - 1, expDigits, false);
    return out;
  }
  if (d.exponent <= 0) {
    out += "0" + rs.DecimalSeparator + std::string(size_t(-d.exponent), '0') + d.digits;
    return out;
  }
  // digitAt pads with zeros, so digits "12" at exponent 4 print as 1200.
  for (int32_t i = 0; i < d.exponent; ++i) out += digitAt(d, i);
  if (int32_t(d.digits.size()) > d.exponent) out += rs.DecimalSeparator + d.digits.substr(size_t(d.exponent));
  return out;
}

// A separator follows each digit whose count of digits to its right is a nonzero multiple of 3:
// "1234567" with "," becomes "1,234,567".
std::string groupThousands(const std::string& intPart, const std::string& sep) {
  if (sep.empty() || intPart.size() <= 3) return intPart;
  std::string out;
  size_t n = intPart.size();
  for (size_t i = 0; i < n; ++i) {
    out += intPart[i];
    size_t left = n - 1 - i;
    if (left > 0 && left % 3 == 0) out += sep;
  }
  return out;
}

// Fixed text without sign: integer part, then `decimals` digits.
std::string fixedDigits(const Decimal& d, int32_t decimals, bool thousands, const Regional& rs) {
  std::string intPart;
  for (int32_t i = 0; i < d.exponent; ++i) intPart += digitAt(d, i);
  // A value below 1 has exponent 0 or less and gets the integer part "0".
  if (intPart.empty()) intPart = "0";
  if (thousands) intPart = groupThousands(intPart, rs.ThousandSeparator);
  if (decimals <= 0) return intPart;
  std::string out = intPart + rs.DecimalSeparator;
  // Fraction digits are indexed from exponent, and digitAt gives '0' for negative indices: 0.05
  // (digits "5", exponent -1) with 2 decimals reads "0.05".
  for (int32_t i = 0; i < decimals; ++i) out += digitAt(d, int64_t(d.exponent) + i);
  return out;
}

// In a layout, S is the currency string, N the number, and any other character is copied. A format
// index out of range falls back to "SN" for positive and "-SN" for negative.
std::string currencyText(const std::string& number, bool negative, const Regional& rs) {
  static const char* const kPositive[4] = {"SN", "NS", "S N", "N S"};
  static const char* const kNegative[16] = {"(SN)", "-SN",  "S-N",  "SN-",  "(NS)",  "-NS",   "N-S",   "NS-",
                                            "-N S", "-S N", "N S-", "S N-", "S -N", "N- S", "(S N)", "(N S)"};
  const char* layout;
  if (negative) {
    int32_t f = rs.NegCurrFormat;
    layout = kNegative[f >= 0 && f < 16 ? f : 1];
  } else {
    int32_t f = rs.CurrencyFormat;
    layout = kPositive[f >= 0 && f < 4 ? f : 0];
  }
  std::string out;
  for (const char* p = layout; *p; ++p) {
    if (*p == 'S') {
      out += rs.CurrencyString;
    } else if (*p == 'N') {
      out += number;
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace

std::string formatFloat(double value, int32_t format, int32_t precision, int32_t digits, const Regional& rs) {
  precision = std::clamp(precision, 1, 18);
  switch (format) {
    // The mantissa always shows precision digits, zero-padded, and the exponent gets a forced sign
    // and 0 to 4 digits: 1234.5 at precision 3 with digits 2 gives "1.23E+03".
    case ffExponent: {
      Decimal d = toDecimal(value, precision, kNoLimit);
      if (d.nan || d.inf) return specialText(d);
      std::string out = d.negative ? "-" : "";
      out += digitAt(d, 0);
      if (precision > 1) {
        out += rs.DecimalSeparator;
        for (int32_t i = 1; i < precision; ++i) out += digitAt(d, i);
      }
      out += "E" + exponentText(d.zero() ? 0 : d.exponent - 1, std::clamp(digits, 0, 4), true);
      return out;
    }
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      digits = std::clamp(digits, 0, 18);
      Decimal d = toDecimal(value, precision, digits);
      if (d.nan || d.inf) return specialText(d);
      // An exponent above precision means more integer digits than the precision allows.
      if (d.exponent > precision) {
        // Too many digits before the point: general format, without the
        // noise digits a double has beyond 15.
        int32_t shown = std::min(precision, 15);
        return generalText(toDecimal(value, shown, kNoLimit), shown, 0, rs);
      }
      // Number and currency group thousands; fixed does not. Currency places its sign through the
      // layout rather than a leading minus.
      std::string number = fixedDigits(d, digits, format != ffFixed, rs);
      if (format == ffCurrency) return currencyText(number, d.negative, rs);
      return d.negative ? "-" + number : number;
    }
    // Any other format value, ffGeneral included.
    default: {
      Decimal d = toDecimal(value, precision, kNoLimit);
      if (d.nan || d.inf) return specialText(d);
      return generalText(d, precision, std::clamp(digits, 0, 4), rs);
    }
  }
}

}  // namespace detail

std::string FloatToStr(double value) { return detail::formatFloat(value, ffGeneral, 15, 0, regional()); }

std::string FloatToStrF(double value, int32_t format, int32_t precision, int32_t digits) {
  return detail::formatFloat(value, format, precision, digits, regional());
}

// ---- Picture formats ------------------------------------------------------

namespace {

using detail::Decimal;

// The layout of one section of a picture.
struct Picture {
  std::string_view text;
  int32_t intCount = 0;        // digit placeholders before the point
  int32_t fracCount = 0;       // digit placeholders after it
  int32_t firstIntZero = -1;   // index of the first '0' before the point
  int32_t lastFracZero = -1;   // index of the last '0' after it
  // Set by any ',' before the point; commas after it are ignored.
  bool thousands = false;
  bool scientific = false;
};

// An E without a following sign is not an exponent and is copied as text.
bool isExponentAt(std::string_view s, size_t i) {
  return (s[i] == 'E' || s[i] == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-');
}

Picture analyse(std::string_view text) {
  Picture p;
  p.text = text;
  bool frac = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Quoted text holds no placeholders; an unclosed quote runs to the end.
    if (c == '\'' || c == '"') {
      size_t close = text.find(c, i + 1);
      i = close == std::string_view::npos ? text.size() : close;
    } else if (c == '.') {
      frac = true;
    } else if (c == ',') {
      if (!frac) p.thousands = true;
    } else if (c == '0' || c == '#') {
      if (!frac) {
        if (c == '0' && p.firstIntZero < 0) p.firstIntZero = p.intCount;
        ++p.intCount;
      } else {
        if (c == '0') p.lastFracZero = p.fracCount;
        ++p.fracCount;
      }
    } else if (isExponentAt(text, i)) {
      p.scientific = true;
      i += 2;
      while (i < text.size() && text[i] == '0') ++i;
      --i;
    }
  }
  return p;
}

// At most three sections: later semicolons stay in the third, and quoted ones never split.
// "#,##0;(#,##0);'none'" gives three.
std::vector<std::string_view> splitSections(std::string_view fmt) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c == '\'' || c == '"') {
      size_t close = fmt.find(c, i + 1);
      // An unclosed quote ends the scan.
      i = close == std::string_view::npos ? fmt.size() - 1 : close;
    } else if (c == ';' && out.size() < 2) {
      out.push_back(fmt.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(fmt.substr(start));
  return out;
}

// The digits a picture shows for a value.
struct PictureDigits {
  Decimal d;
  std::string intDigits;   // digits before the point (empty when below 1)
  std::string fracDigits;  // fracCount digits after it
  int32_t exponent = 0;    // shown exponent (scientific pictures)
};

PictureDigits pictureDigits(const Picture& p, double value) {
  PictureDigits r;
  // The mantissa gets as many significant digits as there are placeholders. With intCount digits
  // before the point, the exponent is d.exponent - intCount. Example: 1234.5 under "0.00E+00"
  // gives "1", "23" and exponent 3.
  if (p.scientific) {
    int32_t precision = std::max(1, p.intCount + p.fracCount);
    r.d = detail::toDecimal(value, precision, 1 << 20);
    int32_t lead = p.intCount;
    for (int32_t i = 0; i < lead; ++i) r.intDigits += i < int32_t(r.d.digits.size()) ? r.d.digits[size_t(i)] : '0';
    for (int32_t i = 0; i < p.fracCount; ++i) {
      int32_t k = lead + i;
      r.fracDigits += k < int32_t(r.d.digits.size()) ? r.d.digits[size_t(k)] : '0';
    }
    r.exponent = r.d.zero() ? 0 : r.d.exponent - lead;
    // A zero mantissa still shows one digit before the point.
    size_t nz = r.intDigits.find_first_not_of('0');
    r.intDigits = nz == std::string::npos ? r.intDigits.substr(0, 1) : r.intDigits.substr(nz);
  } else {
    // Fifteen significant digits, rounded at the picture's fracCount decimals; every integer digit
    // is kept whatever the placeholder count.
    r.d = detail::toDecimal(value, 15, p.fracCount);
    for (int32_t i = 0; i < r.d.exponent; ++i)
      r.intDigits += i < int32_t(r.d.digits.size()) ? r.d.digits[size_t(i)] : '0';
    for (int32_t i = 0; i < p.fracCount; ++i) {
      int64_t k = int64_t(r.d.exponent) + i;
      r.fracDigits += k >= 0 && k < int64_t(r.d.digits.size()) ? r.d.digits[size_t(k)] : '0';
    }
  }
  return r;
}

std::string renderPicture(const Picture& p, const PictureDigits& v, bool minus, const Regional& rs) {
  std::string out = minus ? "-" : "";
  const std::string& ints = v.intDigits;
  bool group = p.thousands && !p.scientific;
  auto emitInt = [&](size_t idx) {
    out += ints[idx];
    size_t left = ints.size() - 1 - idx;
    if (group && left > 0 && left % 3 == 0) out += rs.ThousandSeparator;
  };
  // Fraction digits shown: all up to the last '0', then significant ones.
  int32_t fracShown = p.lastFracZero + 1;
  int32_t lastSig = int32_t(v.fracDigits.find_last_not_of('0'));
  if (lastSig != int32_t(std::string::npos)) fracShown = std::max(fracShown, lastSig + 1);

  int32_t intSeen = 0, fracSeen = 0;
  bool frac = false;
  std::string_view s = p.text;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\'' || c == '"') {
      size_t close = s.find(c, i + 1);
      if (close == std::string_view::npos) close = s.size();
      out.append(s.substr(i + 1, close - i - 1));
      i = close;
    } else if (c == '0' || c == '#') {
      if (!frac) {
        int32_t place = intSeen++;
        int32_t fromRight = p.intCount - 1 - place;
        // The first integer placeholder also prints any digits beyond the placeholder count, so
        // 12345 under "#0" prints in full.
        if (place == 0)  // digits that have no placeholder of their own
          for (int64_t k = 0; k < int64_t(ints.size()) - p.intCount; ++k) emitInt(size_t(k));
        // Placeholders line up with digits from the right. One without a digit prints '0' only at
        // or after the first '0' placeholder, so 0.5 under "#0.0" gives "0.5".
        int64_t idx = int64_t(ints.size()) - 1 - fromRight;
        if (idx >= 0) {
          emitInt(size_t(idx));
        } else if (p.firstIntZero >= 0 && place >= p.firstIntZero) {
          out += '0';
          if (group && fromRight > 0 && fromRight % 3 == 0) out += rs.ThousandSeparator;
        }
      } else {
        int32_t place = fracSeen++;
        if (place < fracShown) out += v.fracDigits[size_t(place)];
      }
    } else if (c == '.' && !frac) {
      frac = true;
      // With no integer placeholders, the integer digits go out at the point.
      if (p.intCount == 0)
        for (size_t k = 0; k < ints.size(); ++k) emitInt(k);
      // The separator appears only if a fraction digit follows: 3 under "0.##" is "3".
      if (fracShown > 0) out += rs.DecimalSeparator;
    } else if (c == ',') {
      // a flag, never shown
    } else if (isExponentAt(s, i)) {
      // The E keeps its case. A '+' in the picture forces the sign, and the zeros give the minimum
      // number of exponent digits, at most 4.
      out += c;
      bool forceSign = s[i + 1] == '+';
      i += 2;
      int32_t zeros = 0;
      while (i < s.size() && s[i] == '0') {
        ++zeros;
        ++i;
      }
      --i;
      std::string digits = std::to_string(v.exponent < 0 ? -int64_t(v.exponent) : int64_t(v.exponent));
      out += v.exponent < 0 ? "-" : (forceSign ? "+" : "");
      if (int32_t(digits.size()) < std::min(zeros, 4)) out.append(size_t(std::min(zeros, 4)) - digits.size(), '0');
      out += digits;
    } else {
      // Other characters, a second '.' included, are copied.
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string FormatFloat(std::string_view format, double value) {
  const Regional& rs = regional();
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (format.empty()) return detail::formatFloat(value, ffGeneral, 15, 0, rs);

  std::vector<std::string_view> sections = splitSections(format);
  // Negative zero is treated as positive.
  bool negative = std::signbit(value) && value != 0.0;
  size_t which = 0;
  // A non-empty second section serves negatives and supplies its own sign text, so no minus is
  // added.
  if (negative && sections.size() > 1 && !sections[1].empty()) which = 1;
  Picture pic = analyse(sections[which]);
  PictureDigits digits = pictureDigits(pic, std::fabs(value));
  // The zero section is chosen by the rounded result of the chosen section: 0.004 under
  // "0.00;-0.00;'nil'" prints nil.
  if (digits.d.zero() && sections.size() > 2 && !sections[2].empty()) {
    Picture zero = analyse(sections[2]);
    return renderPicture(zero, pictureDigits(zero, 0.0), false, rs);
  }
  bool minus = negative && which == 0 && !digits.d.zero();
  return renderPicture(pic, digits, minus, rs);
}

}  // namespace kx::rt
