// Memory blocks, pointers and binary text: bounded copies, fills and
// comparisons of TSafePointer blocks, hexadecimal and wide (UTF-16) text,
// and conversions between strings and raw character addresses.
#include <unicode/ustring.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/adapter.h"
#include "runtime/binary_text.h"
#include "runtime/blocks.h"
#include "runtime/exports.h"
#include "vm/heap.h"

namespace kx::runtime {
namespace {

// Both counts are checked before either block is touched.
int32_t pairCount(const TSafePointer& a, const TSafePointer& b, int32_t count) {
  // A count larger than either block raises ERangeError, and a negative count means no bytes.
  // Example: sizes 8 and 16 with count 10 raise, while count −5 yields 0.
  if (count > a.Size || count > b.Size) throw ERangeError("");
  return count < 0 ? 0 : count;
}

}  // namespace

void Move(TSafePointer source, TSafePointer dest, int32_t count) {
  int32_t n = pairCount(source, dest, count);
  // Nothing to copy, so neither block is resolved.
  if (n == 0) return;
  const uint8_t* from = blockBytes(source, n);
  std::memmove(blockBytes(dest, n), from, size_t(n));  // overlap behaves like a copy through a buffer
}

void Exchange(TSafePointer first, TSafePointer second, int32_t count) {
  int32_t n = pairCount(first, second, count);
  if (n == 0) return;
  uint8_t* a = blockBytes(first, n);
  uint8_t* b = blockBytes(second, n);
  for (int32_t k = n; k-- > 0;) std::swap(a[k], b[k]);  // last byte first: fixes the result of overlapping blocks
}

bool CompareMem(TSafePointer first, TSafePointer second, int32_t count) {
  int32_t n = pairCount(first, second, count);
  // A zero or negative count compares as equal without reading either block.
  return n == 0 || std::memcmp(blockBytes(first, n), blockBytes(second, n), size_t(n)) == 0;
}

void FillChar(TSafePointer dest, int32_t count, uint8_t value) {
  int32_t n = blockCount(dest, count, false);
  if (n > 0) std::memset(blockBytes(dest, n), value, size_t(n));
}

void ZeroMemory(TSafePointer dest, int32_t count) {
  int32_t n = blockCount(dest, count, true);
  if (n > 0) std::memset(blockBytes(dest, n), 0, size_t(n));
}

// Reports the Size recorded in the pointer, not how much of the block has been written.
int32_t ByteCount(TSafePointer block) { return block.Size; }

String BinToStr(TSafePointer source, int32_t count) {
  int32_t n = blockCount(source, count, true);
  return String(blockText(source, n));
}

void StrToBin(Str text, TSafePointer dest, int32_t count) {
  int32_t n = blockCount(dest, count, true);
  if (n == 0) return;
  const std::string copy(text.view());  // the text may lie inside dest
  uint8_t* out = blockBytes(dest, n);
  // Shorter text is copied whole and the rest of the count is zeroed, while longer text is cut to
  // n bytes. Example: "ab" with count 4 writes a, b, 0, 0.
  if (copy.size() < size_t(n)) {
    std::memset(out + copy.size(), 0, size_t(n) - copy.size());
    n = int32_t(copy.size());
  }
  std::memcpy(out, copy.data(), size_t(n));
}

String BinToHex(TSafePointer source, int32_t count) {
  int32_t n = blockCount(source, count, true);
  return String(hexEncode(blockText(source, n)));
}

int32_t HexToBin(Str text, TSafePointer dest, int32_t count) {
  int32_t n = blockCount(dest, count, true);
  if (n == 0) return 0;
  const std::string copy(text.view());  // the text may lie inside dest
  uint8_t* out = blockBytes(dest, n);
  // Each byte needs two hex characters, so an odd last character is ignored. Example: "0A1" with
  // count 3 gives one pair, so bytes 1 and 2 are zeroed and only byte 0 is handed to hexDecode.
  size_t pairs = copy.size() / 2;
  if (pairs < size_t(n)) {
    std::memset(out + pairs, 0, size_t(n) - pairs);
    n = int32_t(pairs);
  }
  return int32_t(hexDecode(copy, out, size_t(n)));
}

std::string EncodeHex(Str text) { return hexEncode(text.view()); }

// Bytes after the point where decoding stopped are zero.
std::string DecodeHex(Str text) {
  // One output byte for every two input characters, so an odd last character is dropped.
  std::string out(text.view().size() / 2, '\0');
  hexDecode(text.view(), reinterpret_cast<uint8_t*>(out.data()), out.size());
  return out;
}

uint32_t Ptr(int32_t address) { return uint32_t(address); }
int32_t PtrToInt(uint32_t p) { return int32_t(p); }

std::string PtrToStr(uint32_t p) {
  char text[16];
  // A dollar sign and eight upper-case hex digits, ten characters plus the terminator, which fit
  // in 16 bytes; 255 gives $000000FF.
  std::snprintf(text, sizeof text, "$%08X", p);
  return text;
}

uint32_t StrToPChar(Str text) {
  if (!text.empty()) return text.ref;
  // Every empty string maps to the same one-byte zeroed block, allocated on the first such call.
  static const Addr emptyText = mem::allocateZeroed(1);  // lives for the process
  return emptyText;
}

String PCharToStr(uint32_t p) {
  // A nil address reads as the empty string.
  if (p == 0) return {};
  size_t len = mem::strlenChecked(p);  // bounded by the address space
  // A length beyond the maximum string length raises EOutOfMemory before anything is copied.
  if (len > size_t(str::kMaxLength)) throw EOutOfMemory("Out of memory");
  return String(std::string_view(reinterpret_cast<const char*>(mem::bytes(p, len)), len));
}

int32_t StrLen(uint32_t p) {
  if (p == 0) return 0;
  size_t len = mem::strlenChecked(p);
  // Lengths past INT32_MAX are clamped to it instead of wrapping to a negative value.
  return len > size_t(INT32_MAX) ? INT32_MAX : int32_t(len);
}

std::string CharsToStr(OpenArray<char> chars) {
  if (chars.size() == 0) return {};
  const char* p = reinterpret_cast<const char*>(mem::bytes(chars.data, size_t(chars.size())));
  // The text ends at the first zero character, or at the end of the array when it has none.
  const void* nul = std::memchr(p, 0, size_t(chars.size()));
  return std::string(p, nul ? static_cast<const char*>(nul) - p : chars.size());
}

// UTF-16 little-endian code units followed by one zero byte; malformed
// UTF-8 becomes U+FFFD.
std::string StringToWideString(Str text) {
  std::string_view s = text.view();
  if (s.empty()) return std::string(1, '\0');
  UErrorCode err = U_ZERO_ERROR;
  int32_t units = 0;
  // The first pass only measures: with no buffer, ICU reports U_BUFFER_OVERFLOW_ERROR along with
  // the unit count, which is expected and not a failure.
  u_strFromUTF8WithSub(nullptr, 0, &units, s.data(), int32_t(s.size()), 0xFFFD, nullptr, &err);
  if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) throw EConvertError("");
  // Two bytes per unit plus the terminator, computed in 64 bits so the size cannot wrap before it
  // is compared with the limit.
  if (int64_t(units) * 2 + 1 > str::kMaxLength) throw EOutOfMemory("Out of memory");
  std::u16string wide(size_t(units), u'\0');
  err = U_ZERO_ERROR;
  u_strFromUTF8WithSub(wide.data(), units, nullptr, s.data(), int32_t(s.size()), 0xFFFD, nullptr, &err);
  if (U_FAILURE(err)) throw EConvertError("");
  // Zero-initialized, so the last byte is already the terminating zero. Example: "é" (U+00E9)
  // becomes the bytes E9 00 00.
  std::string out(size_t(units) * 2 + 1, '\0');
  for (size_t i = 0; i < wide.size(); ++i) {
    out[2 * i] = char(wide[i] & 0xFF);
    out[2 * i + 1] = char(wide[i] >> 8);
  }
  return out;
}

