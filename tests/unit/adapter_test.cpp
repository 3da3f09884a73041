// The typed adapter: cell layout, removal of the cells, call kinds and
// results of library functions and methods.
#include <gtest/gtest.h>

#include <cmath>

#include "native_harness.h"
#include "runtime/adapter.h"

using namespace kx;
using namespace kx::runtime;
using kx::test::MachineVar;
using kx::test::NativeHarness;
using kx::test::StringVar;

namespace {

// Each function folds its arguments into a text so one comparison checks
// that every argument was found in its place.
std::string scalars(int32_t i, uint32_t u, bool b, char c, uint8_t n, uint16_t w, double f) {
  char buf[160];
  // The char goes through uint8_t, so a high byte prints as 233 rather than as a negative number.
  std::snprintf(buf, sizeof buf, "%d %u %d %d %u %u %g", i, u, b, int(uint8_t(c)), n, w, f);
  return buf;
}
// Reads the string both as a view and through c_str, so a nil reference must give empty text both
// ways.
std::string texts(Str s, std::string_view v) { return std::string(s.view()) + "|" + std::string(v) + "|" + s.c_str(); }
std::string records(Variant v, TArray a, TSafePointer p, TComplex x) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%d:%d %d,%u,%d,%u %d,%u %g,%g", v.VType, v.asInt(), a.ElemType, a.Dims, a.Count, a.Data,
                p.Size, p.Ptr, x.Re, x.Im);
  return buf;
}
void vars(Var<int32_t> i, Var<double> f, Var<String> s, Var<TComplex> x) {
  i.set(i.get() + 1);
  f.set(f.get() * 2);
  s.set(std::string(s.get()) + "!");
  TComplex c = x.get();
  x.set({c.Im, c.Re});
}
// Packs the sums and sizes into one number. With ints {1,2,3}, reals {10,20} and tail 4, the sum
// is 36 and the sizes are 3 and 2. That gives 36*1000 + 30 + 2 + 400000 = 436032.
int32_t openArrays(OpenArray<int32_t> ints, OpenArray<double> reals, int32_t tail) {
  int32_t sum = 0;
  for (int32_t i = 0; i < ints.size(); ++i) sum += ints[i];
  for (int32_t i = 0; i < reals.size(); ++i) sum += int32_t(reals[i]);
  return sum * 1000 + ints.size() * 10 + reals.size() + tail * 100000;
}
// Returns 7 only when the adapter passes it the machine that TKXVM::current() names.
int32_t machineOnly(TKXVM& vm) { return &vm == TKXVM::current() ? 7 : 0; }

int32_t negative() { return -5; }
// 0xE9 as a char. The test expects cell 233, so the result is not sign-extended.
char highChar() { return char(0xE9); }
uint8_t byteResult() { return 200; }
uint16_t wordResult() { return 60000; }
bool yes() { return true; }
bool no() { return false; }
double half() { return 0.5; }
void nothing(int32_t) {}
String hello() { return String("hello"); }
Variant variant() { return Variant::ofReal(vtReal, 2.5); }
// The fields are ElemType, Dims, Count and Data, the order in which records prints them.
TArray array() { return {vtReal, 3, 3, 0x12345}; }
TComplex complex() { return {1.5, -2.5}; }
TRect rect() { return {1, 2, 3, 4}; }
TPoint point() { return {-7, 8}; }

// s := Trim(s): the result slot is the variable the argument came from.
String trim(Str s) {
  std::string_view v = s.view();
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return String(v);
}
// Throws before any result exists. The test then checks that the slot keeps its old text.
String failing(Str) { throw EConvertError("no"); }

}  // namespace

// The cell count follows from the signature. A double takes 2 cells, a Variant 3, a TArray 4, a
// TSafePointer 2, a TComplex 4 and an open array 2; a record or string result adds 1 cell for its
// slot. So scalars needs 6 + 2 + 1 = 9. With true, the last parameter is the object and also takes
// a cell.
TEST(Adapter, RecordsCellsAndCallKindOfEverySignature) {
  struct Case {
    uint32_t entry;
    int32_t cells;
    CallKind kind;
  } cases[] = {
      {entryPointOf<&scalars>(), 8 + 1, CallKind::ResultSlot},
      {entryPointOf<&texts>(), 2 + 1, CallKind::ResultSlot},
      {entryPointOf<&records>(), 3 + 4 + 2 + 4 + 1, CallKind::ResultSlot},
      {entryPointOf<&vars>(), 4, CallKind::Proc},
      {entryPointOf<&openArrays>(), 5, CallKind::Func},
      {entryPointOf<&machineOnly>(), 0, CallKind::Func},
      {entryPointOf<&negative>(), 0, CallKind::Func},
      {entryPointOf<&yes>(), 0, CallKind::BFunc},
      {entryPointOf<&half>(), 0, CallKind::FFunc},
      {entryPointOf<&nothing>(), 1, CallKind::Proc},
      {entryPointOf<&rect>(), 1, CallKind::ResultSlot},
      {(entryPointOf<&nothing, true>()), 1, CallKind::Proc},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(nativeEntry(c.entry).cells, c.cells);
    EXPECT_EQ(nativeEntry(c.entry).kind, c.kind);
  }
  // One entry per function, however often it is asked for.
  EXPECT_EQ(entryPointOf<&scalars>(), entryPointOf<&scalars>());
  // The method form of a function gets an entry of its own.
  EXPECT_NE(entryPointOf<&nothing>(), (entryPointOf<&nothing, true>()));
}

