// The typed adapter between the machine's value stack and library code.
//
// A library function is an ordinary C++ function with typed parameters; the
// adapter derives from its signature how many cells each argument takes,
// where it lies, which call kind the compiler must use, and writes the
// result.  Arguments lie in declaration order, the first deepest (highest
// address); a result slot, when the result needs one, is pushed after them;
// a method's object reference is pushed last of all.
//
// Parameter types and their cells:
//   int32_t, uint32_t (Addr)        1   Integer, enum, Pointer
//   bool                            1   any nonzero value is true
//   char, uint8_t, uint16_t         1   Char, Byte, Word: the low bits
//   double                          2   Real, TDateTime
//   Str, std::string_view           1   a borrowed string reference
//   Var<T>                          1   address of the caller's variable (var
//                                       parameter, a record passed by address)
//   OpenArray<T>                    2   address of the first element, then
//                                       the highest index
//   Variant / TArray / TSafePointer 3 / 4 / 2   the record by value
//   TComplex                        4   by value (Var<TComplex> by address)
//   TKXVM&, NativeCall&             0   the calling machine
//   object types                    1   see classes/object_model.h
// Results and call kinds:
//   void                       PROC
//   int32_t, uint32_t, char,
//   uint8_t, uint16_t          FUNC (small types zero-extended)
//   bool                       BFUNC (0 or -1)
//   double                     FFUNC
//   String, std::string,
//   Variant, TArray, TComplex,
//   TRect, TPoint              result slot (PROC): the new value replaces the
//                              old one only after the function has returned,
//                              so a slot that aliases an argument is safe
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "vm/address_space.h"
#include "vm/errors.h"
#include "vm/machine.h"
#include "vm/native.h"
#include "vm/strings.h"
#include "vm/system_name.h"
#include "vm/value_types.h"

