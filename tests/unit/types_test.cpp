// Base types, descriptors, type texts, signature letters, value texts, type
// identity and assignment compatibility.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "compiler/scopes.h"
#include "compiler/types.h"

using namespace kx;

namespace {

// array[ranges as written] of element
TValueDesc ArrayOf(TValueDesc element, std::initializer_list<TRange> ranges) {
  // AddArrayRanges changes element in place and returns false when it refuses the ranges; the
  // EXPECT makes a refused call fail the test instead of silently returning an unchanged
  // descriptor.
  EXPECT_TRUE(AddArrayRanges(element, std::span<const TRange>(ranges.begin(), ranges.size())));
  return element;
}

TValueDesc WithAccess(TValueDesc d, uint8_t access) {
  // Only the access code changes; base type, name and dimensions are kept.
  d.Access = access;
  return d;
}

}  // namespace

TEST(BaseTypes, CodesNamesAndSizes) {
  struct Case {
    uint8_t code;
    std::string_view name;
    int32_t size;
  };
  // btVariant, btDateTime and the unknown code 200 all fall back to the name "Void" and size 0,
  // like btVoid itself. Record and union report size 0 as base types.
  const Case cases[] = {
      {btInteger, "Integer", 4}, {btChar, "Char", 1},      {btBoolean, "Boolean", 4}, {btReal, "Real", 8},
      {btString, "string", 4},   {btByte, "Byte", 1},      {btWord, "Word", 2},       {btVoid, "Void", 0},
      {btPointer, "Pointer", 4}, {btObject, "object", 4},  {btRecord, "record", 0},   {btUnion, "union", 0},
      {btEnum, "enum", 4},       {btVariant, "Void", 0},   {btDateTime, "Void", 0},   {200, "Void", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.code));
    EXPECT_EQ(BaseTypeName(c.code), c.name);
    EXPECT_EQ(BaseSize(c.code), c.size);
  }
  // The codes run from btInteger at 0 up to btDateTime at 14.
  EXPECT_EQ(btInteger, 0);
  EXPECT_EQ(btDateTime, 14);
}

TEST(BaseTypes, AlignedSizeRoundsUpToCells) {
  // Sizes round up to a multiple of the 4-byte cell: 1 becomes 4, 5 becomes 8, 13 becomes 16, and
  // 0 stays 0.
  const std::pair<int64_t, int64_t> cases[] = {{0, 0}, {1, 4}, {2, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 12}, {13, 16}};
  for (auto [n, aligned] : cases) EXPECT_EQ(AlignedSize(n), aligned) << n;
}

TEST(TextPool, InternsExactTextsOnceAndEmptyAsNil) {
  TKXTextPool pool;
  TText a = pool.Intern("TColor");
  EXPECT_EQ(pool.Intern(std::string("TColor")), a);
  TText b = pool.Intern("TCOLOR");
  EXPECT_NE(a, b);  // the pool keeps spellings; comparison ignores case
  EXPECT_TRUE(SameText(a, b));
  EXPECT_FALSE(SameText(a, nullptr));
  EXPECT_TRUE(SameText(nullptr, nullptr));
  // The empty text interns to nullptr and is not stored, so Count is 2: "TColor" and "TCOLOR".
  EXPECT_EQ(pool.Intern(""), nullptr);
  EXPECT_EQ(pool.Count(), 2);
  EXPECT_TRUE(pool.Owns(a));
  std::string outside = "TColor";
  // Owns compares addresses, not text: a string equal to "TColor" that lives outside the pool is
  // not owned.
  EXPECT_FALSE(pool.Owns(&outside));
  // References stay valid while the pool grows.
  for (int i = 0; i < 10000; ++i) pool.Intern("t" + std::to_string(i));
  EXPECT_EQ(*a, "TColor");
  EXPECT_EQ(pool.Intern("TColor"), a);
  pool.Clear();
  EXPECT_EQ(pool.Count(), 0);
}

