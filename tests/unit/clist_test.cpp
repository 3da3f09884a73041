// Number lists: element widths, conversions to and from script arrays,
// sorting and searching, byte-level operations and streams.
#include <gtest/gtest.h>

#include <cstring>

#include "classes/classes.h"
#include "classes/clist.h"
#include "native_harness.h"
#include "vm/heap.h"

using namespace kx;
using namespace kx::classes;
using kx::test::CallOutcome;
using kx::test::MachineVar;
using kx::test::NativeHarness;
using kx::test::StringVar;

namespace {

// The largest int32, passed where a method takes a count or a last index to mean the whole list or
// array; every test below relies on it being accepted where a literal past the end is refused.
constexpr int32_t kAll = 2147483647;

// A script array of n elements of a type, in machine memory.
class ScriptArray {
 public:
  // The memory is zeroed, so elements never set read as 0; it holds n times the element width of
  // type, plus 8 spare bytes.
  ScriptArray(int32_t type, int32_t n) : type_(type), n_(n), at_(mem::allocateZeroed(size_t(n * elementSize(type)) + 8)) {}
  ~ScriptArray() { mem::release(at_); }
  template <class T>
  void set(int32_t i, T v) { mem::store<T>(at_ + Addr(i) * sizeof(T), v); }
  template <class T>
  T get(int32_t i) const { return mem::load<T>(at_ + Addr(i) * sizeof(T)); }
  // The descriptor points at this object's memory, so a TArray from it must not be used after the
  // ScriptArray is destroyed.
  TArray desc() const { return TArray{type_, 0, n_, at_}; }

 private:
  int32_t type_, n_;
  Addr at_;
};

class CListTest : public ::testing::Test {
 protected:
  // Registers the class library once for the suite, so findClass can resolve the class names used
  // in every test.
  static void SetUpTestSuite() { registerClasses(); }
  // Frees every object after each test, which is why the tests keep plain references from make and
  // never free them.
  void TearDown() override { FreeAllObjects(); }

  // The EXPECT_NE reports a missing method but does not stop the test; the 0 is still returned.
  uint32_t method(const char* cls, const char* name) {
    uint32_t ep = findClass(cls)->findMethod(name);
    EXPECT_NE(ep, 0u) << cls << "." << name;
    return ep;
  }
  // Pushes the capacity, then 0 for the object slot a constructor ignores, and turns the returned
  // handle into a typed reference that stays valid until TearDown.
  template <class T>
  T& make(const char* cls, int32_t capacity = 0) {
    h_.push(capacity).push(0);
    return *objectAs<T>(uint32_t(h_.call(method(cls, "__Create")).cell));
  }
  static std::vector<int32_t> ints(const CList& l) {
    std::vector<int32_t> v;
    for (int32_t k = 0; k < l.count(); ++k) v.push_back(l.intAt(k));
    return v;
  }
  static std::vector<double> reals(const CList& l) {
    std::vector<double> v;
    for (int32_t k = 0; k < l.count(); ++k) v.push_back(l.realAt(k));
    return v;
  }
  // Pushes only int32 arguments, in order, then the object handle last as compiled code does;
  // methods taking a Real are called by pushing on h_ directly.
  CallOutcome call(const char* cls, const char* name, CObject& self, const std::vector<int32_t>& args = {}) {
    for (int32_t a : args) h_.push(a);
    h_.push(int32_t(self.handle()));
    return h_.call(method(cls, name));
  }