TEST(Adapter, ScalarArgumentsAreReadInDeclarationOrder) {
  NativeHarness h;
  StringVar out;
  // Values wider than their parameters show the truncation. 0xFFFFFFFF reads as unsigned
  // 4294967295, 2 as bool 1, 0x1E9 as char 233, 0x1FF as byte 255 and 0x2FFFF as word 65535.
  h.push(-42).push(int32_t(0xFFFFFFFF)).push(2).push(0x1E9).push(0x1FF).push(0x2FFFF).pushReal(-1.25);
  // The result slot's address is pushed after every argument.
  h.pushAddr(out.address());
  EXPECT_EQ(h.call(entryPointOf<&scalars>()).kind, CallKind::ResultSlot);
  EXPECT_EQ(out.view(), "-42 4294967295 1 233 255 65535 -1.25");
}

TEST(Adapter, StringArgumentsAreBorrowedAndNilIsEmpty) {
  NativeHarness h;
  StringVar a("abc"), out;
  h.pushAddr(a.ref()).pushAddr(0).pushAddr(out.address());
  h.call(entryPointOf<&texts>());
  EXPECT_EQ(out.view(), "abc||abc");
  // The count stays 1 because the argument is borrowed, not taken over.
  EXPECT_EQ(str::refCount(a.ref()), 1);

  h.pushAddr(0).pushAddr(a.ref()).pushAddr(out.address());
  h.call(entryPointOf<&texts>());
  EXPECT_EQ(out.view(), "|abc|");
}

TEST(Adapter, RecordsByValueLieInMemoryOrder) {
  NativeHarness h;
  StringVar out;
  h.pushRecord(Variant::ofInt(vtInteger, 77));
  h.pushRecord(TArray{vtReal, 0x00020003, 6, 0x20000});
  h.pushRecord(TSafePointer{12, 0x30000});
  h.pushRecord(TComplex{0.5, -3});
  h.pushAddr(out.address());
  h.call(entryPointOf<&records>());
  // Fields print in memory order, so the TArray's Dims of 0x00020003 shows as 131075.
  EXPECT_EQ(out.view(), "0:77 3,131075,6,131072 12,196608 0.5,-3");
}

TEST(Adapter, VarParametersWriteThroughTheCallersVariables) {
  NativeHarness h;
  MachineVar<int32_t> i(41);
  MachineVar<double> f(1.5);
  StringVar s("hi");
  MachineVar<TComplex> x({1, 2});
  h.pushAddr(i.address()).pushAddr(f.address()).pushAddr(s.address()).pushAddr(x.address());
  h.call(entryPointOf<&vars>());
  EXPECT_EQ(i.get(), 42);
  EXPECT_EQ(f.get(), 3.0);
  EXPECT_EQ(s.view(), "hi!");
  EXPECT_EQ(x.get().Re, 2);
  EXPECT_EQ(x.get().Im, 1);

  // A forged variable address is an access violation, not a crash.
  h.pushAddr(8).pushAddr(f.address()).pushAddr(s.address()).pushAddr(x.address());
  EXPECT_THROW(h.call(entryPointOf<&vars>()), EAccessViolation);
}

TEST(Adapter, OpenArraysArriveAsAddressAndHighestIndex) {
  NativeHarness h;
  MachineVar<std::array<int32_t, 3>> ints({1, 2, 3});
  MachineVar<std::array<double, 2>> reals({10.0, 20.0});
  // The second value is the highest index, not the length: 2 means three ints and 1 means two
  // reals.
  h.pushOpenArray(ints.address(), 2).pushOpenArray(reals.address(), 1).push(4);
  EXPECT_EQ(h.call(entryPointOf<&openArrays>()).cell, 400000 + 36 * 1000 + 32);

  // An empty open array (highest index -1) is read without touching memory.
  h.pushOpenArray(0, -1).pushOpenArray(reals.address(), 0).push(0);
  // ints contribute nothing and reals one element, 10. That gives 10 * 1000 + 0 * 10 + 1.
  EXPECT_EQ(h.call(entryPointOf<&openArrays>()).cell, 10 * 1000 + 1);

  // A highest index beyond the block fails with an access violation.
  h.pushOpenArray(ints.address(), 1 << 28).pushOpenArray(0, -1).push(0);
  EXPECT_THROW(h.call(entryPointOf<&openArrays>()), EAccessViolation);
}

