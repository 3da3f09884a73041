// The array functions, called through the registered exports with TArray
// descriptors over arrays in machine memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "native_harness.h"
#include "tests/unit/export_calls.h"
#include "runtime/exports.h"
#include "vm/heap.h"

using namespace kx;
using kx::test::NativeHarness;
using kx::test::StringVar;

namespace {

// The largest int32, passed as a count that reaches past the end of every array in these tests.
constexpr int32_t kWhole = INT32_MAX;

// An array of T in machine memory and its descriptor.
template <class T>
class Array {
 public:
  // Stores each value at index * sizeof(T) in a zeroed block. The request is one byte longer, so
  // an empty vector still asks for a nonzero size.
  Array(int32_t code, const std::vector<T>& v)
      : code_(code), n_(int32_t(v.size())), at_(mem::allocateZeroed(v.size() * sizeof(T) + 1)) {
    for (size_t i = 0; i < v.size(); ++i) mem::store<T>(at_ + Addr(i * sizeof(T)), v[i]);
  }
  // Releases only the block. Any string references in it belong to StringArray.
  ~Array() { mem::release(at_); }
  // The fields are the element code, Dims 0, Count and the block address.
  TArray desc() const { return {code_, 0, n_, at_}; }
  // Reads back from machine memory, so a test sees what the export wrote there.
  std::vector<T> values() const {
    std::vector<T> v;
    for (int32_t i = 0; i < n_; ++i) v.push_back(mem::load<T>(at_ + Addr(i) * sizeof(T)));
    return v;
  }

 private:
  int32_t code_, n_;
  Addr at_;
};

// An array of strings that owns its texts.
class StringArray {
 public:
  // Each text becomes its own string reference, and the references are stored as a vtString array
  // of addresses.
  explicit StringArray(const std::vector<std::string>& texts) : refs_(int32_t(texts.size()), 0) {
    std::vector<Addr> v;
    for (auto& t : texts) v.push_back(str::make(t));
    arr_ = std::make_unique<Array<Addr>>(vtString, v);
  }
  // Releases the references the array holds at that moment. After SetArrayItem or CopyArray, those
  // are the ones the export stored.
  ~StringArray() {
    for (Addr r : arr_->values()) str::release(r);
  }
  TArray desc() const { return arr_->desc(); }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (Addr r : arr_->values()) out.emplace_back(str::view(r));
    return out;
  }
  std::vector<Addr> refs() const { return arr_->values(); }

 private:
  std::vector<Addr> refs_;
  std::unique_ptr<Array<Addr>> arr_;
};

class ArrayExports : public test::ExportCalls {
 protected:
  // The descriptor goes by value, as a record, and SortArray reorders the elements in place.
  void sort(const TArray& a) {
    h.pushRecord(a);
    h.call("SortArray");
  }
};

// errorOf reports a failure as the class name, a colon and the message.
const char* const kRange = "ERangeError:Index is out of array range";

TEST_F(ArrayExports, SortsEveryElementType) {
  {
    Array<int32_t> a(vtInteger, {5, -3, 5, 0, -3, 7, 5, INT32_MIN, INT32_MAX});
    sort(a.desc());
    EXPECT_EQ(a.values(), (std::vector<int32_t>{INT32_MIN, -3, -3, 0, 5, 5, 5, 7, INT32_MAX}));
  }
  {
    Array<int32_t> a(vtBoolean, {0, -1, 0, 1, -1});  // signed: true (-1) before false
    sort(a.desc());
    EXPECT_EQ(a.values(), (std::vector<int32_t>{-1, -1, 0, 0, 1}));
  }
  {
    Array<uint8_t> a(vtByte, {200, 3, 255, 0, 3});  // unsigned bytes
    sort(a.desc());
    EXPECT_EQ(a.values(), (std::vector<uint8_t>{0, 3, 3, 200, 255}));
  }
  {
    Array<uint16_t> a(vtWord, {40000, 2, 65535, 2});
    sort(a.desc());
    EXPECT_EQ(a.values(), (std::vector<uint16_t>{2, 2, 40000, 65535}));
  }
  {
    Array<double> a(vtReal, {2.5, -1, 0, -1});
    sort(a.desc());
    EXPECT_EQ(a.values(), (std::vector<double>{-1, -1, 0, 2.5}));
  }
  {
    StringArray a({"b", "B", "a", "ab", "", "a", "\xC3\xA9"});  // bytes, case-sensitive, prefix first
    std::vector<Addr> before = a.refs();
    sort(a.desc());
    // Byte order puts '' first and 'B' (0x42) before 'a'. 'a' comes before 'ab' as its prefix, and
    // the text starting with byte 0xC3 comes last.
    EXPECT_EQ(a.texts(), (std::vector<std::string>{"", "B", "a", "a", "ab", "b", "\xC3\xA9"}));
    std::vector<Addr> after = a.refs();  // references moved, not copied
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    // The same set of addresses before and after shows that the sort moved references without
    // making or freeing any.
    EXPECT_EQ(before, after);
  }
}