TEST(Descriptors, ArrayDimensionsRunFromTheLastRangeWritten) {
  // Ranges written as 1..3, 0..9 are stored last first: dimension 0 holds 0..9 and dimension 1
  // holds 1..3. That is 10 * 3 = 30 elements, and 30 * 4 bytes = 120 of storage.
  TValueDesc m = ArrayOf(TypeDesc(btInteger), {{1, 3}, {0, 9}});
  EXPECT_EQ(m.DimCount, 2);
  EXPECT_EQ(m.Low[0], 0);
  EXPECT_EQ(m.High[0], 9);
  EXPECT_EQ(m.Low[1], 1);
  EXPECT_EQ(m.High[1], 3);
  EXPECT_EQ(m.ElementCount(), 30);
  EXPECT_EQ(StorageSize(m, BaseSize(btInteger)), 120);

  // array[1..3] of A, A = array[0..9] of Integer: the same descriptor.
  TValueDesc a = ArrayOf(TypeDesc(btInteger), {{0, 9}});
  // Wrapping the one-dimensional array adds its range as the next dimension, giving the same
  // two-dimensional descriptor as m.
  TValueDesc nested = ArrayOf(a, {{1, 3}});
  EXPECT_EQ(nested.DimCount, 2);
  EXPECT_EQ(TypeText(nested), TypeText(m));
  EXPECT_TRUE(Identical(nested, m));

  // 2 * 3 = 6 elements of 8 bytes each give 48.
  TValueDesc r = ArrayOf(TypeDesc(btReal), {{1, 2}, {1, 3}});
  EXPECT_EQ(r.ElementCount(), 6);
  EXPECT_EQ(StorageSize(r, BaseSize(btReal)), 48);
}

TEST(Descriptors, ArrayRangesAreRefusedBeyondEightDimensionsOrWhenEmpty) {
  TValueDesc d = ArrayOf(TypeDesc(btByte), {{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}});
  const TValueDesc before = d;
  const TRange four[] = {{0, 1}, {0, 1}, {0, 1}, {0, 1}};
  // Five dimensions plus four would make nine, over the limit of eight, so the call is refused.
  EXPECT_FALSE(AddArrayRanges(d, four));
  const TRange empty[] = {{0, 1}, {5, 4}};
  // The range 5..4 is empty, so the whole call is refused; the checks below show that the valid
  // 0..1 before it was not added either.
  EXPECT_FALSE(AddArrayRanges(d, empty));
  EXPECT_EQ(d.DimCount, before.DimCount);
  EXPECT_EQ(TypeText(d), TypeText(before));
  const TRange three[] = {{0, 1}, {0, 1}, {-1, 0}};
  // Three more ranges make exactly eight; -1..0 holds two elements, so the count is 2^8 = 256.
  EXPECT_TRUE(AddArrayRanges(d, three));
  EXPECT_EQ(d.DimCount, 8);
  EXPECT_EQ(d.ElementCount(), 256);
  // A huge but declared array does not overflow the size computation.
  TValueDesc big = ArrayOf(TypeDesc(btReal), {{0, 2147483647}, {0, 2147483647}});
  EXPECT_GT(StorageSize(big, 8), int64_t(1) << 62);
}

TEST(Descriptors, OpenArrayParameter) {
  // An open array gets one dimension 0..2147483647. Length(1) is High - Low + 1 = 2^31, which
  // needs 64 bits. The element's access code is carried over.
  TValueDesc o = OpenArrayOf(WithAccess(TypeDesc(btInteger), pmConst));
  EXPECT_TRUE(o.OpenArray);
  EXPECT_EQ(o.DimCount, 1);
  EXPECT_EQ(o.Low[0], 0);
  EXPECT_EQ(o.High[0], 2147483647);
  EXPECT_EQ(o.Length(1), int64_t(1) << 31);
  EXPECT_EQ(o.Access, pmConst);
}