  NativeHarness h_;
};

// The table pins each method's stack footprint and how it returns; the counts match one cell per
// int or handle, two per Real and one per record field, e.g. CFloatList.BinarySearch takes a Real
// (2), two ints and the object, 5.
TEST_F(CListTest, MethodsTakeTheirCellsAndCallKinds) {
  struct Case {
    const char* cls;
    const char* name;
    int32_t cells;
    CallKind kind;
  } cases[] = {
      {"CByteList", "__Create", 2, CallKind::Func},     {"CList", "Add", 2, CallKind::Func},
      {"CList", "AddArray", 6, CallKind::Proc},         {"CList", "AssignArray", 5, CallKind::Proc},
      {"CList", "AsArray", 2, CallKind::ResultSlot},    {"CList", "GetData", 2, CallKind::ResultSlot},
      {"CList", "SetData", 3, CallKind::Proc},          {"CList", "Equals", 2, CallKind::BFunc},
      {"CList", "BinarySearch", 4, CallKind::Func},     {"CList", "ToHexString", 2, CallKind::ResultSlot},
      {"CList", "_Assign", 2, CallKind::Proc},          {"CIntList", "AddRange", 3, CallKind::Proc},
      {"CFloatList", "Add", 3, CallKind::Func},         {"CFloatList", "GetValues", 2, CallKind::FFunc},
      {"CFloatList", "SetValues", 4, CallKind::Proc},   {"CFloatList", "BinarySearch", 5, CallKind::Func},
      {"CWordList", "GetValues", 2, CallKind::Func},    {"CFloatList", "ToString", 3, CallKind::ResultSlot},
  };
  for (const auto& c : cases) {
    const NativeEntry& e = nativeEntry(method(c.cls, c.name));
    EXPECT_EQ(e.cells, c.cells) << c.cls << "." << c.name;
    EXPECT_EQ(e.kind, c.kind) << c.cls << "." << c.name;
  }
}

// Each value is stored cut to the list's width: 300 mod 256 gives 44 in a byte list, 70000 minus
// 65536 gives 4464 in a word list, and negatives wrap to 255 and 65534.
TEST_F(CListTest, ValuesAreTruncatedToTheWidth) {
  struct Case {
    const char* cls;
    int32_t value;
    int32_t stored;
  } cases[] = {{"CByteList", 300, 44},       {"CByteList", -1, 255},  {"CWordList", 70000, 4464},
               {"CWordList", -2, 65534},     {"CIntList", -5, -5},    {"CIntList", 2147483647, 2147483647}};
  for (const auto& c : cases) {
    CList& l = make<CList>(c.cls);
    EXPECT_EQ(call("CList", "Add", l, {c.value}).cell, 0);
    EXPECT_EQ(call("CList", "GetValues", l, {0}).cell, c.stored) << c.cls << " " << c.value;
    // IndexOf compares the value as passed, so 300 is not found in a byte list holding 44, while
    // -5 in an Integer list is found at 0.
    EXPECT_EQ(call("CList", "IndexOf", l, {c.value, 0}).cell, c.value == c.stored ? 0 : -1);
    EXPECT_EQ(call("CList", "BinarySearch", l, {c.value, 0, kAll}).cell, 0) << "searches the truncated value";
  }
}

TEST_F(CListTest, EditingAndRangeErrors) {
  CIntList& l = make<CIntList>("CIntList");
  for (int32_t v : {5, 1, 4}) l.addInt(v);
  l.insertInt(1, 9);
  // Inserting at an index equal to the count appends; the next check shows 7 at the end.
  l.insertInt(4, 7);
  EXPECT_EQ(ints(l), (std::vector<int32_t>{5, 9, 1, 4, 7}));
  l.remove(0);
  // After removing the first 5 the list is 9, 1, 4, 7, and swapping the ends gives 7, 1, 4, 9.
  l.exchange(0, 3);
  EXPECT_EQ(ints(l), (std::vector<int32_t>{7, 1, 4, 9}));
  l.reverse();
  EXPECT_EQ(ints(l), (std::vector<int32_t>{9, 4, 1, 7}));
  call("CList", "Clear", l);
  EXPECT_EQ(ints(l), (std::vector<int32_t>{0, 0, 0, 0})) << "Clear zeroes and keeps the count";

  // With a count of 4 each index is one past what the method takes: Insert allows 4 but not 5,
  // IndexOf rejects a start of -1.
  const std::vector<std::pair<const char*, std::vector<int32_t>>> bad = {
      {"GetValues", {4}}, {"GetValues", {-1}}, {"SetValues", {4, 1}}, {"Delete", {4}},
      {"Insert", {5, 1}}, {"Exchange", {0, 4}}, {"IndexOf", {0, -1}}, {"LastIndexOf", {0, 4}},
      {"SetCount", {-1}}, {"SetCapacity", {-1}},
  };
  for (const auto& [name, args] : bad) {
    try {
      call("CList", name, l, args);
      ADD_FAILURE() << name << " accepted a bad index";
    } catch (const ERangeError& e) {
      EXPECT_STREQ(e.what(), "") << name;
    }
  }
  // None of the refused calls changed the list.
  EXPECT_EQ(l.count(), 4);
}

TEST_F(CListTest, SortingAndSearching) {
  CList& empty = make<CList>("CIntList");
  call("CList", "Sort", empty);  // an empty list has no pivot to read
  EXPECT_EQ(empty.count(), 0);
  // Searches of an empty list report -1 rather than raising.
  EXPECT_EQ(call("CList", "BinarySearch", empty, {1, 0, kAll}).cell, -1);
  EXPECT_EQ(call("CList", "LastIndexOf", empty, {1, kAll}).cell, -1);

  CByteList& bytes = make<CByteList>("CByteList");
  for (int32_t v : {200, 3, 44, 255, 0, 44}) bytes.addInt(v);
  bytes.sort();
  EXPECT_EQ(ints(bytes), (std::vector<int32_t>{0, 3, 44, 44, 200, 255})) << "bytes sort unsigned";
  EXPECT_EQ(call("CList", "IndexOf", bytes, {300, 0}).cell, -1);
  // 300 is searched as 44, which sits at indexes 2 and 3, so either hit passes and only the lower
  // bound is checked.
  EXPECT_GE(call("CList", "BinarySearch", bytes, {300, 0, kAll}).cell, 2);
  // The search starts at index 5, where only 255 remains, so 200 is not found.
  EXPECT_EQ(call("CList", "BinarySearch", bytes, {200, 5, kAll}).cell, -1);
  EXPECT_EQ(call("CList", "BinarySearch", bytes, {255, 5, kAll}).cell, 5);
  // A negative start is accepted here, and 3 is found at index 1.
  EXPECT_EQ(call("CList", "BinarySearch", bytes, {3, -4, 6}).cell, 1);
  EXPECT_EQ(call("CList", "LastIndexOf", bytes, {44, kAll}).cell, 3);
  // A last index of 2 makes the backward search start there, so the earlier 44 is found instead of
  // the one at 3.
  EXPECT_EQ(call("CList", "LastIndexOf", bytes, {44, 2}).cell, 2);
  EXPECT_EQ(call("CList", "IndexOf", bytes, {44, 3}).cell, 3);

  CIntList& signedInts = make<CIntList>("CIntList");
  // Both int32 extremes are included to show the sort orders signed values across the whole range.
  for (int32_t v : {3, -7, 0, 2147483647, -2147483647 - 1}) signedInts.addInt(v);
  signedInts.sort();
  EXPECT_EQ(ints(signedInts), (std::vector<int32_t>{-2147483647 - 1, -7, 0, 3, 2147483647}));

  CFloatList& f = make<CFloatList>("CFloatList");
  for (double v : {2.5, -1.0, 0.0, 2.5, 1e10}) f.addReal(v);
  // Real arguments need pushReal, so these calls are built by hand: value, then index, then
  // object; the later of the two 2.5 entries, index 3, is reported.
  h_.pushReal(2.5).push(kAll).push(int32_t(f.handle()));
  EXPECT_EQ(h_.call(method("CFloatList", "LastIndexOf")).cell, 3);
  call("CFloatList", "Sort", f);
  EXPECT_EQ(reals(f), (std::vector<double>{-1.0, 0.0, 2.5, 2.5, 1e10}));
  h_.pushReal(1e10).push(0).push(kAll).push(int32_t(f.handle()));
  EXPECT_EQ(h_.call(method("CFloatList", "BinarySearch")).cell, 4);
  h_.pushReal(0.5).push(0).push(int32_t(f.handle()));
  EXPECT_EQ(h_.call(method("CFloatList", "IndexOf")).cell, -1);
  // A Real result comes back in the real slot, marked FFunc.
  CallOutcome r = call("CFloatList", "GetValues", f, {2});
  EXPECT_EQ(r.kind, CallKind::FFunc);
  EXPECT_EQ(r.real, 2.5);
}

TEST_F(CListTest, ScriptArraysConvertByTheArrayRules) {
  ScriptArray bytes(vtByte, 3);
  for (int32_t k = 0; k < 3; ++k) bytes.set<uint8_t>(k, uint8_t(250 + k));
  CFloatList& f = make<CFloatList>("CFloatList");
  h_.pushRecord(bytes.desc()).push(kAll).push(int32_t(f.handle()));
  h_.call(method("CList", "AddArray"));
  EXPECT_EQ(reals(f), (std::vector<double>{250, 251, 252}));

  ScriptArray realsArr(vtReal, 2);
  CIntList& l = make<CIntList>("CIntList");
  l.addInt(1);
  // A Real array cannot go into an Integer list; the count 2 is within range, so only the
  // conversion is refused.
  h_.pushRecord(realsArr.desc()).push(2).push(int32_t(l.handle()));
  EXPECT_THROW(h_.call(method("CList", "AddArray")), EConvertError);
  h_.pushRecord(realsArr.desc()).push(int32_t(l.handle()));
  EXPECT_THROW(h_.call(method("CList", "AssignArray")), EConvertError);
  // Asking for 4 elements of a 3-element array is a range error.
  h_.pushRecord(bytes.desc()).push(4).push(int32_t(l.handle()));
  EXPECT_THROW(h_.call(method("CList", "AddArray")), ERangeError);
  EXPECT_EQ(ints(l), (std::vector<int32_t>{1})) << "a failed conversion changes nothing";

  ScriptArray words(vtWord, 2);
  words.set<uint16_t>(0, 65535);
  words.set<uint16_t>(1, 7);
  // AssignArray replaces the list's 1; word elements are read unsigned, so 65535 stays 65535.
  h_.pushRecord(words.desc()).push(int32_t(l.handle()));
  h_.call(method("CList", "AssignArray"));
  EXPECT_EQ(ints(l), (std::vector<int32_t>{65535, 7}));

  // Out again: into a Real array converts, into a Byte array truncates, a
  // Real list into an Integer array is refused; "all" needs equal counts.
  ScriptArray out(vtReal, 2);
  h_.pushRecord(out.desc()).push(kAll).push(int32_t(l.handle()));
  h_.call(method("CList", "CopyToArray"));
  EXPECT_EQ(out.get<double>(0), 65535.0);
  ScriptArray outBytes(vtByte, 2);
  // A count of 1 copies only the first element; 65535 becomes 255 in a byte, and the second byte
  // keeps the 0 from the zeroed memory.
  h_.pushRecord(outBytes.desc()).push(1).push(int32_t(l.handle()));
  h_.call(method("CList", "CopyToArray"));
  EXPECT_EQ(outBytes.get<uint8_t>(0), 255);
  EXPECT_EQ(outBytes.get<uint8_t>(1), 0);
  ScriptArray outInts(vtInteger, 3);
  // A Real list is refused into an Integer array even for one element.
  h_.pushRecord(outInts.desc()).push(1).push(int32_t(f.handle()));
  EXPECT_THROW(h_.call(method("CList", "CopyToArray")), EConvertError);
  // With kAll the array's 3 must equal the list's 2, so this fails; an explicit 3 fails because
  // the list holds only 2.
  h_.pushRecord(outInts.desc()).push(kAll).push(int32_t(l.handle()));
  EXPECT_THROW(h_.call(method("CList", "CopyToArray")), ERangeError);
  h_.pushRecord(outInts.desc()).push(3).push(int32_t(l.handle()));
  EXPECT_THROW(h_.call(method("CList", "CopyToArray")), ERangeError);

  // AsArray hands out the storage itself; adding a list's own array to it is safe.
  MachineVar<TArray> arr;
  // AsArray writes a descriptor of the list's own storage into the result slot.
  h_.pushAddr(arr.address()).push(int32_t(l.handle()));
  h_.call(method("CList", "AsArray"));
  EXPECT_EQ(arr.get().ElemType, vtInteger);
  EXPECT_EQ(arr.get().Count, 2);
  EXPECT_EQ(arr.get().Data, l.data());
  // Each pass fetches a new descriptor so its Count matches the list, and each pass doubles it: 2,
  // 4, 8, 16, keeping the 65535, 7 pattern at the end.
  for (int i = 0; i < 3; ++i) {
    h_.pushAddr(arr.address()).push(int32_t(l.handle()));
    h_.call(method("CList", "AsArray"));
    h_.pushRecord(arr.get()).push(kAll).push(int32_t(l.handle()));
    h_.call(method("CList", "AddArray"));
  }
  EXPECT_EQ(l.count(), 16);
  EXPECT_EQ(l.intAt(15), 7);
  EXPECT_EQ(l.intAt(14), 65535);

  ScriptArray forged(vtInteger, 1);
  TArray bad = forged.desc();
  // The count claims far more elements than were allocated, so reading them faults and the list
  // stays at 16.
  bad.Count = 1 << 28;
  h_.pushRecord(bad).push(kAll).push(int32_t(l.handle()));
  EXPECT_THROW(h_.call(method("CList", "AddArray")), EAccessViolation);
  EXPECT_EQ(l.count(), 16);

  std::vector<int32_t> values{4, 5, 6};
  Addr block = mem::allocate(12);
  std::memcpy(mem::bytes(block, 12), values.data(), 12);
  CIntList& r = make<CIntList>("CIntList");
  // The second argument is the high index: 2 passes all three values and -1 passes none, so r ends
  // as 4, 5, 6.
  h_.pushOpenArray(block, 2).push(int32_t(r.handle()));
  h_.call(method("CIntList", "AddRange"));
  h_.pushOpenArray(block, -1).push(int32_t(r.handle()));
  h_.call(method("CIntList", "AddRange"));
  mem::release(block);
  EXPECT_EQ(ints(r), values);
}

TEST_F(CListTest, BytesAreKeptWholeElements) {
  CByteList& b = make<CByteList>("CByteList");
  for (int32_t v : {1, 0, 0, 0, 2, 3, 4}) b.addInt(v);
  CIntList& l = make<CIntList>("CIntList");
  h_.push(int32_t(b.handle())).push(int32_t(l.handle()));
  h_.call(method("CList", "AddList"));
  // The first four bytes 1, 0, 0, 0 read as 1 because elements are little-endian.
  EXPECT_EQ(ints(l), (std::vector<int32_t>{1, 0x040302})) << "three trailing bytes make one element, padded with 0";
  EXPECT_EQ(l.byteSize(), 8);

  MachineVar<TSafePointer> data;
  h_.pushAddr(data.address()).push(int32_t(b.handle()));
  // GetData reports the byte size 7, not a rounded size, and the list's own storage.
  h_.call(method("CList", "GetData"));
  EXPECT_EQ(data.get().Size, 7);
  EXPECT_EQ(data.get().Ptr, b.data());
  TSafePointer five{5, b.data()};
  // The five bytes 1, 0, 0, 0, 2 become 1 and 2, the last padded to a whole element of 8 bytes.
  h_.pushRecord(five).push(int32_t(l.handle()));
  h_.call(method("CList", "SetData"));
  EXPECT_EQ(call("CList", "DataSize", l).cell, 8);
  EXPECT_EQ(ints(l), (std::vector<int32_t>{1, 2}));
  TSafePointer negative{-1, 0};
  h_.pushRecord(negative).push(int32_t(l.handle()));
  h_.call(method("CList", "SetData"));
  EXPECT_EQ(l.count(), 2) << "a negative size changes nothing";
  // Setting a list from its own storage leaves the contents unchanged.
  TSafePointer self{8, l.data()};
  h_.pushRecord(self).push(int32_t(l.handle()));
  h_.call(method("CList", "SetData"));
  EXPECT_EQ(ints(l), (std::vector<int32_t>{1, 2}));

  CWordList& w = make<CWordList>("CWordList");
  h_.push(int32_t(b.handle())).push(int32_t(w.handle()));
  // _Assign copies b's 7 bytes into whole words, 4 of them, and the list keeps its own element
  // type.
  h_.call(method("CList", "_Assign"));
  EXPECT_EQ(w.count(), 4);
  EXPECT_EQ(w.elementType(), vtWord);
  h_.push(int32_t(w.handle())).push(int32_t(b.handle()));
  EXPECT_EQ(h_.call(method("CList", "Equals")).cell, 0) << "different widths";
}

TEST_F(CListTest, CapacityCountAndText) {
  CIntList& l = make<CIntList>("CIntList", 3);
  EXPECT_EQ(l.capacity(), 3);
  struct Step {
    int32_t items, capacity;
  } steps[] = {{3, 3}, {4, 7}, {8, 11}, {12, 27}};
  int32_t n = 0;
  for (const auto& s : steps) {
    while (n < s.items) l.addInt(n++);
    EXPECT_EQ(call("CList", "GetCapacity", l).cell, s.capacity) << s.items;
  }
  call("CList", "SetCount", l, {14});
  EXPECT_EQ(l.intAt(13), 0);
  // A capacity below the count cuts the list down to its first two elements.
  call("CList", "SetCapacity", l, {2});
  EXPECT_EQ(ints(l), (std::vector<int32_t>{0, 1}));
  call("CList", "SetCount", l, {4});
  // TrimToSize makes the capacity equal the count of 4.
  call("CList", "TrimToSize", l);
  EXPECT_EQ(l.capacity(), 4);
  EXPECT_EQ(ints(l), (std::vector<int32_t>{0, 1, 0, 0})) << "growing fills with 0";

  StringVar out, sep(", ");
  h_.pushAddr(sep.ref()).pushAddr(out.address()).push(int32_t(l.handle()));
  h_.call(method("CList", "ToString"));
  EXPECT_EQ(out.view(), "0, 1, 0, 0");
  h_.pushAddr(out.address()).push(int32_t(l.handle()));
  h_.call(method("CList", "ToHexString"));
  // Each Integer is shown as its four bytes in memory order, so 1 appears as 01000000.
  EXPECT_EQ(out.view(), "00000000010000000000000000000000");
  CFloatList& f = make<CFloatList>("CFloatList");
  f.addReal(2.5);
  f.addReal(-1);
  EXPECT_EQ(f.ToString("|"), "2.5|-1");
  // An empty list yields an empty string for any separator.
  EXPECT_EQ(make<CList>("CByteList").ToString(","), "");
}

TEST_F(CListTest, StreamsHoldTheByteCountAndTheBytes) {
  CWordList& w = make<CWordList>("CWordList");
  for (int32_t v : {1, 65535, 300}) w.addInt(v);
  std::string stream;
  w.saveTo([&](const void* p, size_t n) { stream.append(static_cast<const char*>(p), n); });
  // A 4-byte count comes first, then the three words' 6 data bytes.
  EXPECT_EQ(stream.size(), 4u + 6u);
  CWordList& back = make<CWordList>("CWordList");
  // The extra element shows loadFrom replaces rather than appends.
  back.addInt(9);
  size_t at = 0;
  auto reader = [&](void* p, size_t n) {
    // The reader hands back fewer bytes than asked once the stream runs out, which lets the
    // short-stream cases below be tested.
    size_t k = std::min(n, stream.size() - at);
    std::memcpy(p, stream.data() + at, k);
    at += k;
    return k;
  };
  back.loadFrom(reader);
  EXPECT_TRUE(back.equals(w));

  // A short stream leaves the missing bytes 0; one without a count is empty.
  stream.resize(4 + 3);
  at = 0;
  back.loadFrom(reader);
  // The header still says three words; only one byte of 65535 is present, giving 255, and the
  // third word is 0.
  EXPECT_EQ(ints(back), (std::vector<int32_t>{1, 255, 0}));
  stream = "ab";
  at = 0;
  back.loadFrom(reader);
  // Two bytes cannot hold a count, so the list is left empty.
  EXPECT_EQ(back.count(), 0);
}

}  // namespace