// Against a reference sort, on inputs that break naive quicksorts; the
// large ones would overflow the native stack without the smaller-side
// recursion (all equal, sorted: deep partitions on one side).
TEST_F(ArrayExports, SortMatchesAReferenceOnHardInputs) {
  // A fixed seed, so every run sorts the same data.
  std::mt19937 rng(12345);
  const int32_t n = 200000;
  std::vector<std::vector<int32_t>> inputs;
  std::vector<int32_t> v(n);
  // 200000 values below 1000, so each value repeats about 200 times.
  for (auto& x : v) x = int32_t(rng() % 1000);
  inputs.push_back(v);                              // many duplicates
  std::iota(v.begin(), v.end(), 0);
  inputs.push_back(v);                              // sorted
  std::reverse(v.begin(), v.end());
  inputs.push_back(v);                              // reversed
  // Organ pipe: the middle pivot makes it quadratic, so a smaller one.
  std::vector<int32_t> pipe(4000);
  // Rises through 0..1999, reaches 2000 at i = 2000, then falls to 1 at i = 3999.
  for (int32_t i = 0; i < 4000; ++i) pipe[size_t(i)] = i < 2000 ? i : 4000 - i;
  inputs.push_back(pipe);
  inputs.push_back(std::vector<int32_t>(n, 7));     // all equal
  // A single element and an empty array must come through unchanged.
  inputs.push_back({1});
  inputs.push_back({});
  for (const auto& in : inputs) {
    Array<int32_t> a(vtInteger, in);
    sort(a.desc());
    std::vector<int32_t> expected = in;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(a.values(), expected) << "size " << in.size();
  }
}

// NaN has no order: the sort must still end, stay inside the array and
// keep every element.
TEST_F(ArrayExports, SortWithNaN) {
  // Every comparison with NaN is false.
  const double nan = std::nan("");
  const std::vector<std::vector<double>> inputs = {
      {nan}, {nan, nan, nan}, {3, nan, 1, nan, 2}, {nan, 5, 4, 3, 2, 1, nan}, {1, 2, nan, 3, 4},
  };
  for (const auto& in : inputs) {
    Array<double> a(vtReal, in);
    sort(a.desc());
    std::vector<double> out = a.values();
    // NaN never equals itself, so NaNs are counted rather than compared.
    EXPECT_EQ(std::count_if(out.begin(), out.end(), [](double d) { return std::isnan(d); }),
              std::count_if(in.begin(), in.end(), [](double d) { return std::isnan(d); }));
    std::vector<double> numbersIn, numbersOut;
    for (double d : in) if (!std::isnan(d)) numbersIn.push_back(d);
    for (double d : out) if (!std::isnan(d)) numbersOut.push_back(d);
    std::sort(numbersIn.begin(), numbersIn.end());
    std::sort(numbersOut.begin(), numbersOut.end());
    // The numbers, compared once both lists are sorted, show that none was lost or duplicated.
    EXPECT_EQ(numbersIn, numbersOut);
  }
  std::mt19937 rng(7);
  std::vector<double> big(50000);
  // About a third of the 50000 values are NaN. Only the size is checked: the sort must end and
  // keep all 50000 places.
  for (auto& d : big) d = rng() % 3 == 0 ? nan : double(rng() % 100);
  Array<double> a(vtReal, big);
  sort(a.desc());
  EXPECT_EQ(a.values().size(), big.size());
}