TEST(Descriptors, ConstantsKeepTheirValueInTheRightMember) {
  EXPECT_EQ(IntConst(-7).Value.Int, -7);
  EXPECT_EQ(IntConst(-7).Access, acConstant);
  EXPECT_EQ(RealConst(2.5).Value.Real, 2.5);
  // A true Boolean constant keeps 1 in BoolValue but -1 in Value.Int; false is 0.
  TValueDesc t = BoolConst(true);
  EXPECT_EQ(t.BoolValue, 1);
  EXPECT_EQ(t.Value.Int, -1);
  EXPECT_EQ(BoolConst(false).Value.Int, 0);
  TKXTextPool pool;
  EXPECT_EQ(TextOf(TextConst(pool.Intern("abc")).Value.Text), "abc");
  EXPECT_EQ(TextConst(nullptr).Value.Text, nullptr);
  // nil is a Pointer with value 0 unless another base type is given.
  EXPECT_EQ(NilConst().Value.Int, 0);
  EXPECT_EQ(NilConst().BaseType, btPointer);
}

TEST(TypeTexts, NamesRangesAndElements) {
  TKXTextPool pool;
  TText rec = pool.Intern("TPoint");
  TText date = pool.Intern("TDateTime");
  struct Case {
    TValueDesc desc;
    std::string type, base;
  };
  // TypeText prefers the declared name, while BaseText names the base type, so TDateTime over Real
  // reads "Real". Arrays list their ranges as written, and open arrays read "array of".
  const Case cases[] = {
      {TypeDesc(btInteger), "Integer", "Integer"},
      {TypeDesc(btString), "string", "string"},
      {TypeDesc(btReal, date), "TDateTime", "Real"},
      {TypeDesc(btRecord, rec), "TPoint", "record"},
      {TypeDesc(btVariant), "Void", "Void"},
      {TypeDesc(btDateTime), "Void", "Void"},
      {ArrayOf(TypeDesc(btReal), {{1, 2}, {1, 3}}), "array[1..2, 1..3] of Real", "array[1..2, 1..3] of Real"},
      {ArrayOf(TypeDesc(btRecord, rec), {{-5, 5}}), "array[-5..5] of TPoint", "array[-5..5] of record"},
      {OpenArrayOf(TypeDesc(btChar)), "array of Char", "array of Char"},
      {OpenArrayOf(TypeDesc(btRecord, rec)), "array of TPoint", "array of record"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TypeText(c.desc), c.type);
    EXPECT_EQ(BaseText(c.desc), c.base);
  }
}

TEST(Signatures, LettersOfTypesAndParameters) {
  TKXTextPool pool;
  TText rec = pool.Intern("TRec");
  TText color = pool.Intern("TColor");
  TValueDesc grid = ArrayOf(TypeDesc(btReal), {{1, 2}, {1, 3}});
  struct Case {
    TValueDesc desc;
    bool byAddress;
    std::string letters;
  };
  // Enumerations share Integer's letter and Variant shares Void's. A fixed array writes its
  // element letter and element count (2 * 3 = 6 gives "f6"), with a leading "a" when passed by
  // address. An open array gives "a", the element letter and "i", as in "asi".
  const Case cases[] = {
      {TypeDesc(btInteger), false, "i"},       {TypeDesc(btEnum, color), false, "i"},
      {TypeDesc(btChar), false, "c"},          {TypeDesc(btBoolean), false, "b"},
      {TypeDesc(btReal), false, "f"},          {TypeDesc(btString), false, "s"},
      {TypeDesc(btByte), false, "n"},          {TypeDesc(btWord), false, "w"},
      {TypeDesc(btPointer), false, "p"},       {TypeDesc(btObject), false, "o"},
      {TypeDesc(btRecord, rec), false, "r"},   {TypeDesc(btUnion, rec), false, "u"},
      {TypeDesc(btVoid), false, "v"},          {TypeDesc(btVariant), false, "v"},
      {grid, false, "f6"},                     {grid, true, "af6"},
      {OpenArrayOf(TypeDesc(btString)), false, "asi"},
      {ArrayOf(TypeDesc(btString), {{0, 9}}), false, "s10"},
  };
  for (const Case& c : cases) EXPECT_EQ(SignatureLetters(c.desc, c.byAddress), c.letters) << TypeText(c.desc);
}

