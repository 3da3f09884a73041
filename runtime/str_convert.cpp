// Character codes, integers to text, text to numbers and booleans,
// rounding, parity and the random functions.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "runtime/random.h"
#include "runtime/str_common.h"
#include "runtime/strfuncs.h"
#include "vm/errors.h"
#include "vm/strings.h"

namespace kx::rt {

namespace detail {

// Only lengths above str::kMaxLength raise; a length equal to the limit passes.
void checkLength(int64_t n) {
  if (n > str::kMaxLength) throwOutOfMemory();
}

// Skips leading spaces, takes one optional sign, then a hex prefix ('$', 'x', 'X' or "0x"), then
// digits. The scan stops at the first non-digit or at the digit that would pass the limit.
// Trailing spaces count as a non-digit, so "12 " fails with value 12.
bool parseInt(std::string_view text, int32_t& value) {
  size_t i = 0, n = text.size();
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = false;
  if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  const uint64_t base = hex ? 16 : 10;
  // A decimal limit of 2147483648 lets "-2147483648" through. Hex accepts the full 32 bits, so
  // "$FFFFFFFF" gives -1 and "-$1" also gives -1.
  const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 2147483648ull : 2147483647ull);
  uint64_t magnitude = 0;
  size_t digits = 0;
  bool ok = true;
  for (; i < n; ++i) {
    char c = text[i];
    int d = c >= '0' && c <= '9' ? c - '0'
            : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
            : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
    // When d is -1, next is meaningless, but the d < 0 test below discards it before it is stored.
    uint64_t next = magnitude * base + uint64_t(d);
    if (d < 0 || next > limit) {
      ok = false;
      break;
    }
    magnitude = next;
    ++digits;
  }
  uint32_t bits = uint32_t(magnitude);
  // The negation is done on the unsigned bits, so 2147483648 becomes INT32_MIN with no signed
  // overflow, and hex magnitudes above 0x7FFFFFFF come out negative.
  value = int32_t(negative ? 0u - bits : bits);
  // Text with no digits ("", "-", "$") fails even though value is set to 0.
  return ok && digits > 0;
}

// Rewrites the text into norm with '.' as the point for std::from_chars. Spaces are allowed only
// before and after the number, and an empty separator falls back to ".".
bool parseFloat(std::string_view text, std::string_view decimalSeparator, double& value) {
  if (decimalSeparator.empty()) decimalSeparator = ".";
  size_t i = 0, n = text.size();
  auto isDigit = [&](size_t k) { return k < n && text[k] >= '0' && text[k] <= '9'; };
  while (i < n && text[i] == ' ') ++i;
  std::string norm;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') norm += '-';
    ++i;
  }
  // Magnitude: decimal position of the first significant digit.
  int64_t magnitude = 0;
  bool significant = false;
  size_t mantissaDigits = 0;
  for (; isDigit(i); ++i, ++mantissaDigits) {
    norm += text[i];
    if (text[i] != '0') significant = true;
    // magnitude counts the whole-part digits from the first non-zero one; for "120.5" it ends at
    // 3.
    if (significant) ++magnitude;
  }
  if (text.substr(i).starts_with(decimalSeparator)) {
    i += decimalSeparator.size();
    norm += '.';
    for (; isDigit(i); ++i, ++mantissaDigits) {
      norm += text[i];
      // Leading zeros after the point lower magnitude: "0.005" gives -2, because the value is 0.5
      // * 10^-2.
      if (!significant) {
        if (text[i] != '0') significant = true;
        else --magnitude;
      }
    }
  }
  // At least one mantissa digit is needed, so ".5" and "5." pass but "." and "e5" fail.
  if (mantissaDigits == 0) return false;
  int64_t exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    size_t k = i + 1;
    bool negExp = false;
    if (k < n && (text[k] == '+' || text[k] == '-')) negExp = text[k++] == '-';
    if (!isDigit(k)) return false;
    norm += negExp ? "e-" : "e";
    for (; isDigit(k); ++k) {
      norm += text[k];
      // Accumulation stops growing near 10^9, so a long exponent cannot overflow exponent. Every
      // digit still goes into norm, so from_chars sees the full exponent.
      if (exponent < 100000000) exponent = exponent * 10 + (text[k] - '0');
    }
    if (negExp) exponent = -exponent;
    i = k;
  }
  while (i < n && text[i] == ' ') ++i;
  // Anything left after the number and its trailing spaces fails the parse.
  if (i != n) return false;
  double v = 0.0;
  auto res = std::from_chars(norm.data(), norm.data() + norm.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    // Out of range is told apart by the decimal position: "12e400" has 2 + 400 > 0 and fails as
    // overflow, while "0.001e-400" becomes a zero that keeps the sign.
    if (significant && magnitude + exponent > 0) return false;  // overflow
    v = norm[0] == '-' ? -0.0 : 0.0;                              // underflow
  } else if (res.ec != std::errc() || res.ptr != norm.data() + norm.size() || !std::isfinite(v)) {
    return false;
  }
  value = v;
  return true;
}

}  // namespace detail

// ---- Character codes and integers ------------------------------------------

