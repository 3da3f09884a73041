// Test harness for the interpreter: assembles a program into a fresh
// machine, runs it and reports the outcome.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vm/assembler.h"
#include "vm/interpreter.h"
#include "vm/vm.h"

namespace kx::test {

struct Outcome {
  bool ok = false;
  int64_t result = 0;
  std::string message;    // EKXVMError message when !ok
  int32_t address = 0;    // its Address
  bool userError = false; // EKXVMUserError
  int32_t low() const { return int32_t(uint32_t(result)); }
  double real() const {
    double d;
    std::memcpy(&d, &result, 8);
    return d;
  }
};

class Machine {
 public:
  // Code at offset 0, then dataSize bytes of zeroed data.
  explicit Machine(std::string_view source, int32_t dataSize = 256) : vm(std::make_unique<TKXVM>()) {
    load(assemble(source), dataSize);
  }
  Machine(const std::vector<uint8_t>& code, int32_t dataSize) : vm(std::make_unique<TKXVM>()) { load(code, dataSize); }

  void load(const std::vector<uint8_t>& code, int32_t dataSize) {
    std::memcpy(vm->memory(), code.data(), code.size());
    vm->CodeSize = int32_t(code.size());
    vm->DataSize = dataSize;
  }

  Outcome run(int32_t start = 0, std::vector<int32_t> args = {}) {
    Outcome o;
    try {
      o.result = vm->Execute(start, args.data(), int32_t(args.size() * 4));
      o.ok = true;
    } catch (const EKXVMUserError& e) {
      o.message = e.message();
      o.address = e.Address;
      o.userError = true;
    } catch (const EKXVMError& e) {
      o.message = e.message();
      o.address = e.Address;
    }
    return o;
  }

  // A cell of the data area (unaligned: the data follows the code directly).
  struct Cell {
    uint8_t* p;
    operator int32_t() const {
      int32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    Cell& operator=(int32_t v) {
      std::memcpy(p, &v, 4);
      return *this;
    }
  };
  Cell global(int32_t offset) { return Cell{globalBytes(offset)}; }
  uint8_t* globalBytes(int32_t offset) { return vm->memory() + vm->CodeSize + offset; }
  Addr globalAddr(int32_t offset) const { return vm->dataStart() + Addr(offset); }
  Addr& stringSlot(int32_t index) { return vm->strings()[index]; }

  std::unique_ptr<TKXVM> vm;
};

// Wraps body so that the run's result is what body leaves: body must push
// one cell (or, with real, one Real) which becomes the run's result.
inline std::string returning(std::string_view body, bool real = false) {
  std::string s = "ENTER 0, 0, 64\nARG 0\n";
  s += body;
  s += real ? "\nFPOP\nRET\n" : "\nPOP\nRET\n";
  return s;
}

// The code offset of a label of source.
inline int32_t labelOffset(std::string_view source, std::string_view label) {
  std::vector<uint8_t> code = assemble(std::string(source) + "\n.int " + std::string(label));
  int32_t v;
  std::memcpy(&v, code.data() + code.size() - 4, 4);
  return v;
}

inline std::string runtimeError(std::string_view message, int32_t at) {
  return "Runtime error: \"" + std::string(message) + "\" at " + std::to_string(at);
}

// Runs each case of a table: its code wrapped by returning() must end
// normally and leave the case's expected value (a Real when expected is
// one).  setup runs on each fresh machine first, to bind natives or fill
// globals.  Cases are {code, expected}.
template <class Case, size_t N, class Setup>
void expectResults(const Case (&cases)[N], Setup setup) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    constexpr bool real = std::is_floating_point_v<decltype(c.expected)>;
    Machine m(returning(c.code, real));
    setup(m);
    Outcome o = m.run();
    ASSERT_TRUE(o.ok) << o.message;
    if constexpr (real) {
      EXPECT_EQ(o.real(), c.expected);
    } else {
      EXPECT_EQ(o.low(), c.expected);
    }
  }
}
template <class Case, size_t N>
void expectResults(const Case (&cases)[N]) {
  expectResults(cases, [](Machine&) {});
}

// A run that must end in the run-time error text at code offset at.
inline void expectRuntimeError(const Outcome& o, std::string_view error, int32_t at) {
  ASSERT_FALSE(o.ok);
  EXPECT_EQ(o.message, runtimeError(error, at));
  EXPECT_EQ(o.address, at);
}

}  // namespace kx::test
