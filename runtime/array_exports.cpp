// Generic operations on script arrays, reached through TArray descriptors:
// element access through Variants, copying with widening, sorting,
// reversing, binary search, joining into text and clearing.  Every function
// checks the whole element range against the address space before it
// changes anything.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/adapter.h"
#include "runtime/blocks.h"
#include "runtime/exports.h"
#include "runtime/variants.h"

namespace kx::runtime {
namespace {

const char* const kIndexOutOfRange = "Index is out of array range";

// Bytes per element; 0 for codes whose elements these functions cannot touch.
size_t elementSize(int32_t code) {
  switch (code) {
    case vtChar: case vtByte: return 1;
    case vtWord: return 2;
    case vtInteger: case vtBoolean: case vtString: case vtPointer: case vtObject: case vtEnum: return 4;
    case vtReal: case vtDateTime: return 8;
    case vtRecord: return 16;  // TComplex
    default: return 0;
  }
}

// A checked host view of an array's elements.
struct Elements {
  int32_t code;
  size_t size;       // bytes per element, 0 when untouchable
  int32_t count;     // 0 for a negative count
  Addr data;
  uint8_t* host;     // nullptr when there is nothing to touch

  explicit Elements(const TArray& a)
      : code(a.ElemType), size(elementSize(a.ElemType)), count(std::max(a.Count, 0)), data(a.Data), host(nullptr) {
    if (count > 0 && size > 0) host = mem::bytes(data, size * size_t(count));
  }
  uint8_t* at(int32_t i) const { return host + size * size_t(i); }
  Addr addressOf(int32_t i) const { return data + Addr(size * size_t(i)); }
  void checkIndex(int32_t i) const {
    if (i < 0 || i >= count) throw ERangeError(kIndexOutOfRange);
  }
};

template <class T>
T read(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The element at p as a Variant of its own code; a string element's
// Variant refers to the element's text without copying it.
Variant itemVariant(int32_t code, const uint8_t* p) {
  Variant v;
  v.VType = code;
  switch (code) {
    case vtInteger: case vtString: case vtPointer: case vtObject: case vtEnum: v.setInt(read<int32_t>(p)); break;
    case vtBoolean: v.setInt(read<int32_t>(p) ? -1 : 0); break;
    case vtChar: v.Value[0] = p[0]; break;
    case vtByte: v.setInt(p[0]); break;
    case vtWord: v.setInt(read<uint16_t>(p)); break;
    case vtReal: case vtDateTime: v.setReal(read<double>(p)); break;
    default: break;  // TComplex and codes without elements: 8 zero bytes
  }
  return v;
}

// The order of elements: a strict "less than" on raw element bytes.
bool lessThan(int32_t code, const uint8_t* a, const uint8_t* b) {
  switch (code) {
    case vtInteger: case vtBoolean: case vtPointer: case vtObject: case vtEnum:
      return read<int32_t>(a) < read<int32_t>(b);
    case vtChar: case vtByte: return a[0] < b[0];
    case vtWord: return read<uint16_t>(a) < read<uint16_t>(b);
    case vtReal: case vtDateTime: return read<double>(a) < read<double>(b);  // false whenever a NaN takes part
    case vtString: return str::view(read<Addr>(a)) < str::view(read<Addr>(b));  // bytes unsigned, prefix first
    default: return false;
  }
}

void swapElements(uint8_t* a, uint8_t* b, size_t size) { std::swap_ranges(a, a + size, b); }

// Quicksort of a[L..R] with the middle element as pivot, following the
// pivot's index through exchanges.  It recurses into the smaller side and
// loops on the larger, so the native stack grows with log n at most.  The
// scans stop at the pivot because "less" is irreflexive (NaN included); the
// range guards only make that independent of the comparison.
void quickSort(const Elements& e, int32_t L, int32_t R) {
  while (L < R) {
    int32_t i = L, j = R, p = L + (R - L) / 2;
    do {
      while (i < R && lessThan(e.code, e.at(i), e.at(p))) ++i;
      while (j > L && lessThan(e.code, e.at(p), e.at(j))) --j;
      if (i <= j) {
        if (i != j) swapElements(e.at(i), e.at(j), e.size);
        if (p == i) p = j;
        else if (p == j) p = i;
        ++i;
        --j;
      }
    } while (i <= j);
    if (j - L < R - i) {
      if (L < j) quickSort(e, L, j);
      L = i;
    } else {
      if (i < R) quickSort(e, i, R);
      R = j;
    }
  }
}

// Strings are compared through their references: check them all before the
// sort or search moves anything.
void checkStrings(const Elements& e) {
  if (e.code != vtString) return;
  for (int32_t i = 0; i < e.count; ++i) (void)str::view(read<Addr>(e.at(i)));
}

}  // namespace

int32_t ArrayItemCount(TArray a) { return a.Count; }

Variant GetArrayItem(TArray a, int32_t index) {
  if (index < 0 || index >= a.Count) throw ERangeError(kIndexOutOfRange);
  size_t size = elementSize(a.ElemType);
  if (size == 0) return Variant::ofInt(a.ElemType, 0);
  return itemVariant(a.ElemType, mem::bytes(a.Data + Addr(size * size_t(index)), size));
}

void SetArrayItem(TArray a, int32_t index, Variant value) {
  if (index < 0 || index >= a.Count) throw ERangeError(kIndexOutOfRange);
  size_t size = elementSize(a.ElemType);
  if (size == 0 || a.ElemType == vtRecord) return;
  Addr at = a.Data + Addr(size * size_t(index));
  mem::check(at, size);
  storeVariant(value, a.ElemType, at, int(std::min<size_t>(size, 4)));  // Char, Byte, Word: their own width only
}

void CopyArray(TArray source, TArray dest, int32_t count) {
  if (count == kWholeBlock) {
    if (source.Count != dest.Count) throw ERangeError(kIndexOutOfRange);
    count = source.Count;
  }
  if (count < 1) return;
  if (count > source.Count || count > dest.Count) throw ERangeError(kIndexOutOfRange);
  const Elements from(source), to(dest);
  const int32_t s = from.code, d = to.code;
  if (s == vtString && d == vtString) {
    std::vector<String> texts;  // taken first: the arrays may overlap
    texts.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) texts.push_back(String::borrow(read<Addr>(from.at(i))));
    for (int32_t i = 0; i < count; ++i) str::assignAt(to.addressOf(i), texts[size_t(i)].ref());
    return;
  }
  if (s == d || (d == vtInteger && s == vtEnum) || (d == vtReal && s == vtDateTime)) {
    if (from.size > 0) std::memmove(to.at(0), from.at(0), from.size * size_t(count));
    return;
  }
  const bool widenFrom = s == vtInteger || s == vtByte || s == vtWord;
  const bool widenTo = d == vtInteger || d == vtReal || d == vtByte || d == vtWord;
  if (!widenFrom || !widenTo) throw EConvertError("");
  std::vector<int32_t> values(size_t(count), 0);  // read first: the arrays may overlap
  for (int32_t i = 0; i < count; ++i)
    values[size_t(i)] = s == vtInteger ? read<int32_t>(from.at(i)) : s == vtByte ? from.at(i)[0] : read<uint16_t>(from.at(i));
  for (int32_t i = 0; i < count; ++i) {
    int32_t v = values[size_t(i)];
    uint8_t* p = to.at(i);
    switch (d) {
      case vtInteger: std::memcpy(p, &v, 4); break;
      case vtByte: p[0] = uint8_t(v); break;
      case vtWord: { uint16_t w = uint16_t(v); std::memcpy(p, &w, 2); break; }
      default: { double r = v; std::memcpy(p, &r, 8); break; }
    }
  }
}

void SortArray(TArray a) {
  const Elements e(a);
  if (e.count < 2 || e.size == 0 || e.code == vtRecord) return;
  checkStrings(e);
  quickSort(e, 0, e.count - 1);
}

void ReverseArray(TArray a) {
  const Elements e(a);
  if (e.size == 0 || e.code == vtRecord) return;
  for (int32_t k = 0; k < e.count - 1 - k; ++k) swapElements(e.at(k), e.at(e.count - 1 - k), e.size);
}

int32_t ArrayBinarySearch(TArray a, Variant value, int32_t index, int32_t count) {
  const Elements e(a);
  if (e.code == vtRecord || e.size == 0) return -1;
  // The value converted to the element type, in an element's own bytes.
  uint8_t key[8] = {};
  String text;
  if (e.code == vtString) {
    text = String(variantText(value));
    Addr ref = text.ref();
    std::memcpy(key, &ref, 4);
  } else {
    uint64_t bits = variantPayload(value, e.code);
    std::memcpy(key, &bits, 8);
  }
  checkStrings(e);
  int64_t lo = std::max<int64_t>(index, 0);
  int64_t hi = std::min<int64_t>(int64_t(index) + count - 1, int64_t(e.count) - 1);
  while (lo <= hi) {
    int32_t mid = int32_t((lo + hi) / 2);
    if (lessThan(e.code, e.at(mid), key)) lo = mid + 1;
    else if (lessThan(e.code, key, e.at(mid))) hi = mid - 1;
    else return mid;
  }
  return -1;
}

std::string ArrayToStr(TArray a, Str separator) {
  const Elements e(a);
  const std::string sep(separator.view());
  std::string out;
  for (int32_t i = 0; i < e.count; ++i) {
    if (i > 0) out += sep;
    if (e.size > 0) out += variantText(itemVariant(e.code, e.at(i)));
    if (out.size() > size_t(str::kMaxLength)) throw EOutOfMemory("Out of memory");
  }
  return out;
}

void ClearArray(TArray a) {
  const Elements e(a);
  if (e.count == 0 || e.size == 0) return;
  if (e.code == vtString) {
    for (int32_t i = 0; i < e.count; ++i) str::assignAt(e.addressOf(i), 0);
    return;
  }
  std::memset(e.host, 0, e.size * size_t(e.count));
}

void registerArrayExports() {
  KX_EXPORT(ArrayItemCount);
  KX_EXPORT(GetArrayItem);
  KX_EXPORT(SetArrayItem);
  KX_EXPORT(CopyArray);
  KX_EXPORT(SortArray);
  KX_EXPORT(ReverseArray);
  KX_EXPORT(ArrayBinarySearch);
  KX_EXPORT(ArrayToStr);
  KX_EXPORT(ClearArray);
}

}  // namespace kx::runtime
