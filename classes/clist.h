// Number lists: growable arrays of fixed-width numbers in one contiguous
// block of machine memory, so that AsArray and GetData can hand scripts
// the storage itself.
//
// Width and element type by class: CByteList 1 (Byte), CWordList 2 (Word),
// CIntList 4 (Integer), CFloatList 8 (Real).  Counts and capacities are in
// elements except the byte size.  The byte size is always a whole number of
// elements: byte counts that are not (SetData, loading, AddList from a
// narrower list) are padded with zero bytes to the next whole element.
// Index failures raise ERangeError with an empty message.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "classes/object_model.h"
#include "vm/address_space.h"
#include "vm/value_types.h"

namespace kx::classes {

class CList : public CObject {
  KX_SCRIPT_CLASS(CList, CObject)
 public:
  int32_t width() const noexcept { return width_; }
  int32_t elementType() const noexcept { return type_; }
  int32_t count() const noexcept { return size_ >> shift_; }
  int32_t capacity() const noexcept { return capacity_ >> shift_; }
  int32_t byteSize() const noexcept { return size_; }
  Addr data() const noexcept { return data_; }

  void checkIndex(int32_t index) const;  // 0..count-1
  // Elements as integers (zero-extended bytes and words) or as doubles.
  int32_t intAt(int32_t index) const;
  void setInt(int32_t index, int32_t value);  // truncated to the width
  double realAt(int32_t index) const;
  void setReal(int32_t index, double value);

  int32_t addInt(int32_t value);
  int32_t addReal(double value);
  void insertInt(int32_t index, int32_t value);
  void insertReal(int32_t index, double value);
  void remove(int32_t index);
  void exchange(int32_t index1, int32_t index2);
  void reverse();
  void sort();
  void zero();  // every element 0, count kept

  void setCount(int32_t count);        // new elements are 0
  void setCapacity(int32_t capacity);  // exactly; truncates a longer list
  void setByteSize(int32_t bytes);     // rounded up to whole elements, new bytes 0
  void appendBytes(const uint8_t* bytes, int32_t n);
  void assignBytes(const uint8_t* bytes, int32_t n);
  void trimToSize() { setCapacity(count()); }
  bool equals(const CList& other) const;
  void assignFrom(CList* other);  // _Assign: other's bytes; the element type stays

  std::string toString(std::string_view separator) const;
  std::string toHexString() const;

  // Streams: N (32-bit byte count) then N bytes.  read returns how many
  // bytes it delivered; a short stream leaves the missing bytes 0.
  void loadFrom(const std::function<size_t(void*, size_t)>& read);
  void saveTo(const std::function<void(const void*, size_t)>& write) const;

  std::string ToString(std::string_view separator) override { return toString(separator); }

 protected:
  CList(int32_t width, int32_t elementType, int32_t capacity);
  ~CList() override;

 private:
  void reallocate(int32_t bytes);
  void makeRoom();  // one more element, growing by the list rule when full
  Addr at(int32_t index) const { return data_ + Addr(index) * Addr(width_); }

  Addr data_ = 0;
  int32_t size_ = 0;      // bytes in use
  int32_t capacity_ = 0;  // bytes allocated
  int32_t width_;
  uint8_t shift_;
  int32_t type_;
};

class CByteList : public CList {
  KX_SCRIPT_CLASS(CByteList, CList)
 public:
  explicit CByteList(int32_t capacity) : CList(1, vtByte, capacity) {}
};
class CWordList : public CList {
  KX_SCRIPT_CLASS(CWordList, CList)
 public:
  explicit CWordList(int32_t capacity) : CList(2, vtWord, capacity) {}
};
class CIntList : public CList {
  KX_SCRIPT_CLASS(CIntList, CList)
 public:
  explicit CIntList(int32_t capacity) : CList(4, vtInteger, capacity) {}
};
class CFloatList : public CList {
  KX_SCRIPT_CLASS(CFloatList, CList)
 public:
  explicit CFloatList(int32_t capacity) : CList(8, vtReal, capacity) {}
};

// Copies count elements between a script array and a list's storage by the
// array library's rules (equal types byte for byte, Integer/Byte/Word to
// Integer/Real/Byte/Word converted, anything else EConvertError); count
// 2147483647 means all, and then both sides must hold the same number.
void copyElements(int32_t fromType, Addr from, int32_t fromCount, int32_t toType, Addr to, int32_t toCount,
                  int32_t count);
int32_t elementSize(int32_t type);  // 0 for types without elements
// Raises EConvertError when from-elements cannot become to-elements.
void checkConvertible(int32_t fromType, int32_t toType);
// Host-side conversion of n elements (checked first, nothing written on
// failure); from and to may overlap only when the types copy byte for byte.
void convertElements(int32_t fromType, const uint8_t* from, int32_t toType, uint8_t* to, int32_t n);

void registerListClasses();

}  // namespace kx::classes
