// The string and conversion exports as compiled code calls them: the cells
// each one takes, its call kind, arguments found in their places, var
// parameters written back, and Format over an open array of Variants.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "classes/classes.h"
#include "native_harness.h"
#include "runtime/strfuncs.h"
#include "vm/errors.h"

using namespace kx;
using kx::test::CallOutcome;
using kx::test::MachineVar;
using kx::test::NativeHarness;
using kx::test::StringVar;

namespace {

// The libraries register their exports and classes (once per process).
struct Library {
  // Each test constructs one before anything else, so every test can find the exports by name
  // without relying on another test having run first.
  Library() { classes::registerClasses(); }
};

// Every export with the cells it removes (result slot included) and its call
// kind, as the declarations in StdLib imply them.
struct Shape {
  const char* name;
  // Machine cells the entry pops, counting the result slot's address: IntToStr has 2, the Integer
  // and the slot, and Round has 2 because the Real pushed by pushReal takes two cells.
  int32_t cells;
  CallKind kind;
};
// One- and two-letter aliases keep each table row short; they are used only inside kShapes.
constexpr CallKind P = CallKind::Proc, F = CallKind::Func, B = CallKind::BFunc, FF = CallKind::FFunc,
                   S = CallKind::ResultSlot;
// Format's 4 cells are the format text, the open array's address and high bound, and the result
// slot, matching the pushes in FormatReadsAnOpenArrayOfVariants.
const Shape kShapes[] = {
    {"Ord", 1, F}, {"Chr", 1, F}, {"IntToStr", 2, S}, {"BoolToStr", 2, S}, {"IntToHex", 3, S},
    {"UnsignedToFloat", 1, FF}, {"UnsignedToStr", 2, S}, {"FloatToStr", 3, S}, {"FloatToStrF", 6, S},
    {"FormatFloat", 4, S}, {"IntToStrFmt", 3, S}, {"FloatToStrFmt", 4, S}, {"StrFmt", 3, S}, {"Format", 4, S},
    {"StrToInt", 1, F}, {"StrToIntDef", 2, F}, {"TryStrToInt", 2, B}, {"StrToFloat", 1, FF},
    {"StrToFloatDef", 3, FF}, {"TryStrToFloat", 2, B}, {"StrToBool", 1, B}, {"StrToBoolDef", 2, B},
    {"Round", 2, F}, {"Trunc", 2, F}, {"Odd", 1, B}, {"Random", 1, F}, {"Randomize", 0, P},
    {"SetLength", 2, P}, {"Pos", 2, F}, {"PosEx", 3, F}, {"Copy", 4, S}, {"Insert", 3, P}, {"Delete", 3, P},
    {"Concat", 3, S}, {"Trim", 2, S}, {"TrimLeft", 2, S}, {"TrimRight", 2, S}, {"StuffString", 5, S},
    {"StringReplace", 5, S}, {"LeftStr", 3, S}, {"RightStr", 3, S}, {"PadLeft", 4, S}, {"PadRight", 4, S},
    {"StringOfChar", 3, S}, {"ReverseString", 2, S}, {"LastDelimiter", 2, F}, {"IsDelimiter", 3, B},
    {"UpperCase", 2, S}, {"LowerCase", 2, S}, {"UpCase", 1, F}, {"LoCase", 1, F}, {"IsAlpha", 1, B},
    {"IsAlnum", 1, B}, {"IsUpper", 1, B}, {"IsLower", 1, B}, {"CompareStr", 2, F}, {"CompareText", 2, F},
    {"SameStr", 2, B}, {"SameText", 2, B}, {"StartsStr", 2, B}, {"StartsText", 2, B}, {"EndsStr", 2, B},
    {"EndsText", 2, B}, {"ContainsStr", 2, B}, {"ContainsText", 2, B}, {"AdjustLineBreaks", 2, S},
    {"WrapText", 3, S}, {"WrapTextEx", 5, S}, {"InsertIndent", 4, S},
};

TEST(StringExports, EveryFunctionHasItsCellsAndCallKind) {
  Library lib;
  for (const Shape& s : kShapes) {
    // A result of 0 means no export has that name, so ASSERT ends the test before nativeEntry is
    // asked for entry 0.
    uint32_t ep = findExport(s.name);
    ASSERT_NE(ep, 0u) << s.name;
    const NativeEntry& e = nativeEntry(ep);
    EXPECT_EQ(e.cells, s.cells) << s.name;
    EXPECT_EQ(e.kind, s.kind) << s.name;
  }
}

// Functions with a string result, called with a result slot that already
// holds a text (which must be released, not leaked or kept).
TEST(StringExports, StringResultsGoThroughTheSlot) {
  Library lib;
  NativeHarness h;
  // ref() is pushed where a callee reads a text; address() is pushed where it writes into the
  // variable, as for result slots and var parameters.
  StringVar text("aAa"), from("a"), to("x"), seven("7");
  struct Case {
    const char* name;
    // Pushes only the arguments, in declaration order; the loop below adds the slot address after
    // them.
    std::function<void(NativeHarness&)> args;
    const char* expected;
  } cases[] = {
      {"IntToHex", [](NativeHarness& h) { h.push(-1).push(4); }, "FFFFFFFF"},
      {"IntToHex", [](NativeHarness& h) { h.push(255).push(4); }, "00FF"},
      {"UnsignedToStr", [](NativeHarness& h) { h.push(-1); }, "4294967295"},
      {"FloatToStr", [](NativeHarness& h) { h.pushReal(2.5); }, "2.5"},
      {"FloatToStrF", [](NativeHarness& h) { h.pushReal(1234.5).push(2).push(15).push(1); }, "1234.5"},
      {"StringReplace", [&](NativeHarness& h) { h.pushAddr(text.ref()).pushAddr(from.ref()).pushAddr(to.ref()).push(3); }, "xxx"},
      {"StringReplace", [&](NativeHarness& h) { h.pushAddr(text.ref()).pushAddr(from.ref()).pushAddr(to.ref()).push(1); }, "xAx"},
      {"PadLeft", [&](NativeHarness& h) { h.pushAddr(seven.ref()).push(3).push('0'); }, "007"},
      {"StringOfChar", [](NativeHarness& h) { h.push(0x100 | 'z').push(3); }, "zzz"},  // only the low byte counts
      {"Copy", [&](NativeHarness& h) { h.pushAddr(text.ref()).push(0).push(2); }, "aA"},
      {"Concat", [&](NativeHarness& h) { h.pushAddr(from.ref()).pushAddr(0); }, "a"},  // nil is the empty text
      {"StrFmt", [&](NativeHarness& h) { h.pushAddr(to.ref()).pushAddr(StringVar("-3s").ref()); }, "x  "},
  };
  for (auto& c : cases) {
    // A fresh slot per case that already holds "old", so every call has to replace an existing
    // text.
    StringVar slot("old");
    c.args(h);
    // The slot address goes last, on top of the arguments, which is where a ResultSlot entry looks
    // for it.
    h.pushAddr(slot.address());
    CallOutcome out = h.call(c.name);
    EXPECT_EQ(out.kind, CallKind::ResultSlot) << c.name;
    EXPECT_EQ(slot.view(), c.expected) << c.name;
  }
}

TEST(StringExports, ScalarResultsAndTheirCallKinds) {
  Library lib;
  NativeHarness h;
  StringVar hex("$1F"), blankHex(" 0x1f"), bad("12a"), one("1");
  struct Case {
    const char* name;
    std::function<void(NativeHarness&)> args;
    // The single result cell; true comes back as -1, so StrToBoolDef on the bad text '12a' with
    // default 1 still reports -1.
    int32_t cell;
  } cases[] = {
      {"StrToInt", [&](NativeHarness& h) { h.pushAddr(hex.ref()); }, 31},
      {"StrToInt", [&](NativeHarness& h) { h.pushAddr(blankHex.ref()); }, 31},
      {"StrToIntDef", [&](NativeHarness& h) { h.pushAddr(bad.ref()).push(7); }, 7},
      {"Round", [](NativeHarness& h) { h.pushReal(-2.5); }, -2},
      {"Trunc", [](NativeHarness& h) { h.pushReal(-2.7); }, -2},
      {"Ord", [](NativeHarness& h) { h.push(0x1E9); }, 0xE9},
      {"UpCase", [](NativeHarness& h) { h.push('a'); }, 'A'},
      {"IsAlpha", [](NativeHarness& h) { h.push('q'); }, -1},  // the class test's 1 becomes -1
      {"IsUpper", [](NativeHarness& h) { h.push('q'); }, 0},
      {"StrToBool", [&](NativeHarness& h) { h.pushAddr(one.ref()); }, -1},
      {"StrToBoolDef", [&](NativeHarness& h) { h.pushAddr(bad.ref()).push(1); }, -1},
      {"PosEx", [](NativeHarness& h) { h.pushAddr(StringVar("a").ref()).pushAddr(StringVar("banana").ref()).push(3); }, 4},
      {"Random", [](NativeHarness& h) { h.push(1); }, 0},
  };
  for (auto& c : cases) {
    c.args(h);
    EXPECT_EQ(h.call(c.name).cell, c.cell) << c.name;
  }
  // The cell -1 read as unsigned is 2^32 - 1, that is 4294967295, and it comes back in the real
  // result of an FFUNC call.
  h.push(-1);
  EXPECT_EQ(h.call("UnsignedToFloat").real, 4294967295.0);
  // The blanks around the text are accepted, and the exponent form 1e3 is read as 1000.
  h.pushAddr(StringVar(" 1e3 ").ref());
  EXPECT_EQ(h.call("StrToFloat").real, 1000.0);
}

TEST(StringExports, ConversionErrorsCarryTheirMessages) {
  Library lib;
  NativeHarness h;
  StringVar bad("12a"), yes("yes");
  h.pushAddr(bad.ref());
  // A try block rather than EXPECT_THROW, so the message text can be checked as well as the
  // exception type.
  try {
    h.call("StrToInt");
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'12a' is not a valid integer value");
  }
  h.pushAddr(yes.ref());
  // Only the type is checked here: 'yes' is not one of the texts StrToBool accepts.
  EXPECT_THROW(h.call("StrToBool"), EConvertError);
}

TEST(StringExports, VarParametersAreWrittenBack) {
  Library lib;
  NativeHarness h;
  // TryStrToInt stores what it read even when it fails; TryStrToFloat only on success.
  MachineVar<int32_t> i(99);
  h.pushAddr(StringVar("12x").ref()).pushAddr(i.address());
  EXPECT_EQ(h.call("TryStrToInt").cell, 0);
  EXPECT_EQ(i.get(), 12);
  MachineVar<double> d(1.5);
  // A nil text makes the conversion fail, and the Real variable keeps its 1.5.
  h.pushAddr(0).pushAddr(d.address());
  EXPECT_EQ(h.call("TryStrToFloat").cell, 0);
  EXPECT_EQ(d.get(), 1.5);
  h.pushAddr(StringVar("2.25").ref()).pushAddr(d.address());
  EXPECT_EQ(h.call("TryStrToFloat").cell, -1);
  EXPECT_EQ(d.get(), 2.25);

  StringVar text("abcdef");
  // Delete(text, 2, 3) counts from 1, so it removes "bcd" from "abcdef" and leaves "aef".
  h.pushAddr(text.address()).push(2).push(3);
  h.call("Delete");
  EXPECT_EQ(text.view(), "aef");
  h.pushAddr(text.address()).push(2);
  h.call("SetLength");
  EXPECT_EQ(text.view(), "ae");
  // The source may be the very string that is edited.
  h.pushAddr(text.ref()).pushAddr(text.address()).push(2);
  // The inserted text "ae" goes in at position 2 of "ae" itself: "a" + "ae" + "e" gives "aaee".
  h.call("Insert");
  EXPECT_EQ(text.view(), "aaee");
}

// Format's arguments: an open array of Variants in machine memory.
TEST(StringExports, FormatReadsAnOpenArrayOfVariants) {
  Library lib;
  NativeHarness h;
  StringVar word("items");
  // Four Variants: Integer 3, the text "items" given by its ref as the payload, Real 2.3, and a
  // string Variant with a nil payload.
  MachineVar<std::array<Variant, 4>> args(std::array<Variant, 4>{
      Variant::ofInt(vtInteger, 3), Variant::ofInt(vtString, int32_t(word.ref())),
      Variant::ofReal(vtReal, 2.3), Variant::ofInt(vtString, 0)});
  struct Case {
    const char* format;
    // The last index the call may read, one less than the element count: -1 passes no arguments at
    // all, and 3 reaches the nil string.
    int32_t high;
    const char* expected;
  } cases[] = {
      {"%d %s", 1, "3 items"},
      {"%2:5.1f|%0:d|%s", 2, "  2.3|3|items"},  // an index sets the next argument
      {"[%3d]", 0, "[  3]"},
      {"50%%", -1, "50%"},
      {"<%3:s>", 3, "<>"},  // a nil text payload
  };
  for (const Case& c : cases) {
    // A new, empty slot and a new format text for each case.
    StringVar slot, format(c.format);
    h.pushAddr(format.ref()).pushOpenArray(args.address(), c.high).pushAddr(slot.address());
    h.call("Format");
    EXPECT_EQ(slot.view(), c.expected) << c.format;
  }
  // A Boolean Variant has no text form for %s, so Format raises EConvertError instead of printing
  // it.
  MachineVar<Variant> flag(Variant::ofInt(vtBoolean, -1));
  StringVar slot, format("%s");
  h.pushAddr(format.ref()).pushOpenArray(flag.address(), 0).pushAddr(slot.address());
  try {
    h.call("Format");
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Format '%s' invalid or incompatible with argument");
  }
  // An array that runs off the address space fails before anything is read.
  h.pushAddr(format.ref()).pushOpenArray(0xFFFFFF00u, 100).pushAddr(slot.address());
  EXPECT_THROW(h.call("Format"), EAccessViolation);
}

}  // namespace