// Reads code units up to the first zero unit or the end of the string,
// never beyond it; unpaired surrogates become U+FFFD.
std::string WideStringToString(Str wide) {
  std::string_view bytes = wide.view();
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // An odd trailing byte has no partner and is ignored.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char16_t u = char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
    if (u == 0) break;
    units += u;
  }
  // Input that is empty or starts with a zero unit yields the empty string without calling ICU.
  if (units.empty()) return {};
  UErrorCode err = U_ZERO_ERROR;
  int32_t len = 0;
  // The same two passes as in StringToWideString: measure first, then convert into a string of
  // exactly that size.
  u_strToUTF8WithSub(nullptr, 0, &len, units.data(), int32_t(units.size()), 0xFFFD, nullptr, &err);
  if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) throw EConvertError("");
  std::string out(size_t(len), '\0');
  err = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), len, nullptr, units.data(), int32_t(units.size()), 0xFFFD, nullptr, &err);
  if (U_FAILURE(err)) throw EConvertError("");
  return out;
}

// Enters all 21 memory functions in the export table.
void registerMemoryExports() {
  KX_EXPORT(Move);
  KX_EXPORT(Exchange);
  KX_EXPORT(CompareMem);
  KX_EXPORT(FillChar);
  KX_EXPORT(ZeroMemory);
  KX_EXPORT(ByteCount);
  KX_EXPORT(BinToStr);
  KX_EXPORT(StrToBin);
  KX_EXPORT(BinToHex);
  KX_EXPORT(HexToBin);
  KX_EXPORT(EncodeHex);
  KX_EXPORT(DecodeHex);
  KX_EXPORT(Ptr);
  KX_EXPORT(PtrToInt);
  KX_EXPORT(PtrToStr);
  KX_EXPORT(StrToPChar);
  KX_EXPORT(PCharToStr);
  KX_EXPORT(StrLen);
  KX_EXPORT(CharsToStr);
  KX_EXPORT(StringToWideString);
  KX_EXPORT(WideStringToString);
}

}  // namespace kx::runtime
