// The compiler's type system: base type codes and sizes, the value
// descriptor TValueDesc that describes every type, constant and intermediate
// result, the interned texts that descriptors refer to, the textual forms of
// types (messages, listings, public-symbol signatures, constant values) and
// type identity.  Assignment compatibility needs to look up named types and
// lives with the scopes (compiler/scopes.h).
//
// Everything here is plain data and pure functions: no parser, no machine.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kx {

// ---------------------------------------------------------------------------
// Base types.  The numbering is shared with the run time: the same codes tag
// Variant payloads and the elements of TArray descriptors.
enum TBaseType : uint8_t {
  btInteger = 0,   // 4 bytes, 32-bit signed
  btChar = 1,      // 1 byte
  btBoolean = 2,   // 4 bytes: false 0, true -1 (any nonzero value is true)
  btReal = 3,      // 8 bytes, IEEE double
  btString = 4,    // 4 bytes: one string slot; never stored inside records
  btByte = 5,      // 1 byte
  btWord = 6,      // 2 bytes
  btVoid = 7,      // no value: procedure results, Empty, labels, modules
  btPointer = 8,   // 4 bytes; with a TypeName naming a procedural type it is
                   // a procedural value
  btObject = 9,    // 4 bytes: handle of an instance of an external class
  btRecord = 10,   // size of the record (its identifier's Size)
  btUnion = 11,    // size of its largest field (its identifier's Size)
  btEnum = 12,     // 4 bytes
  btVariant = 13,  // only as a conversion target: convert to Variant
  btDateTime = 14, // only as the value code of a TDateTime inside a Variant
};
inline constexpr uint8_t kMaxBaseType = btDateTime;

// Size in bytes of one value of a base type; 0 for Void, for records and
// unions (their size is their identifier's Size) and for codes 13 and above.
int32_t BaseSize(uint8_t baseType) noexcept;

// The base type's name as messages show it: "Integer", "Char", "Boolean",
// "Real", "string", "Byte", "Word", "Void", "Pointer", "object", "record",
// "union", "enum"; "Void" for 13 and above.
std::string_view BaseTypeName(uint8_t baseType) noexcept;

// Storage rounded up to whole cells: ((n - 1) with the two low bits cleared)
// + 4; 0 stays 0.  Used when storage is allocated or a value pushed; record
// fields themselves are laid out unrounded.
constexpr int64_t AlignedSize(int64_t n) noexcept { return n <= 0 ? 0 : ((n - 1) & ~int64_t(3)) + 4; }

// ---------------------------------------------------------------------------
// Interned texts.  Descriptors never own text: type names and string
// constants are references into a pool that outlives them (the compiler's
// pool, or the pool of the identifier table the descriptor was copied or
// loaded into).  A reference is a pointer to a pool string; nullptr is nil,
// which is also what the empty text interns to.
using TText = const std::string*;

inline std::string_view TextOf(TText text) noexcept { return text ? std::string_view(*text) : std::string_view(); }

// Equality of two names referenced by descriptors, ignoring ASCII case; nil
// equals only nil (and the empty text, which interns to nil).
bool SameText(TText a, TText b) noexcept;

// A pool of interned texts.  Equal texts (exactly, case kept) give the same
// reference; references stay valid until Clear or destruction.
class TKXTextPool {
 public:
  TKXTextPool() = default;
  TKXTextPool(const TKXTextPool&) = delete;  // references point into it
  TKXTextPool& operator=(const TKXTextPool&) = delete;

  TText Intern(std::string_view text);
  int32_t Count() const noexcept { return int32_t(texts_.size()); }
  // True when text is a reference into this pool.
  bool Owns(TText text) const noexcept;
  void Clear() noexcept;
  // Exchanges the texts of two pools; references keep pointing at the same
  // texts, now owned by the other pool.
  void Swap(TKXTextPool& other) noexcept;

 private:
  std::deque<std::string> texts_;  // a deque never moves its elements
  std::unordered_map<std::string_view, TText> index_;
};

// ---------------------------------------------------------------------------
// The value descriptor.

inline constexpr int kMaxDimensions = 8;
inline constexpr int32_t kOpenArrayHigh = 2147483647;

// Access of an expression's descriptor.
enum TAccess : uint8_t {
  acStack = 0,     // the value is already on the machine stack
  acConstant = 1,  // compile-time constant, no code emitted yet
  acVariable = 2,  // a variable: its address is on the stack
  acReadOnly = 3,  // a read-only variable: address on the stack, no stores
};
// Access of a parameter's descriptor: its passing mode.
enum TPassMode : uint8_t {
  pmValue = 0,
  pmConst = 1,
  pmVar = 2,
};

// The value of a constant, 8 bytes.  Which member holds it follows from the
// descriptor's base type: Text for string, Real for Real, Int for every
// other code (Integer, Char, Byte, Word, Boolean as -1/0, Pointer, object,
// enum).  A type being declared (enumeration, set) keeps its next member
// value in Int.  Bits zero-fills all 8 bytes; setters below clear it first.
union TValue {
  int64_t Bits = 0;
  int32_t Int;
  double Real;
  TText Text;
};
static_assert(sizeof(TValue) == 8);

