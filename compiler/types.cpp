// Base types, value descriptors, interned texts, type texts, signature
// letters, constant value texts and type identity.
#include "compiler/types.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "vm/machine.h"

namespace kx {

namespace {

// One row of the base-type table: the name shown in messages, the size in bytes of one value, and
// the letter used in public-symbol signatures.
struct BaseInfo {
  std::string_view name;
  int32_t size;
  char letter;
};

// Indexed by TBaseType; codes 13 and 14 only exist as conversion targets.
constexpr BaseInfo kBaseTypes[] = {
    {"Integer", 4, 'i'}, {"Char", 1, 'c'},   {"Boolean", 4, 'b'}, {"Real", 8, 'f'},
    {"string", 4, 's'},  {"Byte", 1, 'n'},   {"Word", 2, 'w'},    {"Void", 0, 'v'},
    {"Pointer", 4, 'p'}, {"object", 4, 'o'}, {"record", 0, 'r'},  {"union", 0, 'u'},
    {"enum", 4, 'i'},
};
// The table has 13 rows, codes 0 to 12. Codes 13 and 14 fall outside it and get the fallbacks in
// BaseSize, BaseTypeName and SignatureLetters.
constexpr uint8_t kNamedBaseTypes = sizeof kBaseTypes / sizeof kBaseTypes[0];

}  // namespace

// Record and union rows hold size 0 because their size comes from their identifier. Codes past the
// table also give 0.
int32_t BaseSize(uint8_t baseType) noexcept { return baseType < kNamedBaseTypes ? kBaseTypes[baseType].size : 0; }

std::string_view BaseTypeName(uint8_t baseType) noexcept {
  return baseType < kNamedBaseTypes ? kBaseTypes[baseType].name : std::string_view("Void");
}

// Pointer equality covers both nil and two references to the same pool string. Only when both are
// non-nil are the contents compared with sameName, so nil against any non-nil text is false.
bool SameText(TText a, TText b) noexcept { return a == b || (a && b && sameName(*a, *b)); }

// --- Pool --------------------------------------------------------------------

TText TKXTextPool::Intern(std::string_view text) {
  // The empty text interns to nil, and TextOf turns nil back into an empty view.
  if (text.empty()) return nullptr;
  if (auto it = index_.find(text); it != index_.end()) return it->second;
  // A deque never moves existing elements when it grows. Earlier references, and the string_view
  // keys in index_, therefore stay valid.
  const std::string& kept = texts_.emplace_back(text);
  // The key views the kept copy, not the caller's text, which need not outlive this call.
  index_.emplace(std::string_view(kept), &kept);
  return &kept;
}

bool TKXTextPool::Owns(TText text) const noexcept {
  if (!text) return false;
  auto it = index_.find(std::string_view(*text));
  // Owns compares addresses, so an equal string held by another pool gives false.
  return it != index_.end() && it->second == text;
}

void TKXTextPool::Clear() noexcept {
  index_.clear();
  texts_.clear();
}

// Swapping the deques keeps every element's address. The index's keys and every TText handed out
// still point at live strings, now in the other pool.
void TKXTextPool::Swap(TKXTextPool& other) noexcept {
  texts_.swap(other.texts_);
  index_.swap(other.index_);
}

// --- Descriptors -------------------------------------------------------------

int64_t TValueDesc::ElementCount() const noexcept {
  // A scalar skips the loop and counts 1 element.
  int64_t n = 1;
  // At most 8 factors of at most 2^32 each would overflow; saturate instead,
  // any such array is far beyond the machine's memory anyway.
  for (int d = 1; d <= DimCount && d <= kMaxDimensions; ++d) {
    int64_t len = Length(d);
    // A dimension with High below Low makes the whole array empty.
    if (len <= 0) return 0;
    // Checking before multiplying saturates instead of overflowing. An open array's dimension
    // alone contributes 2^31.
    if (n > INT64_MAX / len) return INT64_MAX;
    n *= len;
  }
  return n;
}

TValue IntValue(int32_t value) noexcept {
  TValue v;
  v.Int = value;
  return v;
}

TValue RealValue(double value) noexcept {
  TValue v;
  v.Real = value;
  return v;
}

TValue TextValue(TText value) noexcept {
  TValue v;
  v.Text = value;
  return v;
}

TValueDesc TypeDesc(uint8_t baseType, TText typeName) {
  TValueDesc d;
  d.BaseType = baseType;
  d.TypeName = typeName;
  return d;
}

TValueDesc IntConst(int32_t value, uint8_t baseType, TText typeName) {
  TValueDesc d = TypeDesc(baseType, typeName);
  d.Access = acConstant;
  d.Value = IntValue(value);
  return d;
}

TValueDesc RealConst(double value) {
  TValueDesc d = TypeDesc(btReal);
  d.Access = acConstant;
  d.Value = RealValue(value);
  return d;
}

TValueDesc BoolConst(bool value) {
  TValueDesc d = TypeDesc(btBoolean);
  d.Access = acConstant;
  d.BoolValue = value ? 1 : 0;
  // Value.Int holds -1 for true, as the run time stores Booleans. BoolValue keeps 0/1 for
  // ValueText.
  d.Value = IntValue(value ? -1 : 0);
  return d;
}

TValueDesc TextConst(TText value) {
  TValueDesc d = TypeDesc(btString);
  d.Access = acConstant;
  d.Value = TextValue(value);
  return d;
}

TValueDesc NilConst(uint8_t baseType, TText typeName) { return IntConst(0, baseType, typeName); }

bool AddArrayRanges(TValueDesc& desc, std::span<const TRange> rangesAsWritten) noexcept {
  if (desc.OpenArray || desc.DimCount > kMaxDimensions) return false;
  // DimCount is at most 8 here, so the subtraction cannot go negative. For example, an element
  // with 2 dimensions accepts at most 6 more ranges.
  if (rangesAsWritten.size() > size_t(kMaxDimensions - desc.DimCount)) return false;
  // All ranges are checked before any is written, so on failure desc is left unchanged.
  for (const TRange& r : rangesAsWritten)
    if (r.High < r.Low) return false;
  // The last range written varies fastest, so it takes the lowest new number.
  for (size_t i = rangesAsWritten.size(); i-- > 0;) {
    desc.Low[desc.DimCount] = rangesAsWritten[i].Low;
    desc.High[desc.DimCount] = rangesAsWritten[i].High;
    ++desc.DimCount;
  }
  return true;
}

TValueDesc OpenArrayOf(const TValueDesc& element) noexcept {
  TValueDesc d = element;
  // The element's own dimensions are dropped, and every unused bound is reset to 0.
  for (int i = 0; i < kMaxDimensions; ++i) d.Low[i] = d.High[i] = 0;
  d.DimCount = 1;
  d.Low[0] = 0;
  d.High[0] = kOpenArrayHigh;
  d.OpenArray = true;
  return d;
}

int64_t StorageSize(const TValueDesc& desc, int32_t elementSize) noexcept {
  int64_t count = desc.ElementCount();
  if (elementSize <= 0 || count == 0) return 0;
  if (count > INT64_MAX / elementSize) return INT64_MAX;
  return count * elementSize;
}

// --- Identity ----------------------------------------------------------------

bool Identical(const TValueDesc& a, const TValueDesc& b, bool openArrays) noexcept {
  if (a.BaseType != b.BaseType || a.DimCount != b.DimCount) return false;
  if (a.DimCount > kMaxDimensions) return false;
  // Without openArrays, an open array on either side fails. With it, both sides must agree.
  if (openArrays ? a.OpenArray != b.OpenArray : (a.OpenArray || b.OpenArray)) return false;
  // Names are compared only for records, unions and enumerations. Pointers with different
  // TypeNames still pass this check.
  if ((a.BaseType == btRecord || a.BaseType == btUnion || a.BaseType == btEnum) &&
      !SameText(a.TypeName, b.TypeName))
    return false;
  // Only lengths are compared, so array[1..3] and array[0..2] of the same element are identical.
  for (int d = 1; d <= a.DimCount; ++d)
    if (a.Length(d) != b.Length(d)) return false;
  return true;
}

// --- Texts -------------------------------------------------------------------

namespace {

std::string ArrayText(const TValueDesc& desc, std::string_view element) {
  std::string text;
  if (desc.OpenArray) {
    text = "array of ";
  } else if (desc.DimCount > 0 && desc.DimCount <= kMaxDimensions) {
    text = "array[";
    // Printing from dimension DimCount down gives the ranges in written order, for example
    // "array[1..3, 0..9] of Integer". A DimCount outside 1..8 prints only the element.
    for (int d = desc.DimCount; d >= 1; --d) {
      text += std::to_string(desc.Low[d - 1]);
      text += "..";
      text += std::to_string(desc.High[d - 1]);
      if (d > 1) text += ", ";
    }
    text += "] of ";
  }
  text += element;
  return text;
}

}  // namespace

std::string TypeText(const TValueDesc& desc) {
  return ArrayText(desc, desc.TypeName ? std::string_view(*desc.TypeName) : BaseTypeName(desc.BaseType));
}

std::string BaseText(const TValueDesc& desc) { return ArrayText(desc, BaseTypeName(desc.BaseType)); }

bool PassedByAddress(const TValueDesc& param) noexcept {
  // Value parameters go by value even when they are arrays or records.
  if (param.Access == pmVar || param.OpenArray) return true;
  return param.Access == pmConst && (param.DimCount > 0 || param.IsRecordLike());
}

std::string SignatureLetters(const TValueDesc& desc, bool byAddress) {
  std::string s;
  if (byAddress || desc.OpenArray) s += 'a';
  s += desc.BaseType < kNamedBaseTypes ? kBaseTypes[desc.BaseType].letter : 'v';
  if (desc.OpenArray)
    s += 'i';
  else if (desc.DimCount > 0)
    s += std::to_string(desc.ElementCount());
  return s;
}

std::string ProcedureSignature(const TValueDesc& result, std::span<const TValueDesc> params) {
  // A function returning Integer, with a var Real parameter and an array of Char parameter, gives
  // "xi" + "af" + "aci" = "xiafaci".
  std::string s = "x" + SignatureLetters(result);
  for (const TValueDesc& p : params) s += SignatureLetters(p, PassedByAddress(p));
  return s;
}

std::string RealText(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // The comparison is also true for negative zero, so it prints "0" as well.
  if (value == 0) return "0";
  char buf[40];
  // One digit before the point and 14 after give 15 significant digits.
  std::snprintf(buf, sizeof buf, "%.14e", value);  // [-]d.dddddddddddddde[+-]x
  const char* p = buf;
  std::string text;
  if (*p == '-') {
    text += '-';
    ++p;
  }
  std::string digits;
  for (; *p && *p != 'e'; ++p)
    if (*p != '.') digits += *p;
  int exponent = *p == 'e' ? std::atoi(p + 1) : 0;  // value = d.ddd x 10^exponent
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  // 1e20 gives digits "1" and exponent 20, so "1E20". 1.5e-5 gives "15" and -5, so "1.5E-5".
  if (exponent >= 15 || exponent < -4) {
    text += digits[0];
    if (digits.size() > 1) text += "." + digits.substr(1);
    text += 'E';
    text += std::to_string(exponent);
  } else if (exponent >= 0) {
    // 123.5 gives digits "1235", exponent 2 and whole 3, so "123.5". 1000 gives "1" and whole 4,
    // padded to "1000".
    size_t whole = size_t(exponent) + 1;
    if (digits.size() <= whole) {
      text += digits + std::string(whole - digits.size(), '0');
    } else {
      text += digits.substr(0, whole) + "." + digits.substr(whole);
    }
  } else {
    // 0.00125 gives exponent -3 and digits "125", so "0." + "00" + "125".
    text += "0." + std::string(size_t(-exponent - 1), '0') + digits;
  }
  return text;
}

std::string ValueText(const TValueDesc& c) {
  // Arrays have no constant text.
  if (c.DimCount > 0) return "";
  switch (c.BaseType) {
    case btInteger:
    case btEnum:
    case btByte:
    case btWord:
      return std::to_string(c.Value.Int);
    case btChar: {
      // Only the low byte counts. Code 10 prints "#10".
      unsigned code = unsigned(c.Value.Int) & 0xFF;
      if (code < 32) return "#" + std::to_string(code);
      return std::string("'") + char(code) + "'";
    }
    case btBoolean:
      return c.BoolValue ? "True" : "False";
    case btReal:
      return RealText(c.Value.Real);
    case btString:
      // A nil text prints as ''.
      return "'" + std::string(TextOf(c.Value.Text)) + "'";
    case btPointer:
    case btObject: {
      if (c.Value.Int == 0) return "nil";
      char buf[16];
      // For example, 255 prints "$000000FF".
      std::snprintf(buf, sizeof buf, "$%08X", unsigned(c.Value.Int));
      return buf;
    }
    default:
      // Void, record, union and the codes past the table give an empty text.
      return "";
  }
}

}  // namespace kx
