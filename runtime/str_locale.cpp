// Case mapping, character classes and locale comparison (the services
// themselves live in regional.cpp).
#include <unicode/uchar.h>

#include <string>

#include "runtime/regional.h"
#include "runtime/strfuncs.h"

namespace kx::rt {

std::string UpperCase(std::string_view text) { return upperLocale(text); }
std::string LowerCase(std::string_view text) { return lowerLocale(text); }

namespace {

// One byte through the locale's case mapping; kept when the mapped
// character is not a single byte (a lone byte of a UTF-8 sequence, or the
// dotted capital I of Turkish casing).
uint8_t mapByte(uint8_t ch, bool upper) {
  if (ch >= 0x80) return ch;
  char c = char(ch);
  std::string mapped = upper ? upperLocale(std::string_view(&c, 1)) : lowerLocale(std::string_view(&c, 1));
  return mapped.size() == 1 ? uint8_t(mapped[0]) : ch;
}

}  // namespace

uint8_t UpCase(uint8_t ch) { return mapByte(ch, true); }
uint8_t LoCase(uint8_t ch) { return mapByte(ch, false); }

bool IsAlpha(uint8_t ch) { return ch < 0x80 && u_isalpha(ch); }
bool IsAlnum(uint8_t ch) { return ch < 0x80 && u_isalnum(ch); }
bool IsUpper(uint8_t ch) { return ch < 0x80 && u_isupper(ch); }
bool IsLower(uint8_t ch) { return ch < 0x80 && u_islower(ch); }

int32_t CompareStr(std::string_view first, std::string_view second) { return compareLocale(first, second, false); }
int32_t CompareText(std::string_view first, std::string_view second) { return compareLocale(first, second, true); }
bool SameStr(std::string_view first, std::string_view second) { return CompareStr(first, second) == 0; }
bool SameText(std::string_view first, std::string_view second) { return CompareText(first, second) == 0; }

bool StartsStr(std::string_view sub, std::string_view text) {
  if (sub.size() > text.size()) return false;
  return compareLocale(text.substr(0, sub.size()), sub, false) == 0;
}

bool StartsText(std::string_view sub, std::string_view text) {
  if (sub.size() > text.size()) return false;
  return compareLocale(text.substr(0, sub.size()), sub, true) == 0;
}

bool EndsStr(std::string_view sub, std::string_view text) {
  if (sub.size() > text.size()) return false;
  return compareLocale(text.substr(text.size() - sub.size()), sub, false) == 0;
}

bool EndsText(std::string_view sub, std::string_view text) {
  if (sub.size() > text.size()) return false;
  return compareLocale(text.substr(text.size() - sub.size()), sub, true) == 0;
}

// Like Pos, an empty sub is never found.
bool ContainsStr(std::string_view sub, std::string_view text) { return Pos(sub, text) != 0; }

bool ContainsText(std::string_view sub, std::string_view text) { return Pos(upperLocale(sub), upperLocale(text)) != 0; }

}  // namespace kx::rt
