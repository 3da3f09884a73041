// Helpers for tests of published class methods: method lookup, machine
// memory blocks, and a minimal string list that library classes can fill.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classes/classes.h"
#include "classes/text_list.h"
#include "native_harness.h"
#include "vm/heap.h"

namespace kxtest {

inline void setUpClassLibrary() { kx::classes::registerClasses(); }

// The entry point of a published method (looked up as the machine does).
inline uint32_t methodOf(std::string_view cls, std::string_view method) {
  setUpClassLibrary();
  const kx::classes::ClassInfo* info = kx::classes::findClass(cls);
  EXPECT_TRUE(info) << cls;
  uint32_t ep = info ? info->findMethod(method) : 0;
  EXPECT_NE(ep, 0u) << cls << "." << method;
  return ep;
}

// A block of machine memory handed to Read/Write as a TSafePointer.
class MachineBlock {
 public:
  explicit MachineBlock(size_t size) : size_(size), at_(kx::mem::allocateZeroed(size ? size : 1)) {}
  ~MachineBlock() { kx::mem::release(at_); }
  MachineBlock(const MachineBlock&) = delete;
  MachineBlock& operator=(const MachineBlock&) = delete;
  kx::TSafePointer pointer(int32_t size) const { return {size, at_}; }
  kx::TSafePointer pointer() const { return {int32_t(size_), at_}; }
  std::string bytes(size_t n) const { return std::string(reinterpret_cast<const char*>(kx::mem::bytes(at_, n)), n); }
  void fill(std::string_view s) const { std::memcpy(kx::mem::bytes(at_, s.size()), s.data(), s.size()); }
  kx::Addr address() const { return at_; }

 private:
  size_t size_;
  kx::Addr at_;
};

// A string list for tests: the part of CStrings that the library fills.
class CTestList : public kx::classes::CObject, public kx::classes::TextList {
  KX_SCRIPT_CLASS(CTestList, kx::classes::CObject)
 public:
  void clearTexts() override { items.clear(); }
  void appendText(std::string_view t) override { items.emplace_back(t); }
  std::vector<std::string> items;
};

// Calling a published method as compiled code does: the arguments, the
// result slot for string results, then the object.
inline void pushArg(kx::test::NativeHarness& h, int32_t v) { h.push(v); }
inline void pushArg(kx::test::NativeHarness& h, bool v) { h.pushBool(v); }
inline void pushArg(kx::test::NativeHarness& h, double v) { h.pushReal(v); }
inline void pushArg(kx::test::NativeHarness& h, const kx::TSafePointer& p) { h.pushRecord(p); }
inline void pushArg(kx::test::NativeHarness& h, const kx::test::StringVar& s) { h.pushAddr(s.ref()); }

template <class... A>
kx::test::CallOutcome invoke(kx::test::NativeHarness& h, uint32_t self, std::string_view cls, std::string_view method,
                             const A&... args) {
  uint32_t ep = methodOf(cls, method);
  (pushArg(h, args), ...);
  h.push(int32_t(self));
  return h.call(ep);
}

template <class... A>
std::string invokeText(kx::test::NativeHarness& h, uint32_t self, std::string_view cls, std::string_view method,
                       const A&... args) {
  uint32_t ep = methodOf(cls, method);
  kx::test::StringVar result;
  (pushArg(h, args), ...);
  h.pushAddr(result.address());
  h.push(int32_t(self));
  h.call(ep);
  return std::string(result.view());
}

// A constructor: the object slot is ignored; the new object's handle.
template <class... A>
uint32_t construct(kx::test::NativeHarness& h, std::string_view cls, const A&... args) {
  return uint32_t(invoke(h, 0, cls, "__Create", args...).cell);
}

// Frees an object at the end of a scope.
struct ObjectGuard {
  uint32_t handle;
  ~ObjectGuard() { kx::classes::freeObject(handle); }
};

}  // namespace kxtest
