// Numbers and dates as text, for the conversions of Variants.
//
// These are simple, locale-independent forms for now.  The string and date
// libraries replace the bodies in value_text.cpp with the full FloatToStr,
// DateTimeToStr, StrToInt, StrToBool, StrToFloat and StrToDateTime
// behaviour; every caller goes through this header, so nothing else changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kx::runtime {

// General number format: up to 15 significant digits, exponent form "1E20"
// for very large and very small magnitudes.
std::string floatToText(double v);

// Date and time as "yyyy-mm-dd hh:nn:ss"; the time is left out at midnight.
std::string dateTimeToText(double v);

// Parsers; each raises EConvertError "'%s' is not a valid ... value" filled
// with the text when it does not parse.
int32_t textToInt(std::string_view text);
bool textToBool(std::string_view text);
double textToFloat(std::string_view text);
double textToDateTime(std::string_view text);

}  // namespace kx::runtime