TEST_F(ArrayExports, ReverseArray) {
  // Empty, one element, and even and odd lengths; with an odd length the middle element stays put.
  const std::vector<std::vector<int32_t>> inputs = {{}, {1}, {1, 2}, {1, 2, 3}, {1, 2, 3, 4}};
  for (const auto& in : inputs) {
    Array<int32_t> a(vtInteger, in);
    h.pushRecord(a.desc());
    h.call("ReverseArray");
    EXPECT_EQ(a.values(), std::vector<int32_t>(in.rbegin(), in.rend()));
  }
  // vtDateTime elements are 8-byte doubles and are reversed as such.
  Array<double> r(vtDateTime, {1.5, 2.5, 3.5});
  h.pushRecord(r.desc());
  h.call("ReverseArray");
  EXPECT_EQ(r.values(), (std::vector<double>{3.5, 2.5, 1.5}));
  Array<TComplex> c(vtRecord, {{1, 2}, {3, 4}});
  h.pushRecord(c.desc());
  h.call("ReverseArray");
  // After ReverseArray the vtRecord array still starts with Re 1, so its records keep their order.
  EXPECT_EQ(c.values()[0].Re, 1);
}

TEST_F(ArrayExports, BinarySearch) {
  Array<int32_t> ints(vtInteger, {1, 3, 5, 7});
  struct Case {
    Variant value;
    int32_t index, count, found;
  };
  // Each case is value, index, count and expected result. 5 is at index 2 and 4 is absent. From
  // index 3, only 7 is searched. Index -10 with count 100 still finds 1 at index 0, count 0 finds
  // nothing, and 3.4 rounds to 3 at index 1.
  const Case cases[] = {
      {Variant::ofInt(vtInteger, 5), 0, 4, 2}, {Variant::ofInt(vtInteger, 4), 0, 4, -1},
      {Variant::ofInt(vtInteger, 5), 3, 1, -1}, {Variant::ofInt(vtInteger, 1), -10, 100, 0},
      {Variant::ofInt(vtInteger, 7), 0, kWhole, 3}, {Variant::ofInt(vtInteger, 7), 0, 0, -1},
      {Variant::ofReal(vtReal, 3.4), 0, 4, 1},  // converted as VarCast: rounded
  };
  for (const Case& c : cases) {
    h.pushRecord(ints.desc()).pushRecord(c.value).push(c.index).push(c.count);
    EXPECT_EQ(h.call("ArrayBinarySearch").cell, c.found) << c.index << " " << c.count;
  }
  Array<double> reals(vtReal, {1, 2, 3, 4});
  // An integer key in a Real array: 3 is found at index 2.
  h.pushRecord(reals.desc()).pushRecord(Variant::ofInt(vtInteger, 3)).push(0).push(4);
  EXPECT_EQ(h.call("ArrayBinarySearch").cell, 2);

  StringArray texts({"B", "a", "b"});
  StringVar key("b");
  // In byte order 'B' < 'a' < 'b', so the key 'b' is at index 2. The Variant carries the key's
  // string reference.
  h.pushRecord(texts.desc()).pushRecord(Variant::ofInt(vtString, int32_t(key.ref()))).push(0).push(3);
  EXPECT_EQ(h.call("ArrayBinarySearch").cell, 2);

  Array<uint8_t> bytes(vtByte, {1, 44, 200});
  h.pushRecord(bytes.desc()).pushRecord(Variant::ofInt(vtInteger, 300)).push(0).push(3);  // stored as a byte: 44
  EXPECT_EQ(h.call("ArrayBinarySearch").cell, 1);

  StringVar junk("abc");
  h.pushRecord(ints.desc()).pushRecord(Variant::ofInt(vtString, int32_t(junk.ref()))).push(0).push(4);
  // A string key that does not read as an integer fails with EConvertError.
  EXPECT_EQ(errorOf("ArrayBinarySearch"), "EConvertError:'abc' is not a valid integer value");
}