namespace kx::runtime {

// A borrowed string argument: the caller keeps its reference.
struct Str {
  Addr ref = 0;
  std::string_view view() const { return str::view(ref); }
  // The characters as a zero-terminated text for the system ("" for nil).
  // A text holding a NUL also gives "": cut at the NUL it would name another
  // file, while "" names none, so every call with it fails.
  const char* c_str() const {
    if (!isSystemName(view())) return "";
    return reinterpret_cast<const char*>(mem::bytes(ref, size_t(str::length(ref)) + 1));
  }
  bool empty() const { return ref == 0; }
};

// The address of a caller's variable; every access is checked.
template <class T>
struct Var {
  Addr addr = 0;
  T get() const { return mem::load<T>(addr); }
  void set(const T& v) const { mem::store<T>(addr, v); }
  Addr address() const { return addr; }
};

// A var string parameter: the address of a string variable.
template <>
struct Var<String> {
  Addr addr = 0;
  std::string_view get() const { return str::view(mem::load<Addr>(addr)); }
  Addr ref() const { return mem::load<Addr>(addr); }
  void set(const String& s) const { str::assignAt(addr, s.ref()); }
  void set(std::string_view text) const { set(String(text)); }
  Addr address() const { return addr; }
};

// An open array argument ("array of T" without bounds).
template <class T>
struct OpenArray {
  Addr data = 0;
  int32_t high = -1;
  int32_t size() const { return high < 0 ? 0 : high + 1; }
  Addr addressOf(int32_t i) const {
    if (i < 0 || i > high) throw ERangeError("");
    return data + Addr(i) * Addr(sizeof(T));
  }
  T operator[](int32_t i) const { return mem::load<T>(addressOf(i)); }
  void set(int32_t i, const T& v) const { mem::store<T>(addressOf(i), v); }
};

// How a parameter type is read from the cells at addr (its lowest cell).
// Libraries above add specialisations for their own types.
template <class T, class Enable = void>
struct CellTraits;

template <class T>
struct RawCell {
  static constexpr int32_t cells = 1;
  static T read(NativeCall&, Addr at) { return static_cast<T>(mem::load<uint32_t>(at)); }
};
template <> struct CellTraits<int32_t> : RawCell<int32_t> {};
template <> struct CellTraits<uint32_t> : RawCell<uint32_t> {};
template <> struct CellTraits<char> : RawCell<char> {};
template <> struct CellTraits<uint8_t> : RawCell<uint8_t> {};
template <> struct CellTraits<uint16_t> : RawCell<uint16_t> {};
template <>
struct CellTraits<bool> {
  static constexpr int32_t cells = 1;
  static bool read(NativeCall&, Addr at) { return mem::load<int32_t>(at) != 0; }
};
template <>
struct CellTraits<double> {
  static constexpr int32_t cells = 2;  // the low half lies in the lower cell
  static double read(NativeCall&, Addr at) { return mem::load<double>(at); }
};
template <>
struct CellTraits<Str> {
  static constexpr int32_t cells = 1;
  static Str read(NativeCall&, Addr at) { return {mem::load<Addr>(at)}; }
};
template <>
struct CellTraits<std::string_view> {
  static constexpr int32_t cells = 1;
  static std::string_view read(NativeCall&, Addr at) { return str::view(mem::load<Addr>(at)); }
};
template <class T>
struct CellTraits<Var<T>> {
  static constexpr int32_t cells = 1;
  static Var<T> read(NativeCall&, Addr at) { return {mem::load<Addr>(at)}; }
};
template <class T>
struct CellTraits<OpenArray<T>> {
  static constexpr int32_t cells = 2;  // the address was pushed first, so it lies above the index
  static OpenArray<T> read(NativeCall&, Addr at) {
    OpenArray<T> a{mem::load<Addr>(at + 4), mem::load<int32_t>(at)};
    if (a.high >= 0) mem::check(a.data, size_t(a.size()) * sizeof(T));  // the whole array, before any effect
    return a;
  }
};
template <class R>
struct RecordCells {
  static_assert(sizeof(R) % 4 == 0);
  static constexpr int32_t cells = sizeof(R) / 4;
  static R read(NativeCall&, Addr at) { return mem::load<R>(at); }
};
template <> struct CellTraits<Variant> : RecordCells<Variant> {};
template <> struct CellTraits<TArray> : RecordCells<TArray> {};
template <> struct CellTraits<TSafePointer> : RecordCells<TSafePointer> {};
template <> struct CellTraits<TComplex> : RecordCells<TComplex> {};
template <>
struct CellTraits<TKXVM&> {
  static constexpr int32_t cells = 0;
  static TKXVM& read(NativeCall& c, Addr) { return c.vm; }
};
template <>
struct CellTraits<NativeCall&> {
  static constexpr int32_t cells = 0;
  static NativeCall& read(NativeCall& c, Addr) { return c; }
};

// How a result is handed back: the call kind, whether a result slot is
// taken, and the conversion to what the instruction pushes.
template <class R, class Enable = void>
struct ResultTraits;

template <>
struct ResultTraits<void> {
  static constexpr CallKind kind = CallKind::Proc;
  static constexpr int32_t slotCells = 0;
};
template <class T>
struct IntResult {
  static constexpr CallKind kind = CallKind::Func;
  static constexpr int32_t slotCells = 0;
  static NativeResult give(T v, Addr) { return NativeResult::ofInt(int32_t(v)); }
};
template <> struct ResultTraits<int32_t> : IntResult<int32_t> {};
template <> struct ResultTraits<uint32_t> : IntResult<uint32_t> {};
template <> struct ResultTraits<uint8_t> : IntResult<uint8_t> {};
template <> struct ResultTraits<uint16_t> : IntResult<uint16_t> {};
template <>
struct ResultTraits<char> {
  static constexpr CallKind kind = CallKind::Func;
  static constexpr int32_t slotCells = 0;
  static NativeResult give(char v, Addr) { return NativeResult::ofInt(int32_t(uint8_t(v))); }
};
template <>
struct ResultTraits<bool> {
  static constexpr CallKind kind = CallKind::BFunc;
  static constexpr int32_t slotCells = 0;
  static NativeResult give(bool v, Addr) { return NativeResult::ofInt(v ? -1 : 0); }
};
template <>
struct ResultTraits<double> {
  static constexpr CallKind kind = CallKind::FFunc;
  static constexpr int32_t slotCells = 0;
  static NativeResult give(double v, Addr) { return NativeResult::ofReal(v); }
};
struct SlotResult {
  static constexpr CallKind kind = CallKind::ResultSlot;
  static constexpr int32_t slotCells = 1;
};
template <>
struct ResultTraits<String> : SlotResult {
  static constexpr size_t slotBytes = 4;
  static NativeResult give(String&& s, Addr slot) {
    str::assignAt(slot, s.ref());  // takes its own count, then releases the old text
    return {};
  }
};
template <>
struct ResultTraits<std::string> : SlotResult {
  static constexpr size_t slotBytes = 4;
  static NativeResult give(std::string&& s, Addr slot) { return ResultTraits<String>::give(String(s), slot); }
};
template <class R>
struct RecordResult : SlotResult {
  static constexpr size_t slotBytes = sizeof(R);
  static NativeResult give(R&& r, Addr slot) {
    mem::store<R>(slot, r);
    return {};
  }
};
template <> struct ResultTraits<Variant> : RecordResult<Variant> {};
template <> struct ResultTraits<TArray> : RecordResult<TArray> {};
template <> struct ResultTraits<TComplex> : RecordResult<TComplex> {};
template <> struct ResultTraits<TRect> : RecordResult<TRect> {};
template <> struct ResultTraits<TPoint> : RecordResult<TPoint> {};

template <class Sig>
struct FunctionTraits;
template <class R, class... A>
struct FunctionTraits<R (*)(A...)> {
  using Result = R;
  using Args = std::tuple<A...>;
};
template <class R, class... A>
struct FunctionTraits<R (*)(A...) noexcept> : FunctionTraits<R (*)(A...)> {};

// The adapter of one function.  Method: the last parameter is the object
// reference, which lies nearest the top, below the result slot.
template <auto F, bool Method, class Args = typename FunctionTraits<decltype(F)>::Args>
struct Adapter;

template <auto F, bool Method, class... A>
struct Adapter<F, Method, std::tuple<A...>> {
  using R = typename FunctionTraits<decltype(F)>::Result;
  using Result = ResultTraits<R>;
  static constexpr size_t N = sizeof...(A);
  static_assert(!Method || N > 0, "a method takes its object as the last parameter");
  static constexpr std::array<int32_t, N> argCells{CellTraits<A>::cells...};
  static constexpr int32_t selfCells = Method ? argCells[N - 1] : 0;
  static constexpr int32_t slotCells = Result::slotCells;

