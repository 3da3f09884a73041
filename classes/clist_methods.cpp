// The published methods of CList and its element classes.
#include <algorithm>
#include <cstring>
#include <vector>

#include "classes/class_builder.h"
#include "classes/clist.h"
#include "classes/cstream.h"

namespace kx::runtime {
// GetData (the getter of Data) returns a TSafePointer through the result slot.
template <>
struct ResultTraits<TSafePointer> : RecordResult<TSafePointer> {};
}  // namespace kx::runtime

namespace kx::classes {
namespace {

// The script's "all" or "last" marker, the largest Int32: AddArray reads it as the array's whole
// count, lastStart as the last element, and CopyToArray passes it on to copyElements.
constexpr int32_t kAll = 2147483647;

// ---- CList: Integer values ----------------------------------------------------

int32_t Add(int32_t value, CList& self) { return self.addInt(value); }

// The checked bytes of n elements of a script array, copied out first: the
// array may be this list's own storage, which growing moves.
std::vector<uint8_t> arrayBytes(const TArray& arr, int32_t n) {
  // The product is taken in size_t, so a large count times an 8-byte width cannot overflow 32
  // bits; a type without elements has size 0 and gives the empty vector.
  const size_t size = size_t(n) * size_t(elementSize(arr.ElemType));
  if (size == 0) return {};
  const uint8_t* from = mem::bytes(arr.Data, size);  // checked before anything is allocated
  return std::vector<uint8_t>(from, from + size);
}

// Appends count elements of arr (2147483647: all of them), converted.
void AddArray(TArray arr, int32_t count, CList& self) {
  // Order matters here: a count that becomes 0 or less returns before any check, so AddArray(arr,
  // 0) does nothing even for an unconvertible array; a count above arr.Count (7 of 5 elements)
  // raises.
  if (count == kAll) count = arr.Count;
  if (count < 1) return;
  if (count > arr.Count) throw ERangeError("Index is out of array range");
  // Checked before the list grows, so a failed conversion leaves the count unchanged.
  checkConvertible(arr.ElemType, self.elementType());
  std::vector<uint8_t> bytes = arrayBytes(arr, count);
  // New elements start at the old count: adding 2 to a list of 3 calls setCount(5) and converts
  // into elements 3 and 4 at data + 3 * width.
  const int32_t from = self.count();
  self.setCount(from + count);
  convertElements(arr.ElemType, bytes.data(), self.elementType(),
                  mem::bytes(self.data() + Addr(from) * Addr(self.width()), size_t(count) * size_t(self.width())), count);
}

// Raw bytes, not converted values: a 3-element CByteList added to a CIntList appends 3 bytes,
// which appendBytes pads to one whole integer.
void AddList(CList& other, CList& self) {
  if (other.byteSize() == 0) return;
  self.appendBytes(mem::bytes(other.data(), size_t(other.byteSize())), other.byteSize());
}

void Delete(int32_t index, CList& self) { self.remove(index); }
void Insert(int32_t index, int32_t value, CList& self) { self.insertInt(index, value); }
int32_t GetValues(int32_t index, CList& self) { return self.intAt(index); }
void SetValues(int32_t index, int32_t value, CList& self) { self.setInt(index, value); }

// The array is checked and copied before the list is touched, so a failure leaves the old
// contents; setCount(0) and then setCount(n) makes every element 0 before the converted values are
// written over them.
void AssignArray(TArray arr, CList& self) {
  if (arr.Count < 0) throw ERangeError("Index is out of array range");
  checkConvertible(arr.ElemType, self.elementType());
  std::vector<uint8_t> bytes = arrayBytes(arr, arr.Count);
  self.setCount(0);
  self.setCount(arr.Count);
  if (arr.Count > 0)
    convertElements(arr.ElemType, bytes.data(), self.elementType(),
                    mem::bytes(self.data(), size_t(self.byteSize())), arr.Count);
}

// Clear keeps the count and only zeroes the elements; SetCount(0) is what empties the list.
void Clear(CList& self) { self.zero(); }
bool Equals(CList& other, CList& self) { return self.equals(other); }

// Only a negative start raises; a start at or past the count finds nothing. The value is not
// truncated, so on a byte list -1 never matches an element of 255.
int32_t IndexOf(int32_t value, int32_t fromIndex, CList& self) {
  if (fromIndex < 0) throw ERangeError("");
  for (int32_t k = fromIndex, n = self.count(); k < n; ++k)
    if (self.intAt(k) == value) return k;
  return -1;
}

// FromIndex 2147483647 means the last element.
int32_t lastStart(int32_t fromIndex, const CList& self) {
  // On an empty list the marker gives -1, so LastIndexOf's loop never runs and returns -1, while
  // any explicit index on an empty list raises.
  if (fromIndex == kAll) return self.count() - 1;
  if (fromIndex < 0 || fromIndex >= self.count()) throw ERangeError("");
  return fromIndex;
}

int32_t LastIndexOf(int32_t value, int32_t fromIndex, CList& self) {
  for (int32_t k = lastStart(fromIndex, self); k >= 0; --k)
    if (self.intAt(k) == value) return k;
  return -1;
}

// The searched range: from max(index, 0) to min(index + count - 1, last), without overflow.
template <class T, class Get>
int32_t binarySearch(T value, int32_t index, int32_t count, int32_t listCount, Get get) {
  // Computed in 64 bits: index 10 with count 2147483647 gives 2147483656, which is then clipped to
  // the last element; a negative index starts at 0, and count 0 leaves hi below lo and returns -1.
  int64_t lo = std::max(index, 0);
  int64_t hi = std::min<int64_t>(int64_t(index) + count - 1, int64_t(listCount) - 1);
  while (lo <= hi) {
    int64_t mid = (lo + hi) / 2;
    T e = get(int32_t(mid));
    // Needs the list in ascending order; with equal elements the one returned is whichever the
    // halving reaches first, not necessarily the first.
    if (e < value) lo = mid + 1;
    else if (value < e) hi = mid - 1;
    else return int32_t(mid);
  }
  return -1;
}

// Value is truncated to the width first; bytes and words compare unsigned.
int32_t BinarySearch(int32_t value, int32_t index, int32_t count, CList& self) {
  // Matches intAt's zero-extension: on a byte list 257 searches for 1 and -1 for 255.
  if (self.width() == 1) value = value & 0xFF;
  else if (self.width() == 2) value = value & 0xFFFF;
  return binarySearch<int32_t>(value, index, count, self.count(), [&](int32_t k) { return self.intAt(k); });
}

void Exchange(int32_t index1, int32_t index2, CList& self) { self.exchange(index1, index2); }
void Sort(CList& self) { self.sort(); }
// CList::loadFrom and CList::saveTo take the stream's read and write.
void LoadFromStream(CStream& stream, CList& self) {
  // loadFrom zero-fills whatever a short read leaves, so a truncated stream gives zeros rather
  // than an error.
  self.loadFrom([&](void* p, size_t n) { return stream.read(p, n); });
}
void SaveToStream(CStream& stream, CList& self) {
  self.saveTo([&](const void* p, size_t n) { stream.writeExact(p, n); });
}
void Reverse(CList& self) { self.reverse(); }

// A view of the list's own storage, not a copy: writes through it change the list, and it still
// points to the old block after growth moves the storage.
TArray AsArray(CList& self) { return TArray{self.elementType(), 0, self.count(), self.data()}; }
TSafePointer GetData(CList& self) { return TSafePointer{self.byteSize(), self.data()}; }

// A negative size changes nothing; size 0 passes no pointer and no bytes, so no memory is checked.
void SetData(TSafePointer p, CList& self) {
  if (p.Size < 0) return;
  self.assignBytes(p.Size ? mem::bytes(p.Ptr, size_t(p.Size)) : nullptr, p.Size);
}

int32_t GetCapacity(CList& self) { return self.capacity(); }
void SetCapacity(int32_t value, CList& self) { self.setCapacity(value); }
int32_t GetCount(CList& self) { return self.count(); }
void SetCount(int32_t value, CList& self) { self.setCount(value); }
int32_t DataSize(CList& self) { return self.byteSize(); }
String ToHexString(CList& self) { return String(self.toHexString()); }

void CopyToArray(TArray arr, int32_t count, CList& self) {
  copyElements(self.elementType(), self.data(), self.count(), arr.ElemType, arr.Data, arr.Count, count);
}

void TrimToSize(CList& self) { self.trimToSize(); }

// ---- Open arrays ------------------------------------------------------------------

// The values are read first: they may lie in this list's own storage.
void IntAddRange(OpenArray<int32_t> values, CIntList& self) {
  // Each addInt may grow and move the storage, which is why the loop over the copy follows the
  // read of every value.
  std::vector<int32_t> copy(size_t(values.size()));
  for (int32_t k = 0; k < values.size(); ++k) copy[size_t(k)] = values[k];
  for (int32_t v : copy) self.addInt(v);
}

void FloatAddRange(OpenArray<double> values, CFloatList& self) {
  std::vector<double> copy(size_t(values.size()));
  for (int32_t k = 0; k < values.size(); ++k) copy[size_t(k)] = values[k];
  for (double v : copy) self.addReal(v);
}

// ---- CFloatList: Real values --------------------------------------------------------

int32_t FloatAdd(double value, CFloatList& self) { return self.addReal(value); }
void FloatDelete(int32_t index, CFloatList& self) { self.remove(index); }
void FloatInsert(int32_t index, double value, CFloatList& self) { self.insertReal(index, value); }
double FloatGetValues(int32_t index, CFloatList& self) { return self.realAt(index); }
void FloatSetValues(int32_t index, double value, CFloatList& self) { self.setReal(index, value); }

// Exact equality of doubles: a list holding 0.1 + 0.2 does not match 0.3.
int32_t FloatIndexOf(double value, int32_t fromIndex, CFloatList& self) {
  if (fromIndex < 0) throw ERangeError("");
  for (int32_t k = fromIndex, n = self.count(); k < n; ++k)
    if (self.realAt(k) == value) return k;
  return -1;
}

int32_t FloatLastIndexOf(double value, int32_t fromIndex, CFloatList& self) {
  for (int32_t k = lastStart(fromIndex, self); k >= 0; --k)
    if (self.realAt(k) == value) return k;
  return -1;
}

// No truncation here: the value is compared as a double against realAt.
int32_t FloatBinarySearch(double value, int32_t index, int32_t count, CFloatList& self) {
  return binarySearch<double>(value, index, count, self.count(), [&](int32_t k) { return self.realAt(k); });
}

void FloatSort(CFloatList& self) { self.sort(); }

}  // namespace

void registerListClasses() {
  auto list = publishClass<CList>();
  list.assign();
  list.method<&Add>("Add");
  list.method<&LoadFromStream>("LoadFromStream");
  list.method<&SaveToStream>("SaveToStream");
  list.method<&AddArray>("AddArray");
  list.method<&AddList>("AddList");
  list.method<&Delete>("Delete");
  list.method<&Insert>("Insert");
  list.method<&GetValues>("GetValues");
  list.method<&SetValues>("SetValues");
  list.method<&AssignArray>("AssignArray");
  list.method<&Clear>("Clear");
  list.method<&Equals>("Equals");
  list.method<&IndexOf>("IndexOf");
  list.method<&LastIndexOf>("LastIndexOf");
  list.method<&BinarySearch>("BinarySearch");
  list.method<&Exchange>("Exchange");
  list.method<&Sort>("Sort");
  list.method<&Reverse>("Reverse");
  list.method<&AsArray>("AsArray");
  list.method<&GetData>("GetData");
  list.method<&SetData>("SetData");
  list.method<&GetCapacity>("GetCapacity");
  list.method<&SetCapacity>("SetCapacity");
  list.method<&GetCount>("GetCount");
  list.method<&SetCount>("SetCount");
  list.method<&DataSize>("DataSize");
  list.method<&ToHexString>("ToHexString");
  list.method<&CopyToArray>("CopyToArray");
  list.method<&TrimToSize>("TrimToSize");

  // The byte and word lists add only a constructor and use CList's Integer methods, whose values
  // are zero-extended.
  publishClass<CByteList>().constructor<int32_t>();
  publishClass<CWordList>().constructor<int32_t>();
  auto ints = publishClass<CIntList>();
  ints.constructor<int32_t>();
  ints.method<&IntAddRange>("AddRange");
  auto reals = publishClass<CFloatList>();
  reals.constructor<int32_t>();
  // The Real forms are registered again on CFloatList under the names CList uses; methods not
  // listed here (AddArray, Exchange, Reverse and the rest) come from CList's registration.
  reals.method<&FloatAdd>("Add");
  reals.method<&FloatAddRange>("AddRange");
  reals.method<&FloatDelete>("Delete");
  reals.method<&FloatInsert>("Insert");
  reals.method<&FloatGetValues>("GetValues");
  reals.method<&FloatSetValues>("SetValues");
  reals.method<&FloatIndexOf>("IndexOf");
  reals.method<&FloatLastIndexOf>("LastIndexOf");
  reals.method<&FloatBinarySearch>("BinarySearch");
  reals.method<&FloatSort>("Sort");
}

}  // namespace kx::classes