TEST_F(ArrayExports, GetAndSetItems) {
  Array<uint8_t> bytes(vtByte, {1, 2, 3});
  // Stores keep only the low bits: 300 becomes 44 as a byte, and 0x12345 becomes 0x2345 as a word.
  // Integer -4 goes into a Real as -4.0.
  h.pushRecord(bytes.desc()).push(1).pushRecord(Variant::ofInt(vtInteger, 300));
  h.call("SetArrayItem");
  EXPECT_EQ(bytes.values(), (std::vector<uint8_t>{1, 44, 3}));

  Array<uint16_t> words(vtWord, {1, 2, 3});
  h.pushRecord(words.desc()).push(2).pushRecord(Variant::ofInt(vtInteger, 0x12345));
  h.call("SetArrayItem");
  EXPECT_EQ(words.values(), (std::vector<uint16_t>{1, 2, 0x2345}));

  Array<double> reals(vtReal, {0, 0});
  h.pushRecord(reals.desc()).push(0).pushRecord(Variant::ofInt(vtInteger, -4));
  h.call("SetArrayItem");
  EXPECT_EQ(reals.values()[0], -4.0);

  // For indexes below zero, at Count, and at both int32 extremes, both calls fail with the range
  // error. The check after the loop shows that no store happened.
  for (int32_t bad : {-1, 3, INT32_MIN, INT32_MAX}) {
    kx::test::MachineVar<Variant> slot;
    h.pushRecord(bytes.desc()).push(bad).pushAddr(slot.address());
    EXPECT_EQ(errorOf("GetArrayItem"), kRange) << bad;
    h.pushRecord(bytes.desc()).push(bad).pushRecord(Variant::ofInt(vtInteger, 9));
    EXPECT_EQ(errorOf("SetArrayItem"), kRange) << bad;
  }
  EXPECT_EQ(bytes.values(), (std::vector<uint8_t>{1, 44, 3}));

  struct Case {
    TArray array;
    int32_t index;
    int32_t code;
    int32_t payload;
  };
  Array<int32_t> bools(vtBoolean, {0, 5});
  // A stored 5 in a Boolean array reads back as -1 and 0 reads as 0, so any nonzero value counts
  // as true.
  const Case cases[] = {
      {bytes.desc(), 2, vtByte, 3}, {words.desc(), 2, vtWord, 0x2345}, {bools.desc(), 1, vtBoolean, -1},
      {bools.desc(), 0, vtBoolean, 0},
  };
  for (const Case& c : cases) {
    kx::test::MachineVar<Variant> slot;
    h.pushRecord(c.array).push(c.index).pushAddr(slot.address());
    h.call("GetArrayItem");
    EXPECT_EQ(slot.get().VType, c.code);
    EXPECT_EQ(slot.get().asInt(), c.payload);
  }

  // Strings: counted assignment; the Variant refers to the element's text.
  StringArray texts({"one", "two"});
  StringVar fresh("three");
  h.pushRecord(texts.desc()).push(0).pushRecord(Variant::ofInt(vtString, int32_t(fresh.ref())));
  h.call("SetArrayItem");
  EXPECT_EQ(texts.texts(), (std::vector<std::string>{"three", "two"}));
  kx::test::MachineVar<Variant> slot;
  h.pushRecord(texts.desc()).push(1).pushAddr(slot.address());
  h.call("GetArrayItem");
  // The Variant holds the element's own reference, not a copy.
  EXPECT_EQ(Addr(slot.get().asInt()), texts.refs()[1]);
}

