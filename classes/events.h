// Calling script procedures from library code: events and call-backs.
//
//   std::optional<int32_t> r = fireEvent(handler, this, key, varArg(accept));
//
// The sender and the arguments are 32-bit words: integers, characters,
// Booleans (as -1 or 0), addresses and objects (as handles); texts go as
// strings (textArg, a string the handler borrows) or string variables
// (textVarArg, read back afterwards).  A var argument
// (varArg) is copied into a variable in the machine's address space whose
// address the procedure receives, and copied back afterwards; Booleans are
// stored as -1 or 0 and read back as true when nonzero.  A handler of 0, or
// an event raised while the library frees its objects at the end of a run,
// runs nothing, leaves var arguments as they were and yields no value.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "classes/object_model.h"
#include "vm/heap.h"
#include "vm/machine.h"
#include "vm/strings.h"

namespace kx::classes {

template <class T>
struct EventVar {
  T& value;
};
template <class T>
EventVar<T> varArg(T& value) {
  static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "event arguments are 32-bit words");
  return {value};
}

// A text argument by value, and a string variable.
struct EventText {
  std::string_view text;
};
struct EventTextVar {
  std::string& text;
};
inline EventText textArg(std::string_view text) { return {text}; }
inline EventTextVar textVarArg(std::string& text) { return {text}; }

namespace detail {

template <class T>
int32_t eventWord(const T& v) {
  if constexpr (std::is_same_v<T, bool>) return v ? -1 : 0;
  else if constexpr (std::is_pointer_v<T>) {
    static_assert(std::is_base_of_v<CObject, std::remove_cv_t<std::remove_pointer_t<T>>>);
    return v ? int32_t(v->handle()) : 0;
  } else if constexpr (std::is_same_v<T, char>) return int32_t(uint8_t(v));
  else {
    static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "event arguments are 32-bit words");
    return int32_t(v);
  }
}

template <class T>
constexpr bool isVar = false;
template <class T>
constexpr bool isVar<EventVar<T>> = true;
template <>
inline constexpr bool isVar<EventTextVar> = true;

// The strings an event made for its text arguments and the variables of
// its text var arguments, released however the call ends (a handler that
// kept one holds its own reference).
struct TextRefs {
  std::vector<Addr> refs;
  std::vector<Addr> cells;
  Addr make(std::string_view text) { return refs.emplace_back(str::make(text)); }
  // Puts a new string into the variable at cell.
  void fill(Addr cell, std::string_view text) {
    cells.push_back(cell);
    mem::store<uint32_t>(cell, str::make(text));
  }
  ~TextRefs() {
    for (Addr ref : refs) str::release(ref);
    for (Addr cell : cells) str::release(mem::load<uint32_t>(cell));
  }
};

// Block of machine memory for the var locals of one event.
struct VarBlock {
  Addr at = 0;
  explicit VarBlock(size_t count) : at(count ? mem::allocateZeroed(4 * count) : 0) {}
  ~VarBlock() { mem::release(at); }
  VarBlock(const VarBlock&) = delete;
  VarBlock& operator=(const VarBlock&) = delete;
};

}  // namespace detail

// Runs a script procedure with words[0] as its first argument; the number
// of further arguments is words.size() - 1.  0 when there is no machine.
template <size_t N>
int32_t callScript(int32_t proc, std::array<int32_t, N> words) {
  static_assert(N >= 1);
  return CallScriptProc(TKXVM::current(), proc, words.data(), int32_t(N - 1));
}

template <class Sender, class... A>
std::optional<int32_t> fireEvent(int32_t handler, const Sender& sender, A... args) {
  if (handler == 0 || objectsTearingDown()) return std::nullopt;
  constexpr size_t varCount = (size_t(0) + ... + size_t(detail::isVar<A>));
  detail::VarBlock block(varCount);
  detail::TextRefs texts;
  std::array<int32_t, 1 + sizeof...(A)> words{};
  words[0] = detail::eventWord(sender);
  size_t i = 1, v = 0;
  auto put = [&](auto& arg) {
    using T = std::decay_t<decltype(arg)>;
    if constexpr (std::is_same_v<T, EventTextVar>) {
      Addr cell = block.at + Addr(4 * v++);
      texts.fill(cell, arg.text);
      words[i++] = int32_t(cell);
    } else if constexpr (std::is_same_v<T, EventText>) {
      words[i++] = int32_t(texts.make(arg.text));
    } else if constexpr (detail::isVar<T>) {
      Addr cell = block.at + Addr(4 * v++);
      mem::store<int32_t>(cell, detail::eventWord(arg.value));
      words[i++] = int32_t(cell);
    } else {
      words[i++] = detail::eventWord(arg);
    }
  };
  (put(args), ...);
  (void)put;  // an event with the sender only has nothing to put
  int32_t result = callScript(handler, words);
  v = 0;
  auto takeBack = [&](auto& arg) {
    using T = std::decay_t<decltype(arg)>;
    if constexpr (std::is_same_v<T, EventTextVar>) {
      arg.text = std::string(str::view(mem::load<uint32_t>(block.at + Addr(4 * v++))));
    } else if constexpr (detail::isVar<T>) {
      int32_t word = mem::load<int32_t>(block.at + Addr(4 * v++));
      using V = std::remove_reference_t<decltype(arg.value)>;
      if constexpr (std::is_same_v<V, bool>) arg.value = word != 0;
      else arg.value = static_cast<V>(word);
    }
  };
  (takeBack(args), ...);
  (void)takeBack;
  return result;
}

}  // namespace kx::classes
