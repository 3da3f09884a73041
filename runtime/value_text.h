// Numbers and dates as text, for the conversions of Variants.
//
// The date and time texts are the date library's (regional settings); the
// numbers are simple, locale-independent forms for now, which the string
// library replaces with the full FloatToStr, StrToInt, StrToBool and
// StrToFloat behaviour.  Every caller goes through this header, so nothing
// else changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kx::runtime {

// General number format: up to 15 significant digits, exponent form "1E20"
// for very large and very small magnitudes.
std::string floatToText(double v);

// Date and time as DateTimeToStr writes them (runtime/datetimefuncs.h);
// the time is left out at midnight.
std::string dateTimeToText(double v);

// Parsers; each raises EConvertError "'%s' is not a valid ... value" filled
// with the text when it does not parse.
int32_t textToInt(std::string_view text);
bool textToBool(std::string_view text);
double textToFloat(std::string_view text);
double textToDateTime(std::string_view text);

}  // namespace kx::runtime
