// String and conversion functions of the runtime library, as plain C++.
//
// Each function carries its script name and the script's argument order;
// the export table adapts them to the machine's cells.  Texts come in as
// string_view (a nil reference is the empty view) and go out as std::string;
// a var text is a std::string&.  Positions are 1-based and out-of-range
// counts and positions clip, they never raise.  Conversions that fail raise
// EConvertError with the user-visible messages below.
//
// Families and their files:
//   str_convert.cpp  character codes, integers, text to number, rounding
//   str_float.cpp    real to text (general, exponent, fixed, number,
//                    currency, picture formats)
//   str_format.cpp   Format and its one-argument shorthands
//   str_edit.cpp     substrings, editing, trimming, padding
//   str_locale.cpp   case, character classes, comparison
//   str_lines.cpp    line breaks, wrapping, indentation
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kx::rt {

// ---- Character codes and numbers to text -------------------------------

int32_t Ord(uint8_t ch);
uint8_t Chr(int32_t code);
std::string IntToStr(int32_t value);
std::string BoolToStr(int32_t value);
std::string IntToHex(int32_t value, int32_t digits);
double UnsignedToFloat(int32_t value);
std::string UnsignedToStr(int32_t value);
std::string FloatToStr(double value);

// Format codes of FloatToStrF.
enum FloatFormat : int32_t {
  ffGeneral = 0,
  ffExponent = 1,
  ffFixed = 2,
  ffNumber = 3,
  ffCurrency = 4,
};
std::string FloatToStrF(double value, int32_t format, int32_t precision, int32_t digits);
std::string FormatFloat(std::string_view format, double value);

// ---- Format ---------------------------------------------------------------

// One element of Format's argument list: a Variant of the script reduced to
// the kinds the conversions know.
struct FormatArg {
  enum class Kind : uint8_t { Integer, Char, Boolean, Real, String, Pointer };
  Kind kind = Kind::String;
  int32_t i = 0;       // Integer, Char (code), Boolean, Pointer (address)
  double r = 0.0;      // Real
  std::string_view s;  // String

  static FormatArg Int(int32_t v) { return {Kind::Integer, v, 0.0, {}}; }
  static FormatArg Chr(uint8_t v) { return {Kind::Char, v, 0.0, {}}; }
  static FormatArg Bool(int32_t v) { return {Kind::Boolean, v, 0.0, {}}; }
  static FormatArg Real(double v) { return {Kind::Real, 0, v, {}}; }
  static FormatArg Str(std::string_view v) { return {Kind::String, 0, 0.0, v}; }
  static FormatArg Ptr(uint32_t v) { return {Kind::Pointer, int32_t(v), 0.0, {}}; }

  // A Variant with value type code vtype.  low is the first 32-bit word of
  // the payload, real the payload read as a double, text the characters a
  // code-4 payload points at (empty for nil).  Codes 0, 5, 6, 12 are
  // integers, 1 a character, 2 a boolean, 3 and 14 reals, 4 a text, 8 and 9
  // pointers; any other code is the empty text.
  static FormatArg FromVariant(int32_t vtype, int32_t low, double real, std::string_view text);
};

std::string Format(std::string_view format, std::span<const FormatArg> args);
std::string IntToStrFmt(int32_t value, std::string_view fmt);
std::string FloatToStrFmt(double value, std::string_view fmt);
std::string StrFmt(std::string_view text, std::string_view fmt);

// ---- Text to numbers -------------------------------------------------------

int32_t StrToInt(std::string_view text);
int32_t StrToIntDef(std::string_view text, int32_t def);
bool TryStrToInt(std::string_view text, int32_t& value);
double StrToFloat(std::string_view text);
double StrToFloatDef(std::string_view text, double def);
bool TryStrToFloat(std::string_view text, double& value);
bool StrToBool(std::string_view text);
bool StrToBoolDef(std::string_view text, int32_t def);

// ---- Rounding, parity, random numbers ----------------------------------------

// Round and Trunc raise EInvalidOp "Invalid floating point operation" for
// NaN, infinities and values beyond the 64-bit range.
int32_t Round(double value);
int32_t Trunc(double value);
bool Odd(int32_t value);
int32_t Random(int32_t range);  // runtime/random.h holds the generator
void Randomize();

// ---- Substrings and editing ----------------------------------------------------

void SetLength(std::string& text, int32_t length);
int32_t Pos(std::string_view sub, std::string_view text);
int32_t PosEx(std::string_view sub, std::string_view text, int32_t offset);
std::string Copy(std::string_view text, int32_t index, int32_t count);
void Insert(std::string_view source, std::string& text, int32_t index);
void Delete(std::string& text, int32_t index, int32_t count);
std::string Concat(std::string_view first, std::string_view second);
std::string Trim(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);
std::string StuffString(std::string_view text, int32_t start, int32_t length, std::string_view sub);

// Flags of StringReplace.
enum ReplaceFlags : int32_t { rfReplaceAll = 1, rfIgnoreCase = 2 };
std::string StringReplace(std::string_view text, std::string_view oldPattern,
                          std::string_view newPattern, int32_t flags);
std::string LeftStr(std::string_view text, int32_t count);
std::string RightStr(std::string_view text, int32_t count);
std::string PadLeft(std::string_view text, int32_t length, uint8_t ch);
std::string PadRight(std::string_view text, int32_t length, uint8_t ch);
std::string StringOfChar(uint8_t ch, int32_t count);
std::string ReverseString(std::string_view text);
int32_t LastDelimiter(std::string_view delimiters, std::string_view text);
bool IsDelimiter(std::string_view delimiters, std::string_view text, int32_t index);

// ---- Case and comparison ----------------------------------------------------------

std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
uint8_t UpCase(uint8_t ch);
uint8_t LoCase(uint8_t ch);
// Character classes look at one byte; a byte of a multi-byte UTF-8
// sequence is no letter on its own.
bool IsAlpha(uint8_t ch);
bool IsAlnum(uint8_t ch);
bool IsUpper(uint8_t ch);
bool IsLower(uint8_t ch);
int32_t CompareStr(std::string_view first, std::string_view second);
int32_t CompareText(std::string_view first, std::string_view second);
bool SameStr(std::string_view first, std::string_view second);
bool SameText(std::string_view first, std::string_view second);
bool StartsStr(std::string_view sub, std::string_view text);
bool StartsText(std::string_view sub, std::string_view text);
bool EndsStr(std::string_view sub, std::string_view text);
bool EndsText(std::string_view sub, std::string_view text);
bool ContainsStr(std::string_view sub, std::string_view text);
bool ContainsText(std::string_view sub, std::string_view text);

// ---- Lines ---------------------------------------------------------------------------

std::string AdjustLineBreaks(std::string_view text);
std::string WrapText(std::string_view line, int32_t maxCol);
std::string WrapTextEx(std::string_view line, std::string_view breakStr, std::string_view breakChars,
                       int32_t maxCol);
std::string InsertIndent(std::string_view text, int32_t count, int32_t skipFirst);

}  // namespace kx::rt
