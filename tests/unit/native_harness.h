// Calls native entries the way compiled code does, for tests.
//
// The harness keeps a value stack in the machine address space.  Tests push
// arguments exactly as the compiler does (first argument first, so it lies
// deepest; a Real as two cells with the low half at the lower address; a
// record by value in memory order; an open array as its address and then
// its highest index; the result slot after the arguments; a method's object
// last), then call an entry.  The harness checks that the entry removed
// exactly the cells that were pushed and that its recorded cell count
// agrees, and emulates the instruction: FUNC pushes the 32-bit result, BFUNC
// the result with nonzero replaced by -1, FFUNC the double, PROC nothing.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string_view>

#include "vm/heap.h"
#include "vm/link.h"
#include "vm/machine.h"
#include "vm/native.h"
#include "vm/strings.h"

namespace kx::test {

// What the calling instruction leaves behind.
struct CallOutcome {
  CallKind kind = CallKind::Proc;
  int32_t cell = 0;   // FUNC, BFUNC
  double real = 0;    // FFUNC
};

class NativeHarness {
 public:
  static constexpr size_t kStackBytes = 64 * 1024;

  NativeHarness() : own_(std::make_unique<TKXVM>()), vm_(*own_) { init(); }
  explicit NativeHarness(TKXVM& vm) : vm_(vm) { init(); }
  ~NativeHarness() { mem::release(stack_); }
  NativeHarness(const NativeHarness&) = delete;
  NativeHarness& operator=(const NativeHarness&) = delete;

  TKXVM& vm() { return vm_; }

  NativeHarness& push(int32_t v) {
    sp_ -= 4;
    mem::store<int32_t>(sp_, v);
    ++pushed_;
    return *this;
  }
  NativeHarness& pushAddr(Addr a) { return push(int32_t(a)); }
  NativeHarness& pushBool(bool b) { return push(b ? -1 : 0); }
  NativeHarness& pushReal(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    push(int32_t(uint32_t(bits >> 32)));  // high half first: it ends up above
    return push(int32_t(uint32_t(bits)));
  }
  template <class T>
  NativeHarness& pushRecord(const T& record) {
    static_assert(sizeof(T) % 4 == 0);
    sp_ -= Addr(sizeof(T));
    mem::store<T>(sp_, record);  // first field at the lowest address
    pushed_ += int32_t(sizeof(T) / 4);
    return *this;
  }
  NativeHarness& pushOpenArray(Addr first, int32_t high) { return pushAddr(first).push(high); }

  int32_t pushedCells() const { return pushed_; }

  // Calls an entry with every cell pushed since the last call.
  CallOutcome call(uint32_t entryPoint) {
    const NativeEntry& entry = nativeEntry(entryPoint);
    EXPECT_EQ(entry.cells, pushed_) << "the entry takes a different number of cells than were pushed";
    NativeCall c{vm_, sp_};
    const Addr expected = sp_ + 4 * Addr(pushed_);
    pushed_ = 0;
    NativeResult r;
    try {
      r = entry.fn(c, entry.data);
    } catch (...) {
      sp_ = top_;
      throw;
    }
    EXPECT_EQ(c.sp, expected) << "the entry did not remove exactly its cells";
    sp_ = top_;
    CallOutcome out;
    out.kind = entry.kind;
    switch (entry.kind) {
      case CallKind::Func: out.cell = int32_t(uint32_t(r.bits)); break;
      case CallKind::BFunc: out.cell = uint32_t(r.bits) ? -1 : 0; break;
      case CallKind::FFunc: std::memcpy(&out.real, &r.bits, 8); break;
      default: break;
    }
    return out;
  }

  // Calls the export of that exact name.
  CallOutcome call(std::string_view exportName) {
    uint32_t ep = findExport(exportName);
    if (ep == 0) {
      ADD_FAILURE() << "no export " << exportName;
      return {};
    }
    return call(ep);
  }

 private:
  void init() {
    stack_ = mem::allocateZeroed(kStackBytes);
    top_ = sp_ = stack_ + Addr(kStackBytes);
  }

  std::unique_ptr<TKXVM> own_;
  TKXVM& vm_;
  Addr stack_ = 0, top_ = 0, sp_ = 0;
  int32_t pushed_ = 0;
};

// A string variable in machine memory (a result slot or a var string).
class StringVar {
 public:
  explicit StringVar(std::string_view text = {}) : at_(mem::allocateZeroed(4)) {
    mem::store<Addr>(at_, str::make(text));
  }
  ~StringVar() {
    str::release(ref());
    mem::release(at_);
  }
  StringVar(const StringVar&) = delete;
  StringVar& operator=(const StringVar&) = delete;
  Addr address() const { return at_; }
  Addr ref() const { return mem::load<Addr>(at_); }
  std::string_view view() const { return str::view(ref()); }

 private:
  Addr at_;
};

// A block of machine memory holding one value of T.
template <class T>
class MachineVar {
 public:
  explicit MachineVar(const T& v = T{}) : at_(mem::allocateZeroed(sizeof(T))) { mem::store<T>(at_, v); }
  ~MachineVar() { mem::release(at_); }
  MachineVar(const MachineVar&) = delete;
  MachineVar& operator=(const MachineVar&) = delete;
  Addr address() const { return at_; }
  T get() const { return mem::load<T>(at_); }
  void set(const T& v) { mem::store<T>(at_, v); }

 private:
  Addr at_;
};

}  // namespace kx::test
