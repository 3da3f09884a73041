// Base64 and hexadecimal codecs.
#include <array>

#include "runtime/binary_text.h"

namespace kx::runtime {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHexDigits[] = "0123456789ABCDEF";

// 6-bit value of each character; -1 outside the alphabet.
constexpr std::array<int8_t, 256> makeDecodeTable() {
  std::array<int8_t, 256> t{};
  // Every entry starts at -1, so any byte outside the alphabet, "=" included, reads as invalid;
  // only the 64 alphabet characters then get their 6-bit positions.
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[uint8_t(kAlphabet[i])] = int8_t(i);
  return t;
}
constexpr auto kDecode = makeDecodeTable();

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool isLineBreak(char c) { return c == '\r' || c == '\n'; }

}  // namespace

std::string base64Encode(std::string_view bytes) {
  std::string out;
  // Four characters per started group of three bytes: 5 bytes give (5 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  auto at = [&](size_t k) { return uint32_t(uint8_t(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes pack into 24 bits, which are then cut into four 6-bit indices from the top.
    uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    // A tail of one or two bytes is zero-filled to a full group: one byte yields two characters
    // and "==", two bytes yield three characters and "=".
    uint32_t v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string base64Decode(std::string_view text) {
  // The announced length: whole groups, then what a final partial group
  // of 2 or 3 characters carries, less one byte per trailing "=".
  size_t n = 0, pads = 0;
  for (char c : text)
    if (!isLineBreak(c)) ++n;
  for (size_t k = text.size(); k-- > 0;) {
    if (isLineBreak(text[k])) continue;
    if (text[k] != '=') break;
    ++pads;
  }
  // Example: "QUJDRA==" gives n = 8 and pads = 2, so size = 6 - 2 = 4; unpadded "QUJDRA" gives n =
  // 6, so 3 + (2 - 1) = 4 as well.
  size_t size = n / 4 * 3 + (n % 4 >= 2 ? n % 4 - 1 : 0);
  // More "=" than announced bytes would wrap the unsigned size, so the size floors at zero.
  size = size > pads ? size - pads : 0;
  std::string out(size, '\0');

  size_t filled = 0;
  uint32_t group = 0;
  int have = 0;  // 6-bit values in group
  for (char c : text) {
    if (isLineBreak(c)) continue;
    int v = kDecode[uint8_t(c)];
    if (v < 0) break;  // "=" or junk ends the decoding
    group = group << 6 | uint32_t(v);
    if (++have == 4) {
      // The filled < size test keeps a whole group from writing past a length that trailing "="
      // shortened: "QUJD=" announces 2 bytes, not 3.
      for (int s = 16; s >= 0 && filled < size; s -= 8) out[filled++] = char(group >> s);
      group = 0;
      have = 0;
      // Once the announced length is reached, any characters left in the text are ignored.
      if (filled == size) return out;
    }
  }
  // A final partial group still carries its whole bytes: 2 values give one,
  // 3 give two.
  if (have >= 2) {
    // Missing values shift in as zero bits, so the kept bytes stay at bits 16 and 8: two values
    // shift by 12 and yield the byte at bit 16.
    group <<= 6 * (4 - have);
    for (int k = 0, s = 16; k < have - 1 && filled < size; ++k, s -= 8) out[filled++] = char(group >> s);
  }
  return out;
}

std::string hexEncode(std::string_view bytes) {
  std::string out(bytes.size() * 2, '0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    uint8_t b = uint8_t(bytes[i]);
    out[2 * i] = kHexDigits[b >> 4];
    out[2 * i + 1] = kHexDigits[b & 15];
  }
  return out;
}

size_t hexDecode(std::string_view text, uint8_t* out, size_t n) {
  size_t pairs = text.size() / 2;
  // Only whole pairs count, so an odd trailing digit is never read.
  if (n > pairs) n = pairs;
  for (size_t i = 0; i < n; ++i) {
    int hi = hexValue(text[2 * i]), lo = hexValue(text[2 * i + 1]);
    // The count written so far is returned, and out past it stays as the caller left it.
    if (hi < 0 || lo < 0) return i;
    out[i] = uint8_t(hi << 4 | lo);
  }
  return n;
}

}  // namespace kx::runtime
