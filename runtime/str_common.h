// Helpers shared by the string and conversion functions (not exported).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/regional.h"

namespace kx::rt::detail {

// Raises EOutOfMemory when a result of n bytes could not be a script string.
void checkLength(int64_t n);

// A real number as decimal digits: value = 0.<digits> * 10^exponent, with
// no trailing zeros; empty digits mean zero.
struct Decimal {
  bool negative = false;
  bool nan = false;
  bool inf = false;
  int32_t exponent = 0;
  std::string digits;
  bool zero() const { return digits.empty() && !nan && !inf; }
};

// The value rounded, half away from zero, to at most `precision` significant
// digits and at most `decimals` digits after the point (pass a large number
// for no limit).  Rounds on the exact binary value, so 0.125 gives 0.13 and
// 2.675 (really 2.67499999...) gives 2.67.
Decimal toDecimal(double value, int32_t precision, int32_t decimals);

// FloatToStrF with explicit settings; precision and digits are clamped.
std::string formatFloat(double value, int32_t format, int32_t precision, int32_t digits,
                        const Regional& rs);

// Text to number scanners that never raise.  parseInt leaves in value the
// number accumulated before the scan stopped.
bool parseInt(std::string_view text, int32_t& value);
bool parseFloat(std::string_view text, std::string_view decimalSeparator, double& value);

}  // namespace kx::rt::detail