TEST_F(ArrayExports, CopyArray) {
  {
    Array<uint8_t> from(vtByte, {1, 200, 255});
    Array<double> to(vtReal, {9, 9, 9, 9});
    // Bytes widen to Reals, and a count of 3 leaves the fourth element at 9.
    h.pushRecord(from.desc()).pushRecord(to.desc()).push(3);
    h.call("CopyArray");
    EXPECT_EQ(to.values(), (std::vector<double>{1, 200, 255, 9}));
  }
  {
    Array<int32_t> from(vtInteger, {-1, 0x1FF, 70000});
    Array<uint8_t> bytes(vtByte, {0, 0, 0});
    Array<uint16_t> words(vtWord, {0, 0, 0});
    // Narrowing keeps the low bits. As bytes, -1 gives 255, 0x1FF gives 255 and 70000 (0x11170)
    // gives 0x70. As words they give 0xFFFF, 0x1FF and 0x1170.
    h.pushRecord(from.desc()).pushRecord(bytes.desc()).push(kWhole);
    h.call("CopyArray");
    EXPECT_EQ(bytes.values(), (std::vector<uint8_t>{255, 255, 0x70}));
    h.pushRecord(from.desc()).pushRecord(words.desc()).push(kWhole);
    h.call("CopyArray");
    EXPECT_EQ(words.values(), (std::vector<uint16_t>{0xFFFF, 0x1FF, 70000 & 0xFFFF}));
  }
  {
    Array<double> from(vtReal, {1.5});
    Array<int32_t> to(vtInteger, {4});
    h.pushRecord(from.desc()).pushRecord(to.desc()).push(1);
    // Reals do not copy into Integers. The call fails with an EConvertError that has an empty
    // message, and the destination keeps its 4.
    EXPECT_EQ(errorOf("CopyArray"), "EConvertError:");
    EXPECT_EQ(to.values(), (std::vector<int32_t>{4}));
  }
  {
    StringArray from({"a", "b", "c"}), to({"x", "y"});
    h.pushRecord(from.desc()).pushRecord(to.desc()).push(kWhole);
    // Three strings into two places fail whether the count is kWhole or 3. Only a count of 2
    // copies.
    EXPECT_EQ(errorOf("CopyArray"), kRange);
    h.pushRecord(from.desc()).pushRecord(to.desc()).push(3);
    EXPECT_EQ(errorOf("CopyArray"), kRange);
    h.pushRecord(from.desc()).pushRecord(to.desc()).push(2);
    h.call("CopyArray");
    EXPECT_EQ(to.texts(), (std::vector<std::string>{"a", "b"}));
    h.pushRecord(from.desc());
    h.call("ClearArray");
    EXPECT_EQ(from.texts(), (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(to.texts(), (std::vector<std::string>{"a", "b"}));
    // Clearing the source leaves the copies in place with a count of 1. So CopyArray took
    // references of its own, and ClearArray released only the source's.
    EXPECT_EQ(str::refCount(to.refs()[0]), 1);
  }
  {
    Array<int32_t> from(vtInteger, {1, 2});
    Array<int32_t> to(vtInteger, {7, 7});
    // Counts of 0 and below copy nothing.
    for (int32_t count : {0, -5}) {
      h.pushRecord(from.desc()).pushRecord(to.desc()).push(count);
      h.call("CopyArray");
    }
    EXPECT_EQ(to.values(), (std::vector<int32_t>{7, 7}));
    Array<int32_t> enums(vtEnum, {3, 4});
    // vtEnum elements copy into a vtInteger array as plain numbers.
    h.pushRecord(enums.desc()).pushRecord(to.desc()).push(2);
    h.call("CopyArray");
    EXPECT_EQ(to.values(), (std::vector<int32_t>{3, 4}));
  }
}

// Source and destination may be the same memory: the result is that of a
// copy through a buffer, also for strings and widening copies.
TEST_F(ArrayExports, CopyArrayOverlapping) {
  Array<int32_t> ints(vtInteger, {1, 2, 3, 4, 5});
  TArray whole = ints.desc();
  // tail starts one int32 later, so it covers elements 1..4 of the block that head covers as 0..3.
  // A copy through a buffer gives {1,1,2,3,4}, whereas copying forward one element at a time would
  // give {1,1,1,1,1}.
  TArray tail{vtInteger, 0, 4, whole.Data + 4};
  TArray head{vtInteger, 0, 4, whole.Data};
  h.pushRecord(head).pushRecord(tail).push(4);
  h.call("CopyArray");
  EXPECT_EQ(ints.values(), (std::vector<int32_t>{1, 1, 2, 3, 4}));

  // Integers widened into Reals over the same bytes.
  Array<double> buf(vtReal, {0, 0, 0});
  // Three int32 values in the first 12 bytes widen into three doubles over 24 bytes of the same
  // block. Getting 10, 20, 30 means each source was read before its bytes were overwritten.
  TArray asInts{vtInteger, 0, 3, buf.desc().Data};
  mem::store<int32_t>(asInts.Data, 10);
  mem::store<int32_t>(asInts.Data + 4, 20);
  mem::store<int32_t>(asInts.Data + 8, 30);
  h.pushRecord(asInts).pushRecord(buf.desc()).push(3);
  h.call("CopyArray");
  EXPECT_EQ(buf.values(), (std::vector<double>{10, 20, 30}));

  StringArray texts({"a", "b", "c"});
  TArray sHead{vtString, 0, 2, texts.desc().Data};
  // sTail starts one reference later, so 'a' and 'b' land in places 1 and 2.
  TArray sTail{vtString, 0, 2, texts.desc().Data + 4};
  h.pushRecord(sHead).pushRecord(sTail).push(2);
  h.call("CopyArray");
  EXPECT_EQ(texts.texts(), (std::vector<std::string>{"a", "a", "b"}));
}

TEST_F(ArrayExports, ArrayToStrAndClear) {
  struct Case {
    TArray array;
    const char* sep;
    std::string text;
  };
  Array<int32_t> ints(vtInteger, {1, 2, 3});
  Array<int32_t> none(vtInteger, {});
  Array<int32_t> bools(vtBoolean, {-1, 0});
  Array<uint8_t> chars(vtChar, {'x', 'y'});
  Array<double> reals(vtReal, {1.5, -2});
  Array<TComplex> complexes(vtRecord, {{1, 2}, {3, 4}});
  StringArray texts({"a", "", "c"});
  // Booleans print as True and False and Chars as their letters. An empty array gives ''. A
  // two-element record array gives only its separator, since each record yields empty text.
  const Case cases[] = {
      {ints.desc(), ", ", "1, 2, 3"}, {none.desc(), ", ", ""},   {bools.desc(), "", "TrueFalse"},
      {chars.desc(), "-", "x-y"},     {reals.desc(), ";", "1.5;-2"}, {complexes.desc(), "|", "|"},
      {texts.desc(), "/", "a//c"},
  };
  for (const Case& c : cases) {
    StringVar sep(c.sep), slot;
    // The separator goes as a string reference, with the result slot's address last.
    h.pushRecord(c.array).pushAddr(sep.ref()).pushAddr(slot.address());
    h.call("ArrayToStr");
    EXPECT_EQ(slot.view(), c.text);
  }
  h.pushRecord(ints.desc());
  EXPECT_EQ(h.call("ArrayItemCount").cell, 3);
  h.pushRecord(ints.desc());
  h.call("ClearArray");
  EXPECT_EQ(ints.values(), (std::vector<int32_t>{0, 0, 0}));
  h.pushRecord(complexes.desc());
  // ClearArray zeroes record elements too.
  h.call("ClearArray");
  EXPECT_EQ(complexes.values()[1].Im, 0);
}

// A descriptor that claims more elements than memory holds fails before
// any element changes.
TEST_F(ArrayExports, ForgedDescriptorsAreAccessViolations) {
  Array<int32_t> ints(vtInteger, {3, 2, 1});
  TArray forged = ints.desc();
  // 0x7FFFFFF0 ints would span about 8 GiB, more than the 32-bit space can hold.
  forged.Count = 0x7FFFFFF0;
  for (const char* fn : {"SortArray", "ReverseArray", "ClearArray"}) {
    h.pushRecord(forged);
    EXPECT_EQ(errorOf(fn), "EAccessViolation:Memory access violation") << fn;
  }
  // Each call was refused before touching any element.
  EXPECT_EQ(ints.values(), (std::vector<int32_t>{3, 2, 1}));
  // Data 0x20 lies in the low range that is never addressable.
  TArray nowhere{vtInteger, 0, 2, 0x20};
  h.pushRecord(nowhere).push(1).pushRecord(Variant::ofInt(vtInteger, 1));
  EXPECT_EQ(errorOf("SetArrayItem"), "EAccessViolation:Memory access violation");
}

}  // namespace