  static constexpr int32_t totalCells() {
    int32_t n = slotCells;
    for (int32_t c : argCells) n += c;
    return n;
  }
  static constexpr int32_t cells = totalCells();

  // Byte offset of each parameter's lowest cell from the stack top.
  static constexpr std::array<int32_t, N> offsets() {
    std::array<int32_t, N> at{};
    int32_t above = selfCells + slotCells;
    for (size_t k = N; k-- > 0;) {
      if (Method && k == N - 1) {
        at[k] = 0;
        continue;
      }
      at[k] = 4 * above;
      above += argCells[k];
    }
    return at;
  }
  static constexpr std::array<int32_t, N> argOffsets = offsets();

  static NativeResult call(NativeCall& c, const void*) { return invoke(c, std::index_sequence_for<A...>{}); }

  template <size_t... I>
  static NativeResult invoke(NativeCall& c, std::index_sequence<I...>) {
    const Addr sp = c.sp;
    if constexpr (std::is_void_v<R>) {
      F(CellTraits<A>::read(c, sp + Addr(argOffsets[I]))...);
      c.sp = sp + 4 * Addr(cells);
      return {};
    } else {
      Addr slot = 0;
      if constexpr (slotCells > 0) {
        slot = mem::load<Addr>(sp + 4 * Addr(selfCells));
        mem::check(slot, Result::slotBytes);  // a bad slot fails before any effect
      }
      R r = F(CellTraits<A>::read(c, sp + Addr(argOffsets[I]))...);
      c.sp = sp + 4 * Addr(cells);
      return Result::give(std::move(r), slot);
    }
  }

  static NativeEntry entry() { return NativeEntry{&call, nullptr, cells, Result::kind}; }
};

// The EntryPoint of a function (Method false) or method (Method true);
// registered once per process, however often it is asked for.
template <auto F, bool Method = false>
uint32_t entryPointOf() {
  static const uint32_t entryPoint = registerNativeEntry(Adapter<F, Method>::entry());
  return entryPoint;
}

}  // namespace kx::runtime