TEST(Adapter, TheMachineIsPassedWithoutCells) {
  NativeHarness h;
  EXPECT_EQ(h.call(entryPointOf<&machineOnly>()).cell, 7);
}

TEST(Adapter, ScalarResultsArePushedByTheirCallKind) {
  NativeHarness h;
  EXPECT_EQ(h.call(entryPointOf<&negative>()).cell, -5);
  EXPECT_EQ(h.call(entryPointOf<&highChar>()).cell, 233);
  EXPECT_EQ(h.call(entryPointOf<&byteResult>()).cell, 200);
  EXPECT_EQ(h.call(entryPointOf<&wordResult>()).cell, 60000);
  // A Boolean comes back as -1 for true and 0 for false.
  EXPECT_EQ(h.call(entryPointOf<&yes>()).cell, -1);
  EXPECT_EQ(h.call(entryPointOf<&no>()).cell, 0);
  EXPECT_EQ(h.call(entryPointOf<&half>()).real, 0.5);
  h.push(3);
  EXPECT_EQ(h.call(entryPointOf<&nothing>()).kind, CallKind::Proc);
}

TEST(Adapter, RecordAndStringResultsGoThroughTheSlot) {
  NativeHarness h;
  StringVar s("old");
  // Only the slot is pushed, and the result replaces 'old'.
  h.pushAddr(s.address());
  h.call(entryPointOf<&hello>());
  EXPECT_EQ(s.view(), "hello");

  MachineVar<Variant> v;
  h.pushAddr(v.address());
  h.call(entryPointOf<&variant>());
  EXPECT_EQ(v.get().VType, vtReal);
  EXPECT_EQ(v.get().asReal(), 2.5);

  MachineVar<TArray> a;
  h.pushAddr(a.address());
  h.call(entryPointOf<&array>());
  EXPECT_EQ(a.get().Data, 0x12345u);

  MachineVar<TComplex> x;
  h.pushAddr(x.address());
  h.call(entryPointOf<&complex>());
  EXPECT_EQ(x.get().Im, -2.5);

  MachineVar<TRect> r;
  h.pushAddr(r.address());
  h.call(entryPointOf<&rect>());
  // Weights the four fields so their order shows: 1 + 20 + 300 + 4000 = 4321.
  EXPECT_EQ(r.get().Left + r.get().Top * 10 + r.get().Right * 100 + r.get().Bottom * 1000, 4321);

  MachineVar<TPoint> p;
  h.pushAddr(p.address());
  h.call(entryPointOf<&point>());
  EXPECT_EQ(p.get().X, -7);
  EXPECT_EQ(p.get().Y, 8);
}

TEST(Adapter, ResultSlotThatAliasesTheArgumentIsComputedBeforeRelease) {
  NativeHarness h;
  size_t before = mem::bytesInUse();
  {
    StringVar s("  padded  ");
    ASSERT_EQ(str::refCount(s.ref()), 1);  // the slot holds the only reference
    // The argument reference and the slot name the same string. The result is built before the
    // slot's old text is released, and bytesInUse at the end confirms that release.
    h.pushAddr(s.ref()).pushAddr(s.address());
    h.call(entryPointOf<&trim>());
    EXPECT_EQ(s.view(), "padded");
    EXPECT_EQ(str::refCount(s.ref()), 1);
  }
  EXPECT_EQ(mem::bytesInUse(), before);  // the old text was released, nothing leaked
}

TEST(Adapter, FailuresLeaveTheResultSlotAlone) {
  NativeHarness h;
  StringVar s("keep");
  h.pushAddr(s.ref()).pushAddr(s.address());
  EXPECT_THROW(h.call(entryPointOf<&failing>()), EConvertError);
  EXPECT_EQ(s.view(), "keep");

  // A slot that is not addressable fails before the function runs.
  h.pushAddr(s.ref()).pushAddr(4);
  EXPECT_THROW(h.call(entryPointOf<&trim>()), EAccessViolation);
}

namespace {
// Records what probeMethod received, because its slot carries only the object's number.
struct Probe {
  int32_t a;
  std::string b;
};
Probe g_probe;
// self, the last parameter, is the object cell, and its value comes back as text.
String probeMethod(int32_t a, Str b, int32_t self) {
  g_probe = {a, std::string(b.view())};
  return String(std::to_string(self));
}
}  // namespace

TEST(Adapter, MethodsFindTheirObjectNearestTheTopBelowTheResultSlot) {
  NativeHarness h;
  StringVar b("bee"), out;
  // Pushed from bottom to top: a, b, the slot, and then the object 1234 above the slot. All four
  // count as cells.
  h.push(5).pushAddr(b.ref()).pushAddr(out.address()).push(1234);
  h.call((entryPointOf<&probeMethod, true>()));
  EXPECT_EQ(g_probe.a, 5);
  EXPECT_EQ(g_probe.b, "bee");
  EXPECT_EQ(out.view(), "1234");
  EXPECT_EQ(nativeEntry((entryPointOf<&probeMethod, true>())).cells, 4);
}
