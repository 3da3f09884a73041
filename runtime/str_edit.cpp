// Substrings and editing.  Positions are 1-based byte positions; anything
// out of range clips, nothing here raises except for results too long to
// be a string.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/str_common.h"
#include "runtime/strfuncs.h"

namespace kx::rt {

namespace {

// The next code point of s at i, advancing i; a byte that starts no valid
// sequence comes back as 0x110000 + its value, one byte long.
UChar32 nextCodePoint(std::string_view s, size_t& i) {
  // U8_NEXT works on int32_t offsets, so the position is copied into k, which it advances past the
  // decoded sequence.
  int32_t k = int32_t(i);
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), k, int32_t(s.size()), c);
  // On an ill-formed sequence U8_NEXT gives a negative c and may step past several bytes.
  // Restarting at i + 1 makes only this byte one unit, and its value above 0x10FFFF can never
  // equal a real code point.
  if (c < 0) {
    c = 0x110000 + uint8_t(s[i]);
    k = int32_t(i) + 1;
  }
  i = size_t(k);
  return c;
}

// Stray-byte values pass through unfolded, so two of them match only when the bytes are equal.
UChar32 fold(UChar32 c) { return c < 0x110000 ? u_foldCase(c, U_FOLD_CASE_DEFAULT) : c; }

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// pos stays npos when nothing matched. len is the byte length of the matched text, which can
// differ from the pattern's under case folding: the three-byte KELVIN SIGN folds to the same code
// point as a one-byte "k".
struct Match {
  size_t pos = std::string_view::npos;
  size_t len = 0;
};

// The first occurrence of pattern in text at or after byte `from`,
// comparing code points by their simple case folding.
Match findIgnoringCase(std::string_view text, std::string_view pattern, size_t from) {
  // When both sides are ASCII, a byte compare through asciiLower gives the same answer, and the
  // match length always equals the pattern's.
  if (isAscii(text) && isAscii(pattern)) {
    for (size_t p = from; p + pattern.size() <= text.size(); ++p) {
      size_t k = 0;
      while (k < pattern.size() && asciiLower(text[p + k]) == asciiLower(pattern[k])) ++k;
      if (k == pattern.size()) return {p, pattern.size()};
    }
    return {};
  }
  // The pattern is folded once; the text is folded code point by code point at each start.
  std::vector<UChar32> folded;
  for (size_t i = 0; i < pattern.size();) folded.push_back(fold(nextCodePoint(pattern, i)));
  // p moves by whole sequences, so a match only starts on a sequence boundary. j walks the text in
  // step with folded, and j - p is the matched byte count.
  for (size_t p = from; p < text.size();) {
    size_t j = p;
    size_t k = 0;
    while (k < folded.size() && j < text.size() && fold(nextCodePoint(text, j)) == folded[k]) ++k;
    if (k == folded.size()) return {p, j - p};
    nextCodePoint(text, p);
  }
  return {};
}

// Bytes 0 to 32, the controls and space; the unsigned cast keeps bytes from 0x80 up untrimmed.
bool isTrimmed(char c) { return uint8_t(c) <= 32; }

}  // namespace

// Growing appends NUL bytes; shrinking cuts at a byte, which may split a UTF-8 sequence.
void SetLength(std::string& text, int32_t length) {
  if (length < 0) length = 0;
  detail::checkLength(length);
  text.resize(size_t(length), '\0');
}

// Example: Pos("lo", "hello") finds index 3 and returns 4.
int32_t Pos(std::string_view sub, std::string_view text) {
  if (sub.empty() || text.empty()) return 0;
  size_t p = text.find(sub);
  return p == std::string_view::npos ? 0 : int32_t(p) + 1;
}

int32_t PosEx(std::string_view sub, std::string_view text, int32_t offset) {
  if (sub.empty() || offset < 1) return 0;
  // Computed in int64 so offset plus length cannot overflow; if sub cannot fit after offset there
  // is no match. Example: "bc" in "abcabc" from offset 3 searches from index 2 and returns 5.
  if (int64_t(offset) - 1 + int64_t(sub.size()) > int64_t(text.size())) return 0;
  size_t p = text.find(sub, size_t(offset) - 1);
  return p == std::string_view::npos ? 0 : int32_t(p) + 1;
}

// An index below 1 starts at the first byte without shortening count, and substr clips count at
// the end: Copy("hello", 2, 3) is "ell".
std::string Copy(std::string_view text, int32_t index, int32_t count) {
  int64_t start = std::max<int64_t>(index, 1) - 1;
  if (start >= int64_t(text.size()) || count <= 0) return {};
  return std::string(text.substr(size_t(start), size_t(count)));
}

void Insert(std::string_view source, std::string& text, int32_t index) {
  if (source.empty()) return;
  // An index at or below 1 prepends; one past the end or beyond appends.
  int64_t at = std::clamp<int64_t>(int64_t(index) - 1, 0, int64_t(text.size()));
  detail::checkLength(int64_t(text.size()) + int64_t(source.size()));
  text.insert(size_t(at), source);
}

void Delete(std::string& text, int32_t index, int32_t count) {
  // Only an index inside the text deletes anything; erase clips count at the end.
  if (index < 1 || index > int64_t(text.size()) || count <= 0) return;
  text.erase(size_t(index) - 1, size_t(count));
}

