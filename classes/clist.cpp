// Number lists: storage, element access, conversions and sorting.
#include "classes/clist.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/strfuncs.h"
#include "vm/heap.h"

namespace kx::classes {
namespace {

// Passed as the count to copyElements to mean all elements; both arrays must then have the same
// count.
constexpr int32_t kAll = 2147483647;

// Index errors of the list carry an empty message, those of array copies a text.
[[noreturn]] void rangeError() { throw ERangeError(""); }
[[noreturn]] void arrayRangeError() { throw ERangeError("Index is out of array range"); }

// Log2 of the element width, turning element counts into byte counts by a shift; any width other
// than 1, 2 and 4 counts as 8.
uint8_t shiftOf(int32_t width) { return width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3; }

// Sorts values[lo..hi] by the list rule: pivot value at the middle, scan,
// exchange.  The smaller side recurses and the larger one loops, so the
// depth stays logarithmic; the order of the disjoint sides does not change
// the result.
template <class T>
void quickSort(T* v, int32_t lo, int32_t hi) {
  // Hoare-style scan: afterwards lo..j hold values not above the pivot and i..hi values not below
  // it. With lo 0, hi 9, j 2 and i 4, the left side (2) is smaller than the right (5), so 0..2
  // recurses and the loop continues with lo 4.
  while (lo < hi) {
    int32_t i = lo, j = hi;
    // The midpoint is summed in 64 bits so lo + hi cannot overflow int32.
    const T pivot = v[(int64_t(lo) + hi) / 2];
    do {
      while (v[i] < pivot) ++i;
      while (pivot < v[j]) --j;
      if (i <= j) {
        std::swap(v[i], v[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (j - lo < hi - i) {
      if (lo < j) quickSort(v, lo, j);
      lo = i;
    } else {
      if (i < hi) quickSort(v, i, hi);
      hi = j;
    }
  }
}

// Element bytes go through memcpy, so no alignment is assumed.
template <class T>
T loadAt(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
void storeAt(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

}  // namespace

// Byte width per element type code; 0 marks a type that no copy or conversion accepts.
int32_t elementSize(int32_t type) {
  switch (type) {
    case vtChar: case vtByte: return 1;
    case vtWord: return 2;
    case vtInteger: case vtBoolean: case vtString: case vtPointer: case vtObject: case vtEnum: return 4;
    case vtReal: case vtDateTime: return 8;
    case vtRecord: return 16;
    default: return 0;
  }
}

namespace {

// Same type, enum into integer, or date-time into real copy bytes unchanged. Strings never qualify
// and converts rejects them too, so string arrays cannot be copied here.
bool copiesBytes(int32_t from, int32_t to) {
  return (from == to && from != vtString) || (to == vtInteger && from == vtEnum) || (to == vtReal && from == vtDateTime);
}
bool converts(int32_t from, int32_t to) {
  auto integral = [](int32_t t) { return t == vtInteger || t == vtByte || t == vtWord; };
  return integral(from) && (integral(to) || to == vtReal);
}

}  // namespace

void checkConvertible(int32_t from, int32_t to) {
  if (elementSize(from) == 0 || elementSize(to) == 0 || !(copiesBytes(from, to) || converts(from, to)))
    throw EConvertError("");
}

// Other pairs widen each source to int32 (byte and word unsigned) and store it truncated: word 300
// becomes byte 44, byte 200 becomes real 200.0. The default case only sees vtReal, the one
// non-integral target converts allows.
void convertElements(int32_t fromType, const uint8_t* from, int32_t toType, uint8_t* to, int32_t n) {
  checkConvertible(fromType, toType);
  if (copiesBytes(fromType, toType)) {
    std::memmove(to, from, size_t(n) * size_t(elementSize(fromType)));
    return;
  }
  const int32_t fs = elementSize(fromType), ts = elementSize(toType);
  for (int32_t k = 0; k < n; ++k) {
    const uint8_t* s = from + size_t(k) * size_t(fs);
    int32_t v = fromType == vtByte ? *s : fromType == vtWord ? loadAt<uint16_t>(s) : loadAt<int32_t>(s);
    uint8_t* d = to + size_t(k) * size_t(ts);
    switch (toType) {
      case vtByte: *d = uint8_t(v); break;
      case vtWord: storeAt<uint16_t>(d, uint16_t(v)); break;
      case vtInteger: storeAt<int32_t>(d, v); break;
      default: storeAt<double>(d, double(v)); break;
    }
  }
}


// Both counts are checked before any byte is touched; a count below 1 copies nothing.
void copyElements(int32_t fromType, Addr from, int32_t fromCount, int32_t toType, Addr to, int32_t toCount,
                  int32_t count) {
  if (count == kAll) {
    if (fromCount != toCount) arrayRangeError();
    count = fromCount;
  }
  if (count < 1) return;
  if (count > fromCount || count > toCount) arrayRangeError();
  checkConvertible(fromType, toType);
  const size_t fromBytes = size_t(count) * size_t(elementSize(fromType));
  const size_t toBytes = size_t(count) * size_t(elementSize(toType));
  const uint8_t* src = mem::bytes(from, fromBytes);
  uint8_t* dst = mem::bytes(to, toBytes);
  // memmove handles overlap, but a conversion changes the element size, so writing could overrun
  // source bytes not yet read.
  if (copiesBytes(fromType, toType)) {
    convertElements(fromType, src, toType, dst, count);
  } else {
    std::vector<uint8_t> copy(src, src + fromBytes);  // the two may overlap
    convertElements(fromType, copy.data(), toType, dst, count);
  }
}

// ---- CList -----------------------------------------------------------------------

CList::CList(int32_t width, int32_t elementType, int32_t capacity)
    : width_(width), shift_(shiftOf(width)), type_(elementType) {
  if (capacity > 0) setCapacity(capacity);
}

CList::~CList() { mem::release(data_); }

// capacity_ and size_ are in bytes; shrinking below the size cuts the list.
void CList::reallocate(int32_t bytes) {
  data_ = mem::reallocate(data_, size_t(bytes));
  capacity_ = bytes;
  if (size_ > capacity_) size_ = capacity_;
}

// Grows by a quarter above 64 elements, by 16 from 9 to 64, by 4 up to 8: a width-4 list of
// capacity 100 becomes 125 elements, 500 bytes.
void CList::makeRoom() {
  if (size_ < capacity_) return;
  int64_t cap = capacity();
  int64_t delta = cap > 64 ? cap / 4 : cap > 8 ? 16 : 4;
  int64_t bytes = (cap + delta) << shift_;
  if (bytes > INT32_MAX) throwOutOfMemory();
  reallocate(int32_t(bytes));
}

void CList::checkIndex(int32_t index) const {
  if (index < 0 || index >= count()) rangeError();
}

// 8-byte lists hold reals, truncated toward zero and clamped to int32, NaN and infinities giving
// 0: 3e10 reads 2147483647, -7.9 reads -7.
int32_t CList::intAt(int32_t index) const {
  checkIndex(index);
  Addr a = at(index);
  switch (width_) {
    case 1: return mem::load<uint8_t>(a);
    case 2: return mem::load<uint16_t>(a);
    case 4: return mem::load<int32_t>(a);
    default: {
      double d = mem::load<double>(a);
      return std::isfinite(d) ? int32_t(std::clamp(d, -2147483648.0, 2147483647.0)) : 0;
    }
  }
}

// Narrow widths keep only the low bits: 256 in a byte list reads back 0, -1 in a word list 65535.
void CList::setInt(int32_t index, int32_t value) {
  checkIndex(index);
  Addr a = at(index);
  switch (width_) {
    case 1: mem::store<uint8_t>(a, uint8_t(value)); break;
    case 2: mem::store<uint16_t>(a, uint16_t(value)); break;
    case 4: mem::store<int32_t>(a, value); break;
    default: mem::store<double>(a, double(value)); break;
  }
}

double CList::realAt(int32_t index) const {
  checkIndex(index);
  return width_ == 8 ? mem::load<double>(at(index)) : double(intAt(index));
}

// Narrow lists take the value clamped to -2147483648..4294967295; the int32 step keeps the low 32
// bits, so 4294967295.0 stores -1 in an integer list and 65535 in a word list.
void CList::setReal(int32_t index, double value) {
  checkIndex(index);
  if (width_ == 8) mem::store<double>(at(index), value);
  else setInt(index, std::isfinite(value) ? int32_t(int64_t(std::clamp(value, -2147483648.0, 4294967295.0))) : 0);
}

// makeRoom runs before size_ grows, so the new last element fits; the result is its index.
int32_t CList::addInt(int32_t value) {
  makeRoom();
  size_ += width_;
  setInt(count() - 1, value);
  return count() - 1;
}

int32_t CList::addReal(double value) {
  makeRoom();
  size_ += width_;
  setReal(count() - 1, value);
  return count() - 1;
}

// An index equal to count appends. The byte view spans one element past size_, which makeRoom has
// just provided, and the tail moves up one element.
void CList::insertInt(int32_t index, int32_t value) {
  if (index < 0 || index > count()) rangeError();
  makeRoom();
  uint8_t* base = mem::bytes(data_, size_t(size_) + size_t(width_));
  std::memmove(base + size_t(index + 1) * size_t(width_), base + size_t(index) * size_t(width_),
               size_t(size_) - size_t(index) * size_t(width_));
  size_ += width_;
  setInt(index, value);
}

// Inserts a zero slot, then setReal applies the width's conversion.
void CList::insertReal(int32_t index, double value) {
  insertInt(index, 0);
  setReal(index, value);
}

void CList::remove(int32_t index) {
  checkIndex(index);
  uint8_t* base = mem::bytes(data_, size_t(size_));
  std::memmove(base + size_t(index) * size_t(width_), base + size_t(index + 1) * size_t(width_),
               size_t(size_) - size_t(index + 1) * size_t(width_));
  size_ -= width_;
}

// Swaps raw bytes, so any width works without conversion.
void CList::exchange(int32_t index1, int32_t index2) {
  checkIndex(index1);
  checkIndex(index2);
  uint8_t* a = mem::bytes(at(index1), size_t(width_));
  uint8_t* b = mem::bytes(at(index2), size_t(width_));
  std::swap_ranges(a, a + width_, b);
}

// Stops at the middle: five elements swap 0 with 4 and 1 with 3, leaving 2.
void CList::reverse() {
  for (int32_t k = 0, n = count(); k < n - 1 - k; ++k) exchange(k, n - 1 - k);
}

// Nothing to do for fewer than two elements (the pivot of an empty range
// would lie outside the list).
void CList::sort() {
  const int32_t n = count();
  if (n < 2) return;
  // Widths 1 and 2 sort as unsigned values, 4 as signed, 8 as reals.
  switch (width_) {
    case 1: quickSort(mem::ptr<uint8_t>(data_, size_t(n)), 0, n - 1); break;
    case 2: quickSort(mem::ptr<uint16_t>(data_, size_t(n)), 0, n - 1); break;
    case 4: quickSort(mem::ptr<int32_t>(data_, size_t(n)), 0, n - 1); break;
    default: quickSort(mem::ptr<double>(data_, size_t(n)), 0, n - 1); break;
  }
}

void CList::zero() {
  if (size_) std::memset(mem::bytes(data_, size_t(size_)), 0, size_t(size_));
}

// New elements come out zero through setByteSize.
void CList::setCount(int32_t n) {
  if (n < 0) rangeError();
  int64_t bytes = int64_t(n) << shift_;
  if (bytes > INT32_MAX) throwOutOfMemory();
  setByteSize(int32_t(bytes));
}

// Reallocates to exactly n elements, dropping any past n.
void CList::setCapacity(int32_t n) {
  if (n < 0) rangeError();
  int64_t bytes = int64_t(n) << shift_;
  if (bytes > INT32_MAX) throwOutOfMemory();
  reallocate(int32_t(bytes));
}

// Negative sizes become 0 and sizes round up to whole elements: 10 bytes in a width-4 list give
// 12. Growth reallocates exactly and zero-fills past the old end.
void CList::setByteSize(int32_t bytes) {
  if (bytes < 0) bytes = 0;
  int64_t whole = (int64_t(bytes) + width_ - 1) & ~int64_t(width_ - 1);
  if (whole > INT32_MAX) throwOutOfMemory();
  if (whole > capacity_) reallocate(int32_t(whole));
  if (whole > size_) std::memset(mem::bytes(data_ + Addr(size_), size_t(whole - size_)), 0, size_t(whole - size_));
  size_ = int32_t(whole);
}

void CList::appendBytes(const uint8_t* bytes, int32_t n) {
  if (n <= 0) return;
  std::vector<uint8_t> copy(bytes, bytes + n);  // bytes may lie in this list's storage
  const int32_t old = size_;
  int64_t needed = int64_t(old) + n;
  if (needed > INT32_MAX) throwOutOfMemory();
  if (needed > capacity_) {
    // Grows by at least a quarter, rounded to whole elements and capped below INT32_MAX; appending
    // 2 bytes to 8 in a width-4 list leaves 12 bytes, the last 2 zero.
    int64_t grown = std::max<int64_t>(needed, int64_t(capacity_) + capacity_ / 4);
    grown = (grown + width_ - 1) & ~int64_t(width_ - 1);
    reallocate(int32_t(std::min<int64_t>(grown, INT32_MAX & ~int64_t(width_ - 1))));
  }
  setByteSize(int32_t(needed));
  std::memcpy(mem::bytes(data_ + Addr(old), size_t(n)), copy.data(), size_t(n));
}

// Resetting size_ makes setByteSize zero-fill the whole new size before the copy; a negative n
// leaves the list empty.
void CList::assignBytes(const uint8_t* bytes, int32_t n) {
  std::vector<uint8_t> copy(bytes, bytes + std::max(n, 0));
  size_ = 0;
  setByteSize(n);
  if (n > 0) std::memcpy(mem::bytes(data_, size_t(n)), copy.data(), size_t(n));
}

// Compares width and bytes only, so real lists holding 0.0 and -0.0 differ.
bool CList::equals(const CList& other) const {
  if (size_ != other.size_ || width_ != other.width_) return false;
  return size_ == 0 || std::memcmp(mem::bytes(data_, size_t(size_)), mem::bytes(other.data_, size_t(size_)), size_t(size_)) == 0;
}

// Nil or an empty source empties the list and keeps its storage.
void CList::assignFrom(CList* other) {
  if (other == this) return;
  if (!other || other->size_ == 0) {
    size_ = 0;
    return;
  }
  assignBytes(mem::bytes(other->data_, size_t(other->size_)), other->size_);
}

std::string CList::toString(std::string_view separator) const {
  std::string out;
  for (int32_t k = 0, n = count(); k < n; ++k) {
    if (k) out += separator;
    out += width_ == 8 ? rt::FloatToStr(realAt(k)) : std::to_string(intAt(k));
  }
  return out;
}

// Two uppercase digits per byte in storage order, high nibble first: 171 gives AB.
std::string CList::toHexString() const {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  if (size_ == 0) return out;
  const uint8_t* p = mem::bytes(data_, size_t(size_));
  out.reserve(size_t(size_) * 2);
  for (int32_t k = 0; k < size_; ++k) {
    out.push_back(digits[p[k] >> 4]);
    out.push_back(digits[p[k] & 15]);
  }
  return out;
}

// The count is a byte size, rounded up to whole elements by setByteSize; a short read or negative
// count gives an empty list.
void CList::loadFrom(const std::function<size_t(void*, size_t)>& read) {
  int32_t n = 0;
  if (read(&n, 4) < 4 || n < 0) n = 0;  // no count: an empty list
  size_ = 0;
  setByteSize(n);
  if (n == 0) return;
  size_t got = read(mem::bytes(data_, size_t(n)), size_t(n));
  (void)got;  // the bytes that did not come stay 0
}

// Writes what loadFrom reads: the byte size in 4 bytes, then the bytes.
void CList::saveTo(const std::function<void(const void*, size_t)>& write) const {
  int32_t n = size_;
  write(&n, 4);
  if (n) write(mem::bytes(data_, size_t(n)), size_t(n));
}

}  // namespace kx::classes
