// Value type codes and the records through which typed values cross the
// boundary between scripts and native code.
//
// One numbering tags the compiler's base types, the payload of a Variant and
// the elements of a TArray.  The records below are laid out exactly as the
// script sees them in memory (little-endian, no padding); a record passed by
// value occupies sizeof / 4 consecutive stack cells, first field lowest.
#pragma once

#include <cstdint>
#include <cstring>

#include "vm/address_space.h"

namespace kx {

enum ValueType : int32_t {
  vtInteger = 0,
  vtChar = 1,
  vtBoolean = 2,
  vtReal = 3,
  vtString = 4,
  vtByte = 5,
  vtWord = 6,
  vtVoid = 7,
  vtPointer = 8,
  vtObject = 9,
  vtRecord = 10,   // in a TArray: elements of type TComplex
  vtUnion = 11,
  vtEnum = 12,
  vtVariant = 13,  // only as the target of a conversion to Variant
  vtDateTime = 14, // a Real that is formatted as a date and time
};

// A dynamically typed value: a type code and an 8-byte payload.  A string
// payload (code 4) is the address of a NUL-terminated text the Variant does
// not own.
struct Variant {
  int32_t VType = vtVoid;
  uint8_t Value[8] = {};

  int32_t asInt() const { int32_t v; std::memcpy(&v, Value, 4); return v; }
  double asReal() const { double v; std::memcpy(&v, Value, 8); return v; }
  void setInt(int32_t v) { std::memset(Value, 0, 8); std::memcpy(Value, &v, 4); }
  void setReal(double v) { std::memcpy(Value, &v, 8); }

  static Variant ofInt(int32_t code, int32_t v) { Variant r; r.VType = code; r.setInt(v); return r; }
  static Variant ofReal(int32_t code, double v) { Variant r; r.VType = code; r.setReal(v); return r; }
};
static_assert(sizeof(Variant) == 12);

// The descriptor by which a script array reaches a library function.
struct TArray {
  int32_t ElemType;  // value type code; vtRecord means TComplex elements
  uint32_t Dims;     // row length in the low 16 bits, row count in the high 16 (see the array library)
  int32_t Count;     // total number of elements
  Addr Data;         // first element; the last index varies fastest
};
static_assert(sizeof(TArray) == 16);

// A memory block: its size and address.
struct TSafePointer {
  int32_t Size;
  Addr Ptr;
};
static_assert(sizeof(TSafePointer) == 8);

struct TComplex {
  double Re;
  double Im;
};
static_assert(sizeof(TComplex) == 16);

struct TRect {
  int32_t Left, Top, Right, Bottom;
};
static_assert(sizeof(TRect) == 16);

struct TPoint {
  int32_t X, Y;
};
static_assert(sizeof(TPoint) == 8);

}  // namespace kx