int32_t Ord(uint8_t ch) { return ch; }
// Only the low byte is kept: 256 gives 0 and -1 gives 255.
uint8_t Chr(int32_t code) { return uint8_t(code & 0xFF); }

std::string IntToStr(int32_t value) {
  char buf[16];
  // 16 bytes hold the longest result, "-2147483648" (11 characters).
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

std::string BoolToStr(int32_t value) { return value != 0 ? "True" : "False"; }

std::string IntToHex(int32_t value, int32_t digits) {
  char buf[16];
  // The value is formatted as unsigned, so -1 gives "FFFFFFFF"; each letter a-f is then made upper
  // case by subtracting 32.
  auto res = std::to_chars(buf, buf + sizeof buf, uint32_t(value), 16);
  std::string hex(buf, res.ptr);
  for (char& c : hex)
    if (c >= 'a') c = char(c - 32);
  // digits only pads with zeros and never cuts: IntToHex(255, 1) is "FF".
  if (digits > int32_t(hex.size())) {
    detail::checkLength(digits);
    hex.insert(0, size_t(digits) - hex.size(), '0');
  }
  return hex;
}

// The bits are read as unsigned: -1 gives 4294967295.0.
double UnsignedToFloat(int32_t value) { return double(uint32_t(value)); }

std::string UnsignedToStr(int32_t value) { return FloatToStr(UnsignedToFloat(value)); }

// ---- Text to numbers ------------------------------------------------------------

int32_t StrToInt(std::string_view text) {
  int32_t v;
  if (!detail::parseInt(text, v)) throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  return v;
}

int32_t StrToIntDef(std::string_view text, int32_t def) {
  int32_t v;
  // On failure the partial number that parseInt leaves behind is discarded for def.
  return detail::parseInt(text, v) ? v : def;
}

// value is written even on failure and holds the number read so far ("12x" leaves 12).
bool TryStrToInt(std::string_view text, int32_t& value) { return detail::parseInt(text, value); }

double StrToFloat(std::string_view text) {
  double v;
  if (!detail::parseFloat(text, regional().DecimalSeparator, v))
    throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
  return v;
}

double StrToFloatDef(std::string_view text, double def) {
  double v;
  return detail::parseFloat(text, regional().DecimalSeparator, v) ? v : def;
}

// Unlike TryStrToInt, value is left untouched on failure.
bool TryStrToFloat(std::string_view text, double& value) {
  double v;
  if (!detail::parseFloat(text, regional().DecimalSeparator, v)) return false;
  value = v;
  return true;
}

namespace {

// Only ASCII letters are folded; other bytes must match exactly.
bool sameAsciiText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x + 32);
    if (y >= 'A' && y <= 'Z') y = char(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool parseBool(std::string_view text, bool& value) {
  double number;
  // A number is tried first, so "0" is false and " 2.5 " is true. The words "true" and "false"
  // match in any case but take no surrounding spaces.
  if (detail::parseFloat(text, regional().DecimalSeparator, number)) {
    value = number != 0.0;
    return true;
  }
  if (sameAsciiText(text, "true")) {
    value = true;
    return true;
  }
  if (sameAsciiText(text, "false")) {
    value = false;
    return true;
  }
  return false;
}

}  // namespace

bool StrToBool(std::string_view text) {
  bool v;
  if (!parseBool(text, v)) throw EConvertError("'" + std::string(text) + "' is not a valid boolean value");
  return v;
}

bool StrToBoolDef(std::string_view text, int32_t def) {
  bool v;
  return parseBool(text, v) ? v : def != 0;
}

// ---- Rounding, parity, random numbers ------------------------------------------

namespace {

// The low 32 bits of a whole double that must fit 64 bits.
int32_t low32(double whole) {
  // The negated test also rejects NaN. 2^63 is the first double past the int64 range.
  if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0))
    throw EInvalidOp("Invalid floating point operation");
  // Casting through int64 and uint64 keeps the low 32 bits: 4294967301.0 gives 5 and 2147483648.0
  // gives INT32_MIN.
  return int32_t(uint32_t(uint64_t(int64_t(whole))));
}

}  // namespace

int32_t Round(double value) {
  if (!std::isfinite(value)) throw EInvalidOp("Invalid floating point operation");
  double whole = std::trunc(value);
  double r;
  // Exact halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2 and -3.5 gives
  // -4. Other values use std::round.
  if (std::fabs(value - whole) == 0.5) {
    r = std::fmod(whole, 2.0) == 0.0 ? whole : whole + (value > 0 ? 1.0 : -1.0);
  } else {
    r = std::round(value);
  }
  return low32(r);
}

int32_t Trunc(double value) {
  if (!std::isfinite(value)) throw EInvalidOp("Invalid floating point operation");
  // Truncation goes toward zero: 2.9 gives 2 and -2.9 gives -2.
  return low32(std::trunc(value));
}

// This also holds for negatives, since in two's complement -3 & 1 is 1.
bool Odd(int32_t value) { return (value & 1) != 0; }

// A range of 0 or less holds no number: the result is 0 (the generator
// still moves on), never a number read from the range as unsigned.
int32_t Random(int32_t range) { return int32_t(randomBelow(uint32_t(std::max(range, 0)))); }

void Randomize() { randomizeSeed(); }

}  // namespace kx::rt