std::string Concat(std::string_view first, std::string_view second) {
  // The sum is checked in int64 before any allocation.
  detail::checkLength(int64_t(first.size()) + int64_t(second.size()));
  std::string out;
  out.reserve(first.size() + second.size());
  out.append(first);
  out.append(second);
  return out;
}

std::string Trim(std::string_view text) {
  // When every byte is trimmed, b meets e and the result is empty.
  size_t b = 0, e = text.size();
  while (b < e && isTrimmed(text[b])) ++b;
  while (e > b && isTrimmed(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

std::string TrimLeft(std::string_view text) {
  size_t b = 0;
  while (b < text.size() && isTrimmed(text[b])) ++b;
  return std::string(text.substr(b));
}

std::string TrimRight(std::string_view text) {
  size_t e = text.size();
  while (e > 0 && isTrimmed(text[e - 1])) --e;
  return std::string(text.substr(0, e));
}

// Keeps the bytes before start, puts sub in place of length bytes, then the rest from byte start +
// length: StuffString("abcdef", 2, 3, "XY") gives "a" + "XY" + "ef".
std::string StuffString(std::string_view text, int32_t start, int32_t length, std::string_view sub) {
  std::string out = Copy(text, 1, int32_t(std::clamp<int64_t>(int64_t(start) - 1, 0, INT32_MAX)));
  int64_t rest = int64_t(start) + length;
  out += sub;
  if (rest <= int64_t(text.size())) out += Copy(text, int32_t(std::clamp<int64_t>(rest, INT32_MIN, INT32_MAX)), INT32_MAX);
  return out;
}

std::string StringReplace(std::string_view text, std::string_view oldPattern, std::string_view newPattern,
                          int32_t flags) {
  // An empty pattern would match everywhere, so the text comes back unchanged.
  if (oldPattern.empty()) return std::string(text);
  std::string out;
  size_t p = 0;
  // Each pass copies the text before the match, then the replacement, and resumes after the
  // match's own length, which under rfIgnoreCase comes from findIgnoringCase. Without rfReplaceAll
  // only the first match is replaced. Example: "aXbx" with "x" to "-" and both flags gives "a-b-".
  while (p <= text.size()) {
    Match m;
    if (flags & rfIgnoreCase) {
      m = findIgnoringCase(text, oldPattern, p);
    } else {
      m.pos = text.find(oldPattern, p);
      m.len = oldPattern.size();
    }
    if (m.pos == std::string_view::npos) break;
    out.append(text.substr(p, m.pos - p));
    out.append(newPattern);
    detail::checkLength(int64_t(out.size()));
    p = m.pos + m.len;
    if (!(flags & rfReplaceAll)) break;
  }
  out.append(text.substr(std::min(p, text.size())));
  return out;
}

std::string LeftStr(std::string_view text, int32_t count) { return Copy(text, 1, count); }

// The last min(count, size) bytes.
std::string RightStr(std::string_view text, int32_t count) {
  if (count <= 0) return {};
  size_t n = std::min(size_t(count), text.size());
  return std::string(text.substr(text.size() - n));
}

// length counts bytes: PadLeft("7", 3, '0') is "007".
std::string PadLeft(std::string_view text, int32_t length, uint8_t ch) {
  if (length <= int64_t(text.size())) return std::string(text);
  detail::checkLength(length);
  std::string out(size_t(length) - text.size(), char(ch));
  out.append(text);
  return out;
}

std::string PadRight(std::string_view text, int32_t length, uint8_t ch) {
  std::string out(text);
  if (length > int64_t(text.size())) {
    detail::checkLength(length);
    out.append(size_t(length) - text.size(), char(ch));
  }
  return out;
}

std::string StringOfChar(uint8_t ch, int32_t count) {
  if (count <= 0) return {};
  detail::checkLength(count);
  return std::string(size_t(count), char(ch));
}

std::string ReverseString(std::string_view text) {
  // A UTF-8 sequence stays in one piece, so reversed text stays readable;
  // stray bytes count as characters of their own.
  std::string out(text.size(), '\0');
  // Each sequence is copied to the mirrored place counted from the end, so "aé" puts é's two bytes
  // at 0 and 1 and 'a' at 2.
  size_t end = text.size();
  for (size_t i = 0; i < text.size();) {
    size_t start = i;
    nextCodePoint(text, i);
    size_t len = i - start;
    end -= len;
    std::copy(text.begin() + std::ptrdiff_t(start), text.begin() + std::ptrdiff_t(i),
              out.begin() + std::ptrdiff_t(end));
  }
  return out;
}

// The 1-based position of the last byte that is any of delimiters; 0 when there is none, including
// when delimiters is empty.
int32_t LastDelimiter(std::string_view delimiters, std::string_view text) {
  size_t p = text.find_last_of(delimiters);
  return p == std::string_view::npos ? 0 : int32_t(p) + 1;
}

// The byte at the 1-based index must lie in the text and be one of delimiters.
bool IsDelimiter(std::string_view delimiters, std::string_view text, int32_t index) {
  if (index < 1 || index > int64_t(text.size())) return false;
  return delimiters.find(text[size_t(index) - 1]) != std::string_view::npos;
}

}  // namespace kx::rt