// One record describes a type, a constant or an intermediate result.  It is
// copied by value and never shared; the texts it refers to are interned.
struct TValueDesc {
  uint8_t Access = acStack;  // TAccess for expressions, TPassMode for parameters
  uint8_t DimCount = 0;      // number of array dimensions, 0..8; 0 for a scalar
  // Bounds of each dimension: Low[d - 1]..High[d - 1] is dimension d.
  // Dimension 1 is the last range written in the declaration and varies
  // fastest in memory; dimension DimCount is the first range written.
  // Entries at DimCount and beyond are 0.
  int32_t Low[kMaxDimensions] = {};
  int32_t High[kMaxDimensions] = {};
  // Name of a named type (record, union, enumeration, class, procedural
  // type, or an alias such as TDateTime); nil for unnamed base types.
  TText TypeName = nullptr;
  bool OpenArray = false;  // an `array of T` parameter: one dimension 0..2147483647
  uint8_t BaseType = btInteger;  // TBaseType code of the element / scalar
  uint8_t BoolValue = 0;         // value of a Boolean constant: 0 or 1
  TValue Value;                  // value of a constant (see TValue)

  bool IsArray() const noexcept { return DimCount > 0; }
  bool IsScalar() const noexcept { return DimCount == 0; }
  bool IsRecordLike() const noexcept { return BaseType == btRecord || BaseType == btUnion; }
  // Number of elements of dimension d (1-based), as 64 bits: an open array's
  // dimension has 2^31.
  int64_t Length(int d) const noexcept { return int64_t(High[d - 1]) - int64_t(Low[d - 1]) + 1; }
  // Product of the lengths of all dimensions; 1 for a scalar.
  int64_t ElementCount() const noexcept;
};

// Descriptors of the common shapes.
TValueDesc TypeDesc(uint8_t baseType, TText typeName = nullptr);
TValueDesc IntConst(int32_t value, uint8_t baseType = btInteger, TText typeName = nullptr);
TValueDesc RealConst(double value);
TValueDesc BoolConst(bool value);           // BoolValue 0/1, Value.Int 0/-1
TValueDesc TextConst(TText value);          // a string constant
TValueDesc NilConst(uint8_t baseType = btPointer, TText typeName = nullptr);

// A constant's value as one of its TValue members, zero-filled first.
TValue IntValue(int32_t value) noexcept;
TValue RealValue(double value) noexcept;
TValue TextValue(TText value) noexcept;

// One range of an array declaration, lo..hi, as written.
struct TRange {
  int32_t Low, High;
};

// Adds array ranges, given in the order they are written, in front of the
// dimensions desc already has (the element's own), so that `array[1..3] of A`
// with A = array[0..9] of Integer equals array[1..3, 0..9] of Integer.
// Returns false, leaving desc unchanged, when more than 8 dimensions result
// or a range is empty (hi < lo).
bool AddArrayRanges(TValueDesc& desc, std::span<const TRange> rangesAsWritten) noexcept;

// `array of T` for a parameter: T's scalar descriptor with one dimension
// 0..2147483647 and OpenArray set.  Access and value are kept.
TValueDesc OpenArrayOf(const TValueDesc& element) noexcept;

// Bytes of a value of this type: elementSize times the element count.  The
// caller supplies the element size because records and unions take it from
// their identifier (see TKXScopes::SizeOf); 64 bits so that no declared
// array overflows before the caller checks it against the machine's memory.
int64_t StorageSize(const TValueDesc& desc, int32_t elementSize) noexcept;

// ---------------------------------------------------------------------------
// Type identity: equal base types and DimCount; for records, unions and
// enumerations also equal TypeName (ignoring case); equal element counts in
// every dimension (bounds may differ).  Open arrays are never identical to
// anything unless openArrays is set, which compares two open-array
// parameters with each other (forward declarations): then both or neither
// must be open arrays.
bool Identical(const TValueDesc& a, const TValueDesc& b, bool openArrays = false) noexcept;

// ---------------------------------------------------------------------------
// Texts.

// The type text used in messages: "array of " + element for an open array;
// "array[lo..hi, ...] of " + element for an array, ranges from the first
// written to the last; the element is the TypeName if there is one, else
// the base type's name.
std::string TypeText(const TValueDesc& desc);
// The same with the base type's name in place of a TypeName.
std::string BaseText(const TValueDesc& desc);

// Whether a parameter with this descriptor (Access = passing mode) is passed
// by address: var, open arrays, and const arrays, records and unions.
bool PassedByAddress(const TValueDesc& param) noexcept;

// Signature letters of a type, as public symbols carry them: "a" first when
// byAddress or for an open array; one letter for the base type (i Integer or
// enum, c Char, b Boolean, f Real, s string, n Byte, w Word, p Pointer,
// o object, r record, u union, v anything else); then "i" for an open array
// or the element count in decimal for a fixed array.
std::string SignatureLetters(const TValueDesc& desc, bool byAddress = false);
// A procedure's signature: "x", the result's letters, each parameter's.
std::string ProcedureSignature(const TValueDesc& result, std::span<const TValueDesc> params);

// Text of a constant value: Integer, enum, Byte, Word in decimal; Char below
// 32 as "#" + code, else between single quotes; Boolean "True"/"False";
// Real with 15 significant digits in the general form; a string between
// single quotes (inner quotes not doubled); Pointer and object "nil" for 0,
// else "$" + eight upper-case hex digits; empty for anything else.
std::string ValueText(const TValueDesc& constant);

// Real in the general form with 15 significant digits: fixed notation while
// the decimal exponent allows it, else d.dddE[-]x ("1E20", "1.5E-5").
std::string RealText(double value);

}  // namespace kx