TEST(Signatures, ProcedureSignatureMarksParametersPassedByAddress) {
  TKXTextPool pool;
  TText rec = pool.Intern("TRec");
  TValueDesc grid = ArrayOf(TypeDesc(btReal), {{1, 2}, {1, 3}});
  const TValueDesc params[] = {
      WithAccess(TypeDesc(btInteger), pmValue),      // i
      WithAccess(TypeDesc(btString), pmVar),         // as
      WithAccess(TypeDesc(btRecord, rec), pmConst),  // ar: const records go by address
      WithAccess(TypeDesc(btRecord, rec), pmValue),  // r
      WithAccess(grid, pmVar),                       // af6
      WithAccess(grid, pmConst),                     // af6
      WithAccess(TypeDesc(btString), pmConst),       // s: const strings go by value cell
      OpenArrayOf(WithAccess(TypeDesc(btWord), pmConst)),  // awi
  };
  // The text is "x", then the result letter "f", then each parameter's letters: i, as, ar, r, af6,
  // af6, s, awi. A procedure with no result and no parameters is just "xv".
  EXPECT_EQ(ProcedureSignature(TypeDesc(btReal), params), "xfiasarraf6af6sawi");
  EXPECT_EQ(ProcedureSignature(TypeDesc(btVoid), {}), "xv");
}

