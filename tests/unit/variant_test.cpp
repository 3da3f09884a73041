// The Variant functions (VarCast, VarAsType, VariantToString, Deref) and
// the error information functions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>

#include "classes/classes.h"
#include "native_harness.h"
#include "runtime/regional.h"
#include "runtime/variants.h"
#include "vm/run_hooks.h"

using namespace kx;
using kx::test::MachineVar;
using kx::test::NativeHarness;
using kx::test::StringVar;

namespace {

// The library, with English regional settings for the date texts.
struct Library {
  // Initialised before the constructor body runs, so it captures the settings in force before the
  // test replaces them; the destructor puts them back for later tests.
  rt::Regional saved = rt::regional();
  Library() {
    classes::registerClasses();
    // Default-constructed settings, which the date texts below assume, for example 36526.5 shown
    // as 1/1/2000 12:00:00 PM.
    rt::setRegional(rt::Regional{});
  }
  ~Library() { rt::setRegional(saved); }
};

// A Variant whose text lives as long as the test.
struct TextVariant {
  StringVar text;
  explicit TextVariant(std::string_view t) : text(t) {}
  // The payload is text.ref() narrowed to a 32-bit cell; nothing in the Variant keeps text alive,
  // so the TextVariant must outlive every use of v().
  Variant v() const { return Variant::ofInt(vtString, int32_t(text.ref())); }
};

Variant I(int32_t code, int32_t v) { return Variant::ofInt(code, v); }
Variant R(int32_t code, double v) { return Variant::ofReal(code, v); }

// VarCast through the export, into an 8-byte destination prefilled with
// 0xAA so the stored width shows.
struct CastResult {
  uint64_t bits = 0;
  std::string error;      // class name, empty on success
  std::string message;
};
// Pushes the source address, the destination address and the target code, in that order, then
// calls the export; an Exception is recorded by class name and message instead of escaping, so
// failing cases are compared like passing ones.
CastResult varCast(NativeHarness& h, const Variant& v, int32_t target) {
  MachineVar<Variant> source(v);
  MachineVar<uint64_t> dest(0xAAAAAAAAAAAAAAAAull);
  h.pushAddr(source.address()).pushAddr(dest.address()).push(target);
  CastResult r;
  try {
    h.call("VarCast");
  } catch (const Exception& e) {
    r.error = e.className();
    r.message = e.message();
  }
  // Read after the catch, so a failed cast still shows whether the destination was touched: an
  // untouched one is all 0xAA bytes.
  r.bits = dest.get();
  return r;
}
// A 4-byte store leaves the high half of the prefill in place: cell(12) is 0xAAAAAAAA0000000C and
// cell(-1) is 0xAAAAAAAAFFFFFFFF.
uint64_t cell(int32_t v) { return 0xAAAAAAAA00000000ull | uint32_t(v); }
uint64_t real(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

}  // namespace

// The numbered groups are the conversion rules, tried in order, so the first that matches decides:
// Real -0.5 to Boolean is caught by rule 3 and gives true, never rule 8's rounding.
TEST(VarCast, RulesApplyInOrder) {
  Library lib;
  NativeHarness h;
  // empty stands for nil text, which fails as an integer with an empty quoted value.
  TextVariant t12("12"), abc("abc"), yes("true"), zero("0"), num(" 2.5 "), date("1/1/2000"), empty("");
  struct Case {
    const char* what;
    Variant v;
    int32_t target;
    uint64_t bits;
    const char* error = "";
    const char* message = "";
  } cases[] = {
      // 1: text, parsed by the target's parser
      {"text to Integer", t12.v(), vtInteger, cell(12)},
      {"text to Byte", t12.v(), vtByte, cell(12)},
      {"bad text to Integer", abc.v(), vtInteger, 0xAAAAAAAAAAAAAAAAull, "EConvertError", "'abc' is not a valid integer value"},
      {"nil text to Integer", empty.v(), vtInteger, 0xAAAAAAAAAAAAAAAAull, "EConvertError", "'' is not a valid integer value"},
      {"text to Boolean", yes.v(), vtBoolean, cell(-1)},
      {"zero text to Boolean", zero.v(), vtBoolean, cell(0)},
      {"text to Real", num.v(), vtReal, real(2.5)},
      {"text to TDateTime", date.v(), vtDateTime, real(36526.0)},
      {"text to Pointer", t12.v(), vtPointer, 0xAAAAAAAAAAAAAAAAull, "EConvertError", ""},
      // 2: between Real and TDateTime
      {"Real to TDateTime", R(vtReal, 1.25), vtDateTime, real(1.25)},
      // 3: to Boolean, before "same code"
      {"Real 0 to Boolean", R(vtReal, 0.0), vtBoolean, cell(0)},
      {"Real -0.5 to Boolean", R(vtReal, -0.5), vtBoolean, cell(-1)},
      {"Boolean 1 to Boolean", I(vtBoolean, 1), vtBoolean, cell(-1)},
      {"Pointer to Boolean", I(vtPointer, 0x10000), vtBoolean, cell(-1)},
      // 4: same code
      {"object to object", I(vtObject, 0x123), vtObject, cell(0x123)},
      {"enum to enum", I(vtEnum, 3), vtEnum, cell(3)},
      // 5: small integers, no truncation
      {"Integer to Byte", I(vtInteger, 300), vtByte, cell(300)},
      {"enum to Integer", I(vtEnum, 4), vtInteger, cell(4)},
      {"Boolean to Char", I(vtBoolean, -1), vtChar, cell(-1)},
      // 6: pointers and objects
      {"Pointer to Integer", I(vtPointer, 0x10000), vtInteger, cell(0x10000)},
      {"object to Pointer", I(vtObject, 77), vtPointer, cell(77)},
      // 7: integers to doubles, signed
      {"Integer to Real", I(vtInteger, 5), vtReal, real(5.0)},
      {"Pointer to TDateTime", I(vtPointer, -1), vtDateTime, real(-1.0)},
      // 8: doubles to integers, halves to even
      {"Real 2.5 to Integer", R(vtReal, 2.5), vtInteger, cell(2)},
      {"Real 3.5 to Integer", R(vtReal, 3.5), vtInteger, cell(4)},
      {"Real -2.5 to Word", R(vtReal, -2.5), vtWord, cell(-2)},
      {"TDateTime to Integer", R(vtDateTime, 36526.75), vtInteger, cell(36527)},
      {"Real out of range", R(vtReal, 1e12), vtInteger, 0xAAAAAAAAAAAAAAAAull, "EConvertError", ""},
      // 9: everything else
      {"Integer to object", I(vtInteger, 1), vtObject, 0xAAAAAAAAAAAAAAAAull, "EConvertError", ""},
      {"Real to Pointer", R(vtReal, 1), vtPointer, 0xAAAAAAAAAAAAAAAAull, "EConvertError", ""},
      {"Integer to enum", I(vtInteger, 1), vtEnum, 0xAAAAAAAAAAAAAAAAull, "EConvertError", ""},
      {"Void to Integer", I(vtVoid, 0), vtInteger, 0xAAAAAAAAAAAAAAAAull, "EConvertError", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CastResult r = varCast(h, c.v, c.target);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.bits, c.bits);
  }
}

// Traced from 0xAAAAAAAA: a Byte store of 0x1234 changes one byte, giving 0xAAAAAA34, and a Word
// store then writes 0x1234 over two bytes, giving 0xAAAA1234; nothing past the given width is
// written.
TEST(VarCast, NarrowDestinationsStoreOnlyTheirWidth) {
  MachineVar<uint32_t> dest(0xAAAAAAAA);
  runtime::storeVariant(I(vtInteger, 0x1234), vtByte, dest.address(), 1);
  EXPECT_EQ(dest.get(), 0xAAAAAA34u);
  runtime::storeVariant(I(vtInteger, 0x1234), vtWord, dest.address(), 2);
  EXPECT_EQ(dest.get(), 0xAAAA1234u);
}

// Each case is checked twice, through VariantToString and through VarCast with target vtString,
// and both must give the same text.
TEST(VariantText, EveryCodeHasItsText) {
  Library lib;
  NativeHarness h;
  TextVariant abc("abc");
  // A live object, so its handle resolves to the class name CObject; it is freed after the loop.
  classes::CObject* object = new classes::CObject;
  Variant ch = I(vtChar, 0);
  ch.Value[0] = 'Q';
  struct Case {
    Variant v;
    const char* text;
  } cases[] = {
      {I(vtInteger, -12), "-12"},
      {I(vtEnum, 3), "3"},
      {I(vtWord, 65535), "65535"},
      {ch, "Q"},
      {I(vtBoolean, 5), "True"},
      {I(vtBoolean, 0), "False"},
      {R(vtReal, 1.5), "1.5"},
      {R(vtReal, 1e20), "1E20"},
      {abc.v(), "abc"},
      {I(vtString, 0), ""},
      {I(vtPointer, 255), "$000000FF"},
      {I(vtObject, 0), ""},
      {I(vtObject, int32_t(object->handle())), "CObject"},
      {R(vtDateTime, 36526.5), "1/1/2000 12:00:00 PM"},
      {I(vtVoid, 0), ""},
      {I(vtRecord, 1), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Prefilled with old so the check shows the text is replaced, not appended; the empty-text
    // cases depend on this.
    StringVar out("old");
    h.pushRecord(c.v).pushAddr(out.address());
    h.call("VariantToString");
    EXPECT_EQ(out.view(), c.text);

    // VarCast to string writes the same text into a string variable.
    MachineVar<Variant> source(c.v);
    StringVar dest("old");
    h.pushAddr(source.address()).pushAddr(dest.address()).push(vtString);
    h.call("VarCast");
    EXPECT_EQ(dest.view(), c.text);
  }
  classes::freeObject(object);

  // A text Variant that points nowhere is an access violation.
  StringVar out;
  // 12 is below kLowest, the first address that can ever be committed, so reading the text there
  // raises EAccessViolation.
  h.pushRecord(I(vtString, 12)).pushAddr(out.address());
  EXPECT_THROW(h.call("VariantToString"), EAccessViolation);
}

TEST(VarAsType, ConvertsIntoAClearedPayload) {
  Library lib;
  NativeHarness h;
  MachineVar<Variant> out;
  // Arguments are the Variant by value, the target code, then the address of the result Variant.
  h.pushRecord(I(vtInteger, 5)).push(vtReal).pushAddr(out.address());
  h.call("VarAsType");
  EXPECT_EQ(out.get().VType, vtReal);
  EXPECT_EQ(out.get().asReal(), 5.0);

  Variant big = R(vtReal, 2.5);
  h.pushRecord(big).push(vtInteger).pushAddr(out.address());
  h.call("VarAsType");
  EXPECT_EQ(out.get().VType, vtInteger);
  EXPECT_EQ(out.get().asInt(), 2);
  // out still held the double 5.0 from the first call, so these bytes above the 32-bit integer
  // would show any leftover of it; 2.5 becomes 2 because halves round to even.
  EXPECT_EQ(out.get().Value[4] | out.get().Value[7], 0);

  h.pushRecord(I(vtInteger, 1)).push(vtObject).pushAddr(out.address());
  // Integer to object falls to the last rule, so VarAsType raises EConvertError just as VarCast
  // does.
  EXPECT_THROW(h.call("VarAsType"), EConvertError);
}

TEST(VarAsType, TextsLiveUntilTheOutermostRunEnds) {
  Library lib;
  NativeHarness h;
  MachineVar<Variant> out;
  // Runs the hooks first, so texts left by earlier tests are released and before is a clean
  // baseline.
  runOutermostRunEndHooks();
  size_t before = mem::bytesInUse();
  h.pushRecord(I(vtInteger, -42)).push(vtString).pushAddr(out.address());
  h.call("VarAsType");
  Variant v = out.get();
  ASSERT_EQ(v.VType, vtString);
  EXPECT_EQ(runtime::variantText(v), "-42");
  EXPECT_GT(mem::bytesInUse(), before);
  runOutermostRunEndHooks();
  // Ending the outermost run frees the converted text, returning usage exactly to the baseline.
  EXPECT_EQ(mem::bytesInUse(), before);
}

TEST(Deref, ReadsTheMemoryByCode) {
  Library lib;
  NativeHarness h;
  // The expected payloads take the low bytes of this word: Integer and Enum the low four
  // (0x0001FF81), Char and Byte the lowest (0x81), Word the low two (0xFF81); Boolean turns the
  // non-zero value into 0xFFFFFFFF.
  MachineVar<uint64_t> word(0x400400000001FF81ull);
  MachineVar<double> d(2.5);
  Addr p = word.address();
  struct Case {
    int32_t code;
    Addr at;
    uint64_t payload;
  } cases[] = {
      {vtInteger, p, 0x0001FF81},
      {vtEnum, p, 0x0001FF81},
      {vtChar, p, 0x81},
      {vtBoolean, p, 0xFFFFFFFF},
      {vtReal, d.address(), real(2.5)},
      {vtDateTime, d.address(), real(2.5)},
      {vtString, p, p},
      {vtByte, p, 0x81},
      {vtWord, p, 0xFF81},
      {vtPointer, p, p},
      {vtObject, p, p},
      {vtVoid, p, 0},
      {vtRecord, p, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Prefilled with payload -1, so a payload of 0 for Void and Record shows Deref cleared it; for
    // String, Pointer and Object the payload is the address itself, not what it points at.
    MachineVar<Variant> out(I(vtVoid, -1));
    h.pushAddr(c.at).push(c.code).pushAddr(out.address());
    h.call("Deref");
    uint64_t payload;
    std::memcpy(&payload, out.get().Value, 8);
    EXPECT_EQ(out.get().VType, c.code);
    EXPECT_EQ(payload, c.payload);
  }
  MachineVar<Variant> out;
  // Address 0 is nil and below kLowest, so the read raises EAccessViolation.
  h.pushAddr(0).push(vtInteger).pushAddr(out.address());
  EXPECT_THROW(h.call("Deref"), EAccessViolation);
}

TEST(ErrorInfo, ReadsTheCurrentMachinesRecord) {
  Library lib;
  // Built before other and destroyed while other still exists, which per the reset comment leaves
  // no current machine.
  std::optional<TKXVM> first(std::in_place);
  TKXVM other;
  first.reset();  // no current machine any more
  {
    NativeHarness h(other);
    StringVar name("x"), message("y");
    h.pushAddr(name.address());
    h.call("ErrName");
    h.pushAddr(message.address());
    h.call("ErrMessage");
    EXPECT_EQ(name.view(), "");
    EXPECT_EQ(message.view(), "");
    // With no current machine the error functions give empty texts and address 0.
    EXPECT_EQ(h.call("ErrAddr").cell, 0);
  }
  // A machine built now is the current one; before any error its record is empty.
  TKXVM current;
  NativeHarness h(current);
  StringVar name("x"), message("y");
  h.pushAddr(name.address());
  h.call("ErrName");
  EXPECT_EQ(name.view(), "");
  EXPECT_EQ(h.call("ErrAddr").cell, 0);

  // The record set here is what the three exports read back: class name, message and address 44.
  current.setError("EConvertError", "'abc' is not a valid integer value", 44);
  h.pushAddr(name.address());
  h.call("ErrName");
  h.pushAddr(message.address());
  h.call("ErrMessage");
  EXPECT_EQ(name.view(), "EConvertError");
  EXPECT_EQ(message.view(), "'abc' is not a valid integer value");
  EXPECT_EQ(h.call("ErrAddr").cell, 44);
}