TEST(ValueTexts, EachBaseType) {
  TKXTextPool pool;
  struct Case {
    TValueDesc desc;
    std::string text;
  };
  // Characters below 32 print as #n and from 32 on as quoted text. Strings are quoted without
  // doubling the inner quote. Pointer and object values print as $ and eight hex digits, so -1
  // becomes $FFFFFFFF. Void and record constants print nothing.
  const Case cases[] = {
      {IntConst(-42), "-42"},
      {IntConst(3, btEnum), "3"},
      {IntConst(255, btByte), "255"},
      {IntConst(65535, btWord), "65535"},
      {IntConst(9, btChar), "#9"},
      {IntConst(31, btChar), "#31"},
      {IntConst(32, btChar), "' '"},
      {IntConst('A', btChar), "'A'"},
      {BoolConst(true), "True"},
      {BoolConst(false), "False"},
      {TextConst(pool.Intern("it's")), "'it's'"},
      {TextConst(nullptr), "''"},
      {NilConst(), "nil"},
      {NilConst(btObject), "nil"},
      {IntConst(0xABCD, btPointer), "$0000ABCD"},
      {IntConst(-1, btObject), "$FFFFFFFF"},
      {IntConst(0, btVoid), ""},
      {IntConst(0, btRecord), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ValueText(c.desc), c.text) << c.text;
}

TEST(ValueTexts, RealsUseFifteenSignificantDigitsInTheGeneralForm) {
  // Fifteen significant digits make 0.1 + 0.2 print as 0.3 and 1/3 as fifteen threes. The exponent
  // form starts at 1E15 and below 0.0001: 0.0001 stays plain but 0.00001 becomes 1E-5, with no
  // plus sign or leading zeros in the exponent.
  const std::pair<double, std::string> cases[] = {
      {0, "0"},
      {1.5, "1.5"},
      {-2, "-2"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {100, "100"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {1.5e20, "1.5E20"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {-2.5e-10, "-2.5E-10"},
      {1.07, "1.07"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
      {std::nan(""), "NAN"},
  };
  for (auto& [value, text] : cases) {
    EXPECT_EQ(RealText(value), text) << value;
    EXPECT_EQ(ValueText(RealConst(value)), text);
  }
}

TEST(TypeIdentity, BaseTypesDimensionsNamesAndOpenArrays) {
  TKXTextPool pool;
  TText rec = pool.Intern("TRec");
  TText recUpper = pool.Intern("TREC");
  TText other = pool.Intern("TOther");
  TText color = pool.Intern("TColor");
  TText fruit = pool.Intern("TFruit");
  TText cls = pool.Intern("CStrings");
  TText cls2 = pool.Intern("CObject");
  struct Case {
    TValueDesc a, b;
    bool identical;
    const char* why;
  };
  // Records compare by name ignoring case, and enumerations by name, but objects only by base
  // type. Arrays match when each dimension holds the same number of elements whatever the bounds:
  // 1..2 and 0..1 both hold 2. Outside parameters, even two equal open arrays are not identical.
  const Case cases[] = {
      {TypeDesc(btInteger), TypeDesc(btInteger), true, "same base"},
      {TypeDesc(btInteger), TypeDesc(btByte), false, "different base"},
      {TypeDesc(btRecord, rec), TypeDesc(btRecord, recUpper), true, "record names ignore case"},
      {TypeDesc(btRecord, rec), TypeDesc(btRecord, other), false, "different records"},
      {TypeDesc(btUnion, rec), TypeDesc(btRecord, rec), false, "union is not record"},
      {TypeDesc(btEnum, color), TypeDesc(btEnum, fruit), false, "different enumerations"},
      {TypeDesc(btObject, cls), TypeDesc(btObject, cls2), true, "class names are not compared"},
      {ArrayOf(TypeDesc(btReal), {{1, 2}, {1, 3}}), ArrayOf(TypeDesc(btReal), {{0, 1}, {5, 7}}), true,
       "bounds may differ"},
      {ArrayOf(TypeDesc(btReal), {{1, 2}, {1, 3}}), ArrayOf(TypeDesc(btReal), {{1, 3}, {1, 2}}), false,
       "counts per dimension differ"},
      {ArrayOf(TypeDesc(btReal), {{1, 6}}), ArrayOf(TypeDesc(btReal), {{1, 2}, {1, 3}}), false,
       "dimension counts differ"},
      {ArrayOf(TypeDesc(btInteger), {{0, 9}}), TypeDesc(btInteger), false, "array and scalar"},
      {OpenArrayOf(TypeDesc(btInteger)), OpenArrayOf(TypeDesc(btInteger)), false, "open arrays outside parameters"},
      {OpenArrayOf(TypeDesc(btInteger)), ArrayOf(TypeDesc(btInteger), {{0, 2147483647}}), false,
       "open against fixed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Identical(c.a, c.b), c.identical) << c.why;
    // Every pair is checked in both orders, so the rules must be symmetric.
    EXPECT_EQ(Identical(c.b, c.a), c.identical) << c.why << " (reversed)";
  }
  // Comparing parameters with each other: both open or neither.
  EXPECT_TRUE(Identical(OpenArrayOf(TypeDesc(btInteger)), OpenArrayOf(TypeDesc(btInteger)), true));
  EXPECT_FALSE(Identical(OpenArrayOf(TypeDesc(btInteger)), OpenArrayOf(TypeDesc(btByte)), true));
  EXPECT_FALSE(
      Identical(OpenArrayOf(TypeDesc(btInteger)), ArrayOf(TypeDesc(btInteger), {{0, 2147483647}}), true));
  EXPECT_TRUE(Identical(TypeDesc(btString), TypeDesc(btString), true));
}

// A small world of named types for the compatibility rules.
class Compatibility : public ::testing::Test {
 protected:
  void SetUp() override {
    s.Reset(100, 100);
    // Each class type names its parent in Owner. CLoopA and CLoopB name each other, forming a
    // cycle that the parent walks must stop on.
    auto type = [&](const char* name, uint8_t base, const char* parent = "") {
      TKXIdentifier& id = s.Declare(name, ikType, 0, TypeDesc(base));
      id.Owner = parent;
      return &id;
    };
    type("CObject", btObject);
    type("CStrings", btObject, "CObject");
    type("CSorted", btObject, "CStrings");
    type("CLoopA", btObject, "CLoopB");
    type("CLoopB", btObject, "CLoopA");
    type("TColor", btEnum);
    type("TFruit", btEnum);
    // Both records get their size set directly to 12, with no fields declared.
    type("TRec", btRecord)->Size = 12;
    type("Variant", btRecord)->Size = 12;
    type("TFlags", btInteger);  // a set type: a named Integer
    // Procedural types name their parameters p0, p1 and so on, and take the result type as the
    // descriptor's base.
    auto proc = [&](const char* name, uint8_t result, std::initializer_list<TValueDesc> params) {
      TKXIdentifier& id = s.Declare(name, ikProcType, 0, TypeDesc(result));
      for (const TValueDesc& p : params) {
        id.ParamNames.push_back("p" + std::to_string(id.ParamNames.size()));
        id.ParamTypes.push_back(p);
      }
    };
    proc("TProc", btVoid, {TypeDesc(btInteger)});
    proc("TProcToo", btVoid, {TypeDesc(btInteger)});
    proc("TFunc", btInteger, {TypeDesc(btInteger)});
    proc("TProc2", btVoid, {TypeDesc(btInteger), TypeDesc(btInteger)});
    proc("TVarProc", btVoid, {WithAccess(TypeDesc(btInteger), pmVar)});
    proc("TProcByte", btVoid, {TypeDesc(btByte)});
    // DoIt is a procedure, not a procedural type, with TProc's shape: one Integer value parameter
    // and no result.
    TKXIdentifier& body = s.Declare("DoIt", ikProcedure, 0, TypeDesc(btVoid));
    body.ParamNames = {"x"};
    body.ParamTypes = {TypeDesc(btInteger)};
    s.Declare("PData", ikType, 0, TypeDesc(btPointer));
    s.Declare("PMore", ikType, 0, TypeDesc(btPointer));
  }
  // The descriptor of a value of a declared type, with the given access.
  TValueDesc Of(const char* type, uint8_t access = acVariable) {
    // The looked-up descriptor is copied, so changing its access leaves the declared type alone.
    TValueDesc d = s.Lookup(type, true)->Desc;
    d.Access = access;
    return d;
  }
  // A variable of a procedural type: a Pointer named after the type.
  TValueDesc Proc(const char* type) {
    // The name is interned, not looked up, so Proc("DoIt") names a procedure rather than a type.
    TValueDesc d = TypeDesc(btPointer, s.Intern(type));
    d.Access = acVariable;
    return d;
  }
  TValueDesc Member(const char* enumeration, int32_t value) {
    // The member is an Integer constant that carries the enumeration's name; it is not a btEnum
    // value.
    return IntConst(value, btInteger, s.Intern(enumeration));
  }
  TKXScopes s;
};

TEST_F(Compatibility, AssignmentRulesInOrder) {
  // Integer to Byte is accepted, while Real never narrows to Integer and Boolean mixes with
  // neither. A Char goes into a string but not the other way round.
  TValueDesc integer = TypeDesc(btInteger), byte = TypeDesc(btByte), word = TypeDesc(btWord);
  TValueDesc real = TypeDesc(btReal), chr = TypeDesc(btChar), str = TypeDesc(btString);
  TValueDesc boolean = TypeDesc(btBoolean), pointer = TypeDesc(btPointer);
  TValueDesc grid = ArrayOf(TypeDesc(btReal), {{1, 2}, {1, 3}});
  struct Case {
    TValueDesc target, source;
    bool ok;
    const char* why;
  };
  // A plain Integer constant is refused for TColor, while a Member with base Integer passes, so
  // the enumeration name decides. Objects pass only toward ancestors, and the CLoopA-CLoopB cycle
  // never reaches CObject. Procedural values must match result, parameter count, types and passing
  // mode; a plain Pointer fits but a named one does not. Variant, a 12-byte record here, goes to a
  // scalar only from a variable or read-only variable, not from the stack.
  const Case cases[] = {
      // Numbers.
      {word, byte, true, "Byte to Word"},
      {byte, integer, true, "Integer to Byte"},
      {integer, word, true, "Word to Integer"},
      {real, byte, true, "Byte to Real"},
      {real, integer, true, "Integer to Real"},
      {integer, real, false, "Real to Integer"},
      {boolean, integer, false, "Integer to Boolean"},
      {integer, boolean, false, "Boolean to Integer"},
      // Characters and strings.
      {str, chr, true, "Char to string"},
      {chr, str, false, "string to Char"},
      {chr, byte, false, "Byte to Char"},
      // Enumerations.
      {Of("TColor"), Member("TColor", 2), true, "member of the enumeration"},
      {Of("TColor"), Member("tcolor", 2), true, "enumeration names ignore case"},
      {Of("TColor"), Of("TColor"), true, "value of the enumeration"},
      {Of("TColor"), Member("TFruit", 2), false, "member of another enumeration"},
      {Of("TColor"), Of("TFruit"), false, "value of another enumeration"},
      {Of("TColor"), IntConst(2), false, "plain Integer"},
      {integer, Of("TColor"), true, "enumeration to Integer"},
      {integer, Member("TColor", 1), true, "member to Integer"},
      {byte, Of("TColor"), false, "enumeration to Byte"},
      {Of("TFlags"), integer, true, "set types are named Integers"},
      // Objects and nil.
      {Of("CObject"), Of("CStrings"), true, "derived to parent"},
      {Of("CObject"), Of("CSorted"), true, "derived twice to grandparent"},
      {Of("CStrings"), Of("CObject"), false, "parent to derived"},
      {Of("CStrings"), Of("CStrings"), true, "same class"},
      {Of("CObject"), Of("CLoopA"), false, "a cycle of parents ends the walk"},
      {Of("CStrings"), NilConst(), true, "nil to object"},
      {Of("CStrings"), IntConst(4, btPointer), false, "nonzero pointer constant"},
      {Of("CStrings"), pointer, false, "pointer variable to object"},
      {Of("CStrings"), TypeDesc(btObject), true, "unnamed object"},
      // Procedural values.
      {Proc("TProc"), Proc("TProcToo"), true, "same parameters"},
      {Proc("TProc"), Proc("TFunc"), false, "different result"},
      {Proc("TProc"), Proc("TProc2"), false, "different parameter count"},
      {Proc("TProc"), Proc("TProcByte"), false, "different parameter type"},
      {Proc("TProc"), Proc("TVarProc"), false, "different passing mode"},
      {Proc("TProc"), Proc("DoIt"), true, "a procedure of the same shape"},
      {Proc("TProc"), pointer, true, "plain Pointer"},
      {Proc("TProc"), Of("PData"), false, "named plain pointer to procedural"},
      {Of("PData"), Of("PMore"), true, "two named plain pointers"},
      // Records, unions and arrays: identical only.
      {Of("TRec"), Of("TRec"), true, "same record"},
      {Of("TRec"), Of("Variant"), false, "Variant to a record"},
      {integer, Of("Variant"), true, "Variant variable to a scalar"},
      {str, Of("Variant", acReadOnly), true, "read-only Variant variable to a scalar"},
      {integer, Of("Variant", acStack), false, "Variant value on the stack"},
      {grid, Of("Variant"), false, "Variant to an array"},
      {Of("Variant"), integer, false, "scalar to Variant"},
      {grid, ArrayOf(TypeDesc(btReal), {{0, 1}, {0, 2}}), true, "same shape, other bounds"},
      {grid, ArrayOf(TypeDesc(btReal), {{0, 5}}), false, "other shape"},
      {grid, real, false, "scalar to array"},
      {real, grid, false, "array to scalar"},
      {ArrayOf(TypeDesc(btReal), {{0, 5}}), ArrayOf(TypeDesc(btInteger), {{0, 5}}), false,
       "element types are not converted"},
  };
  // Each case passes the target first and the source second; the rules are not symmetric.
  for (const Case& c : cases) EXPECT_EQ(s.Assignable(c.target, c.source), c.ok) << c.why;
}

TEST_F(Compatibility, ClassDerivationAndSizes) {
  // Class names compare without case. The cycle never reaches CObject, yet CLoopA still derives
  // from its direct parent CLoopB.
  EXPECT_TRUE(s.DerivesFrom("csorted", "COBJECT"));
  EXPECT_FALSE(s.DerivesFrom("CObject", "CSorted"));
  EXPECT_FALSE(s.DerivesFrom("CUnknown", "CObject"));
  EXPECT_FALSE(s.DerivesFrom("CLoopA", "CObject"));
  EXPECT_TRUE(s.DerivesFrom("CLoopA", "CLoopB"));

  // TRec's 12 bytes times 2 * 3 = 6 elements give 72. Three Words give 6 bytes, which AlignedSize
  // rounds up to 8. An undeclared record name sizes to 0.
  EXPECT_EQ(s.SizeOf(Of("TRec")), 12);
  EXPECT_EQ(s.SizeOf(ArrayOf(Of("TRec"), {{1, 2}, {1, 3}})), 72);
  EXPECT_EQ(s.SizeOf(ArrayOf(TypeDesc(btWord), {{1, 3}})), 6);
  EXPECT_EQ(AlignedSize(s.SizeOf(ArrayOf(TypeDesc(btWord), {{1, 3}}))), 8);
  EXPECT_EQ(s.SizeOf(TypeDesc(btRecord, s.Intern("TNowhere"))), 0);
}

TEST_F(Compatibility, MembersAreFoundInTheClassOrItsAncestors) {
  // Methods are declared under names of the form Class.Member, which is how the search below finds
  // them.
  s.Declare("CObject.ToString", ikExternalMethod, 0, TypeDesc(btString));
  s.Declare("CStrings.Add", ikExternalMethod, 0, TypeDesc(btInteger));
  TKXIdentifier& own = s.Declare("CSorted.ToString", ikExternalMethod, 0, TypeDesc(btString));
  struct Case {
    const char* cls;
    const char* member;
    const char* found;  // nullptr: not found
  };
  // Lookups ignore case in both the class and the member. CSorted's own ToString hides CObject's,
  // while CStrings inherits CObject's. An empty member name finds nothing.
  const Case cases[] = {
      {"CSorted", "add", "CStrings.Add"},
      {"csorted", "ToString", "CSorted.ToString"},
      {"CStrings", "ToString", "CObject.ToString"},
      {"CObject", "Add", nullptr},
      {"CLoopA", "Add", nullptr},  // a cycle of parents ends the search
      {"CUnknown", "ToString", nullptr},
      {"CSorted", "", nullptr},
  };
  for (const Case& c : cases) {
    TKXIdentifier* m = s.FindMember(c.cls, c.member);
    if (c.found) {
      ASSERT_NE(m, nullptr) << c.cls << "." << c.member;
      EXPECT_EQ(m->Name, c.found);
    } else {
      EXPECT_EQ(m, nullptr) << c.cls << "." << c.member;
    }
  }
  // The identifier declared for CSorted itself is returned, checked by address.
  EXPECT_EQ(s.FindMember("CSorted", "TOSTRING"), &own);
}

TEST_F(Compatibility, FieldsLieInOrderWithoutPaddingAndUnionsOverlap) {
  TKXIdentifier& rec = s.Declare("TMixed", ikType, 0, TypeDesc(btRecord));
  TKXIdentifier& un = s.Declare("TOverlay", ikType, 0, TypeDesc(btUnion));
  // The same fields go into a record and into a union so their offsets can be compared.
  const std::pair<const char*, TValueDesc> fields[] = {
      {"Flag", TypeDesc(btByte)},
      {"Inner", Of("TRec")},  // 12 bytes
      {"Pair", ArrayOf(TypeDesc(btWord), {{0, 1}})},
      {"Value", TypeDesc(btReal)},
  };
  for (auto& [name, type] : fields) {
    for (TKXIdentifier* id : {&rec, &un}) {
      id->ParamNames.push_back(name);
      id->ParamTypes.push_back(WithAccess(type, acVariable));
    }
  }
  // Offsets add up with no padding: Flag's 1 byte puts Inner at 1, Inner's 12 bytes put Pair at
  // 13, and two Words (4 bytes) put Value at 17. In the union every field starts at 0.
  const std::pair<const char*, int64_t> offsets[] = {{"flag", 0}, {"INNER", 1}, {"Pair", 13}, {"Value", 17}};
  for (auto [name, offset] : offsets) {
    TKXScopes::TFieldRef f;
    ASSERT_TRUE(s.FindField(rec, name, f)) << name;
    EXPECT_EQ(f.Offset, offset) << name;
    // The field reference points at the stored descriptor, at the position given by Index.
    EXPECT_EQ(f.Type, &rec.ParamTypes[size_t(f.Index)]);
    ASSERT_TRUE(s.FindField(un, name, f)) << name;
    EXPECT_EQ(f.Offset, 0) << name;
  }
  TKXScopes::TFieldRef none;
  EXPECT_FALSE(s.FindField(rec, "Missing", none));
  // A failed search leaves Index at -1.
  EXPECT_EQ(none.Index, -1);
}
