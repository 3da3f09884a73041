// Identifier tables (order, duplicates, growth, copies, stream form and its
// corrupt inputs), scopes (targets, lookup order, predeclared names) and
// declaration texts.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <sstream>

#include "compiler/declaration_text.h"
#include "compiler/scopes.h"
#include "compiler/symbols.h"
#include "vm/errors.h"
#include "vm/view_stream.h"

using namespace kx;

namespace {

// Collects the names in table order, which is the sorted order.
std::vector<std::string> Names(const TKXIdentifiers& t) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < t.Count(); ++i) names.push_back(t.Item(i).Name);
  return names;
}

// Access holds an access kind (acVariable, acReadOnly) or a parameter mode (pmVar, pmConst,
// pmValue), and both are passed here as a byte.
TValueDesc Param(uint8_t base, uint8_t mode, TText typeName = nullptr) {
  TValueDesc d = TypeDesc(base, typeName);
  d.Access = mode;
  return d;
}

// Names and types are appended together so the two lists stay the same length; the loader refuses
// tables where they differ.
void AddParam(TKXIdentifier& id, const std::string& name, const TValueDesc& type) {
  id.ParamNames.push_back(name);
  id.ParamTypes.push_back(type);
}

// Every field of two identifiers, texts compared by content.
void ExpectSameDesc(const TValueDesc& a, const TValueDesc& b) {
  // Low and High are compared as whole arrays with memcmp, so unused dimension slots must match
  // too. Texts are compared by content because each copy holds its own text pointers.
  EXPECT_EQ(a.Access, b.Access);
  EXPECT_EQ(a.DimCount, b.DimCount);
  EXPECT_EQ(0, std::memcmp(a.Low, b.Low, sizeof a.Low));
  EXPECT_EQ(0, std::memcmp(a.High, b.High, sizeof a.High));
  EXPECT_EQ(TextOf(a.TypeName), TextOf(b.TypeName));
  EXPECT_EQ(a.OpenArray, b.OpenArray);
  EXPECT_EQ(a.BaseType, b.BaseType);
  EXPECT_EQ(a.BoolValue, b.BoolValue);
  // For a string the text behind Value is compared; for every other type the raw Bits are
  // compared.
  if (a.BaseType == btString)
    EXPECT_EQ(TextOf(a.Value.Text), TextOf(b.Value.Text));
  else
    EXPECT_EQ(a.Value.Bits, b.Value.Bits);
}

// The trace names the identifier in every failure. The ASSERTs on the list sizes stop the test
// before the loops could index past the shorter list.
void ExpectSameIdentifier(const TKXIdentifier& a, const TKXIdentifier& b) {
  SCOPED_TRACE(a.Name);
  EXPECT_EQ(a.Name, b.Name);
  EXPECT_EQ(a.Kind, b.Kind);
  EXPECT_EQ(a.IsSetter, b.IsSetter);
  EXPECT_EQ(a.Used, b.Used);
  EXPECT_EQ(a.Assigned, b.Assigned);
  EXPECT_EQ(a.MethodFlags, b.MethodFlags);
  EXPECT_EQ(a.ParamNames, b.ParamNames);
  ASSERT_EQ(a.ParamTypes.size(), b.ParamTypes.size());
  for (size_t i = 0; i < a.ParamTypes.size(); ++i) ExpectSameDesc(a.ParamTypes[i], b.ParamTypes[i]);
  ASSERT_EQ(a.ParamDefaults.size(), b.ParamDefaults.size());
  for (size_t i = 0; i < a.ParamDefaults.size(); ++i) ExpectSameDesc(a.ParamDefaults[i], b.ParamDefaults[i]);
  // DefaultTexts is copied into string vectors so it compares by content, whatever element type
  // holds it.
  EXPECT_EQ(std::vector<std::string>(a.DefaultTexts.begin(), a.DefaultTexts.end()),
            std::vector<std::string>(b.DefaultTexts.begin(), b.DefaultTexts.end()));
  EXPECT_EQ(a.StdCall, b.StdCall);
  EXPECT_EQ(a.Fixups, b.Fixups);
  ExpectSameDesc(a.Desc, b.Desc);
  EXPECT_EQ(a.Address, b.Address);
  EXPECT_EQ(a.ArgCells, b.ArgCells);
  EXPECT_EQ(a.ExternalName, b.ExternalName);
  EXPECT_EQ(a.Column, b.Column);
  EXPECT_EQ(a.Line, b.Line);
  EXPECT_EQ(a.ForwardLine, b.ForwardLine);
  EXPECT_EQ(a.BodyLine, b.BodyLine);
  EXPECT_EQ(a.EndLine, b.EndLine);
  EXPECT_EQ(a.Owner, b.Owner);
  EXPECT_EQ(a.Size, b.Size);
}

// Default texts must be owned by the identifier that holds the default.
void ExpectDefaultsOwned(const TKXIdentifier& id) {
  // DefaultTextIndex returns 0 or more only when the pointer is one of the identifier's own kept
  // texts, so a default pointing into another identifier or pool fails.
  for (const TValueDesc& d : id.ParamDefaults)
    if (d.BaseType == btString && d.Value.Text) {
      EXPECT_GE(id.DefaultTextIndex(d.Value.Text), 0) << id.Name;
    }
}

// A table that uses every field: a record, an enumeration, a class with a
// method, a procedure with string and empty-array defaults, variables.
void FillSample(TKXIdentifiers& t, TKXTextPool& pool) {
  // The type names come from an outside pool; the copy test later destroys this pool to prove that
  // copies never point into it.
  TText rec = pool.Intern("TPoint");
  TText color = pool.Intern("TColor");

  // Add keeps the table sorted and can insert before earlier entries. For that reason each
  // identifier is fetched by the index its own Add returned and filled before the next Add.
  TKXIdentifier& point = t.Item(t.Add("TPoint"));
  point.Kind = ikType;
  point.Desc = TypeDesc(btRecord, rec);
  AddParam(point, "X", Param(btInteger, acVariable));
  AddParam(point, "Y", Param(btInteger, acVariable));
  AddParam(point, "Tag", Param(btByte, acVariable));
  point.Size = 9;
  point.Line = 3;
  point.Column = 6;

  TKXIdentifier& red = t.Item(t.Add("Red"));
  red.Kind = ikConstant;
  // An enumeration member is a constant typed by its enumeration, with Owner naming that type.
  red.Desc = IntConst(0, btInteger, color);
  red.Owner = "TColor";

  TKXIdentifier& colorType = t.Item(t.Add("TColor"));
  colorType.Kind = ikType;
  colorType.Desc = TypeDesc(btEnum, color);
  colorType.Desc.Value = IntValue(3);  // next member value

  TKXIdentifier& add = t.Item(t.Add("CStrings.Add"));
  add.Kind = ikExternalMethod;
  add.MethodFlags = mfMethod;
  add.Desc = TypeDesc(btInteger);
  AddParam(add, "S", Param(btString, pmConst));
  add.ExternalName = "CStrings.Add";
  add.Owner = "CStrings";
  // Arbitrary fixup values, including 0, check that the list round-trips unchanged.
  add.Fixups = {17, 0, 42};
  add.Used = true;

  TKXIdentifier& proc = t.Item(t.Add("Report"));
  proc.Kind = ikProcedure;
  proc.Desc = TypeDesc(btVoid);
  // The three parameters cover a var record, a value string and a const open array. The two
  // defaults belong to the last two parameters (Title and Items), and a void descriptor is the
  // empty-array default.
  AddParam(proc, "Where", Param(btRecord, pmVar, rec));
  AddParam(proc, "Title", Param(btString, pmValue));
  AddParam(proc, "Items", OpenArrayOf(Param(btReal, pmConst)));
  // KeepDefaultText stores the text in the identifier and returns the stored copy, so the default
  // belongs to this identifier.
  TValueDesc title = TextConst(proc.KeepDefaultText("untitled"));
  proc.ParamDefaults = {title, TypeDesc(btVoid)};
  proc.Address = 1234;
  proc.Line = 10;
  proc.BodyLine = 12;
  proc.EndLine = 20;
  proc.ForwardLine = 4;
  proc.StdCall = true;
  proc.ArgCells = 8;

  TKXIdentifier& pi = t.Item(t.Add("Pi2"));
  pi.Kind = ikConstant;
  pi.Desc = RealConst(6.283185307179586);

  TKXIdentifier& greeting = t.Item(t.Add("Greeting"));
  greeting.Kind = ikConstant;
  greeting.Desc = TextConst(pool.Intern("hello, world"));

  TKXIdentifier& grid = t.Item(t.Add("Grid"));
  grid.Kind = ikGlobalVar;
  grid.Desc = TypeDesc(btReal);
  // A two-dimensional 1..2 by 1..3 array of Real, marked read-only.
  const TRange ranges[] = {{1, 2}, {1, 3}};
  AddArrayRanges(grid.Desc, ranges);
  grid.Desc.Access = acReadOnly;
  grid.Assigned = true;

  TKXIdentifier& setter = t.Item(t.Add("CList.SetCount"));
  setter.Kind = ikExternalMethod;
  setter.IsSetter = true;
  setter.Desc = TypeDesc(btVoid);
  // A newline inside a text checks that the stream form carries any bytes, not lines.
  setter.ExternalName = "mylib\nCList.SetCount";
}

std::string Saved(const TKXIdentifiers& t) {
  std::ostringstream out;
  t.SaveToStream(out);
  return out.str();
}

// Loads bytes into t; returns the error message, empty on success.
std::string LoadError(TKXIdentifiers& t, const std::string& bytes) {
  // EKXError catches both truncation and corrupt-stream errors. Any other exception escapes and
  // fails the test.
  std::istringstream in(bytes);
  try {
    t.LoadFromStream(in);
    return "";
  } catch (const EKXError& e) {
    return e.message();
  }
}

}  // namespace

// --- Tables ------------------------------------------------------------------

TEST(IdentifierTable, StaysSortedIgnoringCaseAndRefusesTwins) {
  // Order folds case. '_' lies between the upper-case and lower-case letters in ASCII, so "_x"
  // sorting first shows that letters compare as lower case. A prefix sorts before longer names
  // ("beta" before "Beta2").
  TKXIdentifiers t;
  for (const char* name : {"beta", "Alpha", "gamma", "_x", "Beta2"}) EXPECT_GE(t.Add(name), 0);
  EXPECT_EQ(Names(t), (std::vector<std::string>{"_x", "Alpha", "beta", "Beta2", "gamma"}));

  struct Case {
    const char* name;
    bool found;
    int32_t index;
  };
  // On a miss, Find returns the insertion point: "b" gives 2, before "beta"; "zz" gives 5, the
  // end; "@Break" gives 0, because '@' is below the letters. An empty name gives -1 instead.
  const Case cases[] = {
      {"ALPHA", true, 1}, {"beta", true, 2},    {"BETA2", true, 3}, {"b", false, 2},
      {"zz", false, 5},   {"@Break", false, 0}, {"", false, -1},
  };
  for (const Case& c : cases) {
    int32_t index = 99;
    EXPECT_EQ(t.Find(c.name, index), c.found) << c.name;
    EXPECT_EQ(index, c.index) << c.name;
  }
  // Without duplicates, Add returns -1 for a name equal in any case, and for an empty name, and
  // leaves the count unchanged.
  EXPECT_EQ(t.Add("GAMMA"), -1);
  EXPECT_EQ(t.Add(""), -1);
  EXPECT_EQ(t.Count(), 5);
  EXPECT_EQ(t.FindItem("Gamma")->Name, "gamma");
  EXPECT_EQ(t.FindItem("delta"), nullptr);
  // Item checks its index and throws EKXError outside 0..Count()-1.
  EXPECT_THROW(t.Item(5), EKXError);
  EXPECT_THROW(t.Item(-1), EKXError);
}

// With duplicates allowed, each new name goes before its equals, so Find reaches the newest first:
// the lines read 4, 3, 1. Empty names are still refused.
TEST(IdentifierTable, DuplicatesGoBeforeTheirEqualsAndFindGivesTheFirst) {
  TKXIdentifiers t(true);
  t.Item(t.Add("x")).Line = 1;
  t.Item(t.Add("y")).Line = 2;
  t.Item(t.Add("X")).Line = 3;
  t.Item(t.Add("x")).Line = 4;
  EXPECT_EQ(t.Count(), 4);
  int32_t index;
  ASSERT_TRUE(t.Find("x", index));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(t.Item(0).Line, 4);
  EXPECT_EQ(t.Item(1).Line, 3);
  EXPECT_EQ(t.Item(2).Line, 1);
  EXPECT_EQ(t.Item(3).Name, "y");
  EXPECT_EQ(t.Add(""), -1);
}

// FindItem answers from a hash index; it must name the same identifier as
// the binary search (the first of equal names) whatever changed the table.
static void ExpectIndexAgrees(const TKXIdentifiers& t, const std::vector<std::string>& probes) {
  // A hit must be the very object Item(index) returns, compared by address; a miss must give
  // nullptr.
  for (const std::string& name : probes) {
    int32_t index;
    bool found = t.Find(name, index);
    const TKXIdentifier* item = t.FindItem(name);
    if (found) {
      EXPECT_EQ(item, &t.Item(index)) << name;
    } else {
      EXPECT_EQ(item, nullptr) << name;
    }
  }
}

TEST(IdentifierTable, FindItemAgreesWithTheSortedOrderAfterEveryChange) {
  // The probes cover case variants, the empty name, '@' names and dotted names.
  const std::vector<std::string> probes = {"x", "X", "y", "Y", "xy", "z", "", "@break", "@Break", "a.B", "A.b"};
  TKXIdentifiers twins(true);
  // The check runs after every Add because each insertion shifts the indexes of later entries.
  for (const char* name : {"x", "y", "X", "a.b", "x", "A.B"}) {
    twins.Add(name);
    ExpectIndexAgrees(twins, probes);
  }
  TKXIdentifier copy;
  copy.Name = "Y";
  copy.Line = 7;
  // AddCopy places a detached identifier by the same rule as Add, before its equals.
  ASSERT_GE(twins.AddCopy(copy), 0);
  EXPECT_EQ(twins.FindItem("y")->Line, 7);  // the copy went before its equal
  ExpectIndexAgrees(twins, probes);

  TKXIdentifiers assigned;
  assigned.Add("z");
  // Assign drops what the target held ("z") and copies the source's entries.
  assigned.Assign(twins);
  EXPECT_EQ(assigned.FindItem("z"), nullptr);
  EXPECT_EQ(assigned.FindItem("y")->Line, 7);
  ExpectIndexAgrees(assigned, probes);

  std::ostringstream out;
  twins.SaveToStream(out);
  TKXIdentifiers loaded;
  loaded.Add("z");
  std::istringstream in(out.str());
  // Loading also replaces the whole table, including its earlier "z".
  loaded.LoadFromStream(in);
  EXPECT_EQ(loaded.FindItem("z"), nullptr);
  EXPECT_EQ(loaded.FindItem("Y")->Line, 7);
  ExpectIndexAgrees(loaded, probes);
  // A failed load keeps the table and its index.
  std::istringstream cut(out.str().substr(0, out.str().size() / 2));
  EXPECT_THROW(loaded.LoadFromStream(cut), EKXError);
  ExpectIndexAgrees(loaded, probes);

  // After Clear, no probe finds anything, and the next Add is indexed again.
  loaded.Clear();
  ExpectIndexAgrees(loaded, probes);
  loaded.Add("x");
  EXPECT_EQ(loaded.FindItem("X"), &loaded.Item(0));

  TKXIdentifiers single;
  single.Add("x");
  // The copy, named "Y", lands at index 1, after "x".
  EXPECT_EQ(single.AddCopy(copy), 1);
  copy.Name = "x";
  EXPECT_EQ(single.AddCopy(copy), -1);  // twins refused: the first stays indexed
  EXPECT_EQ(single.FindItem("X"), &single.Item(0));
  ExpectIndexAgrees(single, probes);
}

// Enough names to make the index grow several times and its probes run
// into each other: every name, in any case, still finds the first of its
// equals.
TEST(IdentifierTable, FindItemAgreesInALargeTable) {
  TKXIdentifiers twins(true);
  std::vector<std::string> probes = {"", "missing", "Class.Member.Missing"};
  for (int i = 0; i < 1500; ++i) {
    std::string name = (i % 3 ? "TWindow.Caption" : "tform.item") + std::to_string(i % 700);
    twins.Item(twins.Add(name)).Line = i;
    probes.push_back(name);
    if (i % 5 == 0) {
      // Every fifth name is also probed fully upper-cased.
      for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
      probes.push_back(name);
    }
  }
  ExpectIndexAgrees(twins, probes);
  EXPECT_EQ(twins.FindItem("TWINDOW.CAPTION1")->Line, 701);  // the last added of equals goes first

  TKXIdentifiers loaded;
  // A loaded table and an assigned copy must both rebuild an index that agrees.
  ASSERT_EQ(LoadError(loaded, Saved(twins)), "");
  ExpectIndexAgrees(loaded, probes);
  TKXIdentifiers assigned;
  assigned.Assign(loaded);
  ExpectIndexAgrees(assigned, probes);
}

// The index folds case eight bytes at a time: only 'A'..'Z' fold, never
// their neighbours in the code table nor bytes beyond ASCII, at any place
// in a word and in the short last word.
TEST(IdentifierTable, FindItemFoldsOnlyAsciiLettersAtEveryPlace) {
  // The stems are the ASCII neighbours of the letters ('@' before 'A', '[' after 'Z', '`' before
  // 'a', '{' after 'z'), the letters themselves, and bytes beyond ASCII.
  const std::vector<std::string> stems = {"@", "[", "`", "{", "A", "Z", "\xC3\x84", "\xC3\xA4", "\xC1"};
  TKXIdentifiers t;
  std::vector<std::string> probes = {"", "missing"};
  // The name is length - 1 'q' bytes, then the stem, then "m", so the stem sits at offset length -
  // 1. With 8 it is the last byte of the first 8-byte word; with 9 it is the first byte of the
  // second word.
  for (size_t length : {1u, 7u, 8u, 9u, 15u, 16u, 17u}) {
    for (const std::string& stem : stems) {
      std::string name = std::string(length - 1, 'q') + stem + "m";
      ASSERT_GE(t.Add(name), 0) << name;
      std::string upper = name, lower = name;
      // toupper and tolower in the default C locale change only ASCII letters, so these probes
      // differ from the name only in ASCII case.
      for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
      for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
      probes.insert(probes.end(), {name, upper, lower});
    }
  }
  const std::string wordEdge = std::string(7, 'q') + "Z";  // the letter is the last byte of the word
  ASSERT_GE(t.Add(wordEdge), 0);
  // The second probe differs only by case and must find the name; the '[' probe, one code above
  // 'Z', must not.
  probes.insert(probes.end(), {wordEdge, std::string(7, 'Q') + "z", std::string(7, 'q') + "["});
  ExpectIndexAgrees(t, probes);
  TKXIdentifiers loaded;
  ASSERT_EQ(LoadError(loaded, Saved(t)), "");
  ExpectIndexAgrees(loaded, probes);
  // The stem 'A' sits at byte 8 of a 9-byte name, the first byte of the second word, and is found
  // through the lower-case 'a'.
  EXPECT_EQ(t.FindItem("QQQQQQQQaM")->Name, std::string(8, 'q') + "Am");
  EXPECT_EQ(t.FindItem("\xC3\xA4M")->Name, "\xC3\xA4m");  // never the capital's bytes
  // The '@' is not folded, so this probe differs from the stored name only in the case of its
  // letters.
  EXPECT_EQ(t.FindItem("QQQQQQQQ@M")->Name, std::string(8, 'q') + "@m");
}

// Capacity is recorded each time it changes. It grows by 4 up to 12, then by 16 up to 76, then by
// a quarter with integer division: 76 + 19 = 95, and 95 + 23 = 118.
TEST(IdentifierTable, GrowsByFourThenSixteenThenAQuarter) {
  TKXIdentifiers t;
  std::vector<int32_t> capacities;
  for (int i = 0; i < 100; ++i) {
    t.Add("n" + std::to_string(1000 + i));
    if (capacities.empty() || capacities.back() != t.Capacity()) capacities.push_back(t.Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
  t.Clear();
  EXPECT_EQ(t.Count(), 0);
}

TEST(IdentifierTable, CopiesAreDeepAndOwnTheirTexts) {
  // Source and pool live on the heap so the test can destroy them halfway through.
  auto pool = std::make_unique<TKXTextPool>();
  auto source = std::make_unique<TKXIdentifiers>();
  FillSample(*source, *pool);

  // copied allows duplicates, so it takes every entry and then a second copy of the first one.
  TKXIdentifiers copied(true);
  for (int32_t i = 0; i < source->Count(); ++i) EXPECT_GE(copied.AddCopy(source->Item(i)), 0);
  EXPECT_GE(copied.AddCopy(source->Item(0)), 0);  // the symbol list takes twins
  TKXIdentifiers assigned;
  assigned.Assign(*source);
  // AllowDuplicates follows the source, which refuses duplicates here.
  EXPECT_FALSE(assigned.AllowDuplicates);

  TKXIdentifiers once;
  EXPECT_GE(once.AddCopy(source->Item(0)), 0);
  // A table without duplicates refuses the second copy of the same identifier.
  EXPECT_EQ(once.AddCopy(source->Item(0)), -1);

  // Keep a reference copy, then destroy the source and every text it used:
  // the copies must not notice (ASan checks the reads).
  TKXIdentifiers reference;
  // The reference copy is taken before the source is destroyed, so the later comparisons have
  // something to compare against.
  reference.Assign(*source);
  std::vector<std::string> names = Names(*source);
  source.reset();
  pool.reset();

  ASSERT_EQ(assigned.Count(), reference.Count());
  for (int32_t i = 0; i < reference.Count(); ++i) {
    ExpectSameIdentifier(assigned.Item(i), reference.Item(i));
    ExpectDefaultsOwned(assigned.Item(i));
    // FindItem gives the first of the twins, and both twins were copied from the same source
    // entry.
    const TKXIdentifier& twin = *copied.FindItem(reference.Item(i).Name);
    ExpectSameIdentifier(twin, reference.Item(i));
    ExpectDefaultsOwned(twin);
  }
  EXPECT_EQ(copied.Count(), reference.Count() + 1);
  EXPECT_EQ(Names(assigned), names);
  // Strings() is the table's own text store. Owns proves that the type name and the constant text
  // were moved into it and do not point into the destroyed pool.
  EXPECT_TRUE(assigned.Strings().Owns(assigned.FindItem("TPoint")->Desc.TypeName));
  EXPECT_TRUE(copied.Strings().Owns(copied.FindItem("Greeting")->Desc.Value.Text));

  // Assigning over a table replaces it entirely.
  TKXIdentifiers small;
  small.Add("Only");
  assigned.Assign(small);
  EXPECT_EQ(Names(assigned), std::vector<std::string>{"Only"});
}

// Copy construction and copy assignment both point the copy's default at its own kept text (index
// 0), not at the text a keeps.
TEST(IdentifierTable, IdentifierCopyRebindsDefaultTexts) {
  TKXIdentifier a;
  a.Name = "P";
  AddParam(a, "s", Param(btString, pmValue));
  a.ParamDefaults = {TextConst(a.KeepDefaultText("abc"))};
  TKXIdentifier b = a;
  TKXIdentifier c;
  c = a;
  for (const TKXIdentifier* copy : {&b, &c}) {
    EXPECT_EQ(copy->DefaultTextIndex(copy->ParamDefaults[0].Value.Text), 0);
    EXPECT_EQ(TextOf(copy->ParamDefaults[0].Value.Text), "abc");
  }
  // A move also leaves the default pointing into the moved-to identifier. DefaultOf gives the i-th
  // default, or nullptr past the end.
  TKXIdentifier moved = std::move(b);
  EXPECT_EQ(moved.DefaultTextIndex(moved.ParamDefaults[0].Value.Text), 0);
  EXPECT_EQ(moved.DefaultOf(0), &moved.ParamDefaults[0]);
  EXPECT_EQ(moved.DefaultOf(1), nullptr);
}

// --- Stream form -------------------------------------------------------------

TEST(IdentifierStream, RoundTripKeepsEveryField) {
  // The source allows duplicates while the target has a stale entry. After the load the stale
  // entry is gone and the flag comes from the stream.
  TKXTextPool pool;
  TKXIdentifiers source(true);
  FillSample(source, pool);
  std::string bytes = Saved(source);

  TKXIdentifiers loaded;
  loaded.Add("stale");
  ASSERT_EQ(LoadError(loaded, bytes), "");
  EXPECT_TRUE(loaded.AllowDuplicates);
  ASSERT_EQ(loaded.Count(), source.Count());
  for (int32_t i = 0; i < source.Count(); ++i) {
    ExpectSameIdentifier(loaded.Item(i), source.Item(i));
    ExpectDefaultsOwned(loaded.Item(i));
  }
  // Texts live in the loaded table; equal names share one reference.
  const TKXIdentifier& point = *loaded.FindItem("TPoint");
  const TKXIdentifier& report = *loaded.FindItem("Report");
  EXPECT_TRUE(loaded.Strings().Owns(point.Desc.TypeName));
  // Equal type names point at one shared text after loading: Report's first parameter and TPoint's
  // type.
  EXPECT_EQ(report.ParamTypes[0].TypeName, point.Desc.TypeName);
  // Saving the loaded table must reproduce the original bytes exactly.
  EXPECT_EQ(Saved(loaded), bytes);
}

TEST(IdentifierStream, ReadsExactlyItsOwnBytesFromASharedStream) {
  TKXTextPool pool;
  TKXIdentifiers first, second(true);
  FillSample(first, pool);
  second.Add("Alone");
  // Two tables followed by unrelated text share one stream. Each load must stop at the end of its
  // own payload, as the length in its header gives it.
  std::stringstream cache;
  first.SaveToStream(cache);
  second.SaveToStream(cache);
  cache << "image follows";

  // b starts with the default flag and takes AllowDuplicates from its stream.
  TKXIdentifiers a, b;
  a.LoadFromStream(cache);
  b.LoadFromStream(cache);
  EXPECT_EQ(Names(a), Names(first));
  EXPECT_EQ(Names(b), std::vector<std::string>{"Alone"});
  EXPECT_TRUE(b.AllowDuplicates);
  std::string rest;
  std::getline(cache, rest);
  EXPECT_EQ(rest, "image follows");
}

// Bytes already in memory are decoded in place: the loader must still take
// exactly its own bytes, and a short buffer is a truncated stream.
TEST(IdentifierStream, ReadsInPlaceFromBytesInMemory) {
  TKXTextPool pool;
  TKXIdentifiers first, second(true);
  FillSample(first, pool);
  second.Add("Alone");
  const std::string one = Saved(first);
  const std::string bytes = one + Saved(second) + "image follows";

  ViewStream view(bytes);
  TKXIdentifiers a, b;
  a.LoadFromStream(view);
  b.LoadFromStream(view);
  ASSERT_EQ(a.Count(), first.Count());
  for (int32_t i = 0; i < a.Count(); ++i) ExpectSameIdentifier(a.Item(i), first.Item(i));
  EXPECT_EQ(Names(b), std::vector<std::string>{"Alone"});
  std::string rest;
  std::getline(view, rest);
  EXPECT_EQ(rest, "image follows");

  TKXIdentifiers target;
  target.Item(target.Add("Keep")).Line = 7;
  // Every prefix, from 0 bytes to one byte short, must be refused as truncated, and the same
  // target must come through unchanged.
  for (size_t n = 0; n < one.size(); ++n) {
    ViewStream cut(std::string_view(one).substr(0, n));
    try {
      target.LoadFromStream(cut);
      FAIL() << "loaded " << n << " bytes";
    } catch (const EKXError& e) {
      ASSERT_EQ(e.message(), "Symbol table stream is truncated") << "at " << n;
    }
  }
  ASSERT_EQ(target.Count(), 1);
  EXPECT_EQ(target.Item(0).Line, 7);
}

// The variable names its type as "TSHAPE". After loading it takes the spelling and the text
// pointer of the loaded type "TShape". A type name with no matching type in the table, such as
// "CElsewhere", keeps its own spelling.
TEST(IdentifierStream, TypeNamesTakeTheSpellingOfTheLoadedType) {
  TKXTextPool pool;
  TKXIdentifiers t;
  TKXIdentifier& type = t.Item(t.Add("TShape"));
  type.Kind = ikType;
  type.Desc = TypeDesc(btRecord, pool.Intern("TShape"));
  TKXIdentifier& var = t.Item(t.Add("s"));
  var.Kind = ikGlobalVar;
  var.Desc = TypeDesc(btRecord, pool.Intern("TSHAPE"));
  TKXIdentifier& other = t.Item(t.Add("o"));
  other.Kind = ikGlobalVar;
  other.Desc = TypeDesc(btObject, pool.Intern("CElsewhere"));

  TKXIdentifiers loaded;
  ASSERT_EQ(LoadError(loaded, Saved(t)), "");
  EXPECT_EQ(TextOf(loaded.FindItem("s")->Desc.TypeName), "TShape");
  EXPECT_EQ(loaded.FindItem("s")->Desc.TypeName, loaded.FindItem("TShape")->Desc.TypeName);
  EXPECT_EQ(TextOf(loaded.FindItem("o")->Desc.TypeName), "CElsewhere");
}

// Cutting the stream at any length short of the full size gives the truncation message. Reusing
// one target throughout shows that a failed load never changes it.
TEST(IdentifierStream, EveryTruncationFailsCleanlyAndKeepsTheTable) {
  TKXTextPool pool;
  TKXIdentifiers source;
  FillSample(source, pool);
  std::string bytes = Saved(source);

  TKXIdentifiers target;
  target.Item(target.Add("Keep")).Line = 7;
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::string error = LoadError(target, bytes.substr(0, n));
    ASSERT_EQ(error, "Symbol table stream is truncated") << "at " << n;
  }
  ASSERT_EQ(target.Count(), 1);
  EXPECT_EQ(target.Item(0).Line, 7);
}

TEST(IdentifierStream, CorruptStreamsRaiseClearErrors) {
  TKXTextPool pool;
  TKXIdentifiers source;
  FillSample(source, pool);
  const std::string good = Saved(source);
  // Offsets in the stream: magic 0, version 4, payload length 8, then the
  // payload: duplicates flag 12, count 13, first identifier 17 (its name
  // length, then "CList.SetCount", then its kind).
  auto patched = [&](size_t at, std::string_view bytes) {
    std::string s = good;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  auto u32 = [](uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  };
  // The payload length counts every byte after the 12-byte header.
  const uint32_t payload = uint32_t(good.size() - 12);
  ASSERT_EQ(good.substr(8, 4), u32(payload));
  // "CList.SetCount" sorts before the other sample names, so it is the first identifier: its
  // length is at 17, its 14 characters at 21..34, and its kind at 35.
  ASSERT_EQ(good.substr(21, 14), "CList.SetCount");
  const size_t kind = 35;
  struct Case {
    std::string bytes;
    std::string error;
  };
  // A length of 0xFFFFFFFF is refused as too large. 1 << 30 passes that check and then runs out of
  // bytes. A length one byte short truncates, and one three bytes long leaves "xyz" unread. The
  // count and text limits themselves are accepted and then truncate, while larger values are
  // refused. Changing "CLis" to "Zrid" moves the first name after the second, so the loader checks
  // the order and does not re-sort.
  const Case cases[] = {
      {"", "Symbol table stream is truncated"},
      {patched(0, "KXIX"), "Corrupt symbol table stream: not a symbol table"},
      {patched(4, u32(2)), "Corrupt symbol table stream: unknown version"},
      {patched(8, u32(0xFFFFFFFF)), "Corrupt symbol table stream: payload too large"},
      {patched(8, u32(1u << 30)), "Symbol table stream is truncated"},
      {patched(8, u32(payload - 1)), "Symbol table stream is truncated"},
      {patched(8, u32(payload + 3)) + "xyz", "Corrupt symbol table stream: bytes after the last identifier"},
      {patched(12, "\x02"), "Corrupt symbol table stream: bad flag"},
      {patched(13, u32(0xFFFFFFFF)), "Corrupt symbol table stream: too many identifiers"},
      {patched(13, u32(kMaxStreamIdentifiers)), "Symbol table stream is truncated"},
      {patched(17, u32(0xFFFFFFF0)), "Corrupt symbol table stream: text too long"},
      {patched(17, u32(kMaxStreamText)), "Symbol table stream is truncated"},
      {patched(17, u32(0)), "Corrupt symbol table stream: empty name"},
      {patched(kind, "\x03"), "Corrupt symbol table stream: bad identifier kind"},
      {patched(kind, "\x10"), "Corrupt symbol table stream: bad identifier kind"},
      {patched(kind + 4, "\x08"), "Corrupt symbol table stream: bad method flags"},
      {patched(kind + 5, u32(0x7FFFFFFF)), "Corrupt symbol table stream: too many parameters"},
      {patched(kind + 5, u32(1)), "Corrupt symbol table stream: parameter names and types differ"},
      {patched(21, "Zrid"), "Corrupt symbol table stream: names out of order"},
  };
  // Each failed load leaves a fresh table empty.
  for (const Case& c : cases) {
    TKXIdentifiers t;
    EXPECT_EQ(LoadError(t, c.bytes), c.error);
    EXPECT_EQ(t.Count(), 0);
  }
  // The unpatched bytes still load, so each error above comes from its own patch.
  TKXIdentifiers t;
  EXPECT_EQ(LoadError(t, good), "");
}

TEST(IdentifierStream, CorruptDescriptorsAreRefused) {
  // One identifier whose descriptor is patched field by field.
  TKXIdentifiers source;
  // A single string global keeps the descriptor at a fixed, known offset.
  TKXIdentifier& v = source.Item(source.Add("v"));
  v.Kind = ikGlobalVar;
  v.Desc = TypeDesc(btString);
  const std::string good = Saved(source);
  // Header 12, flag and count 5, name 4 + 1, kind..flags 5, four empty
  // counts and a flag 17, fixup count 4: the descriptor starts at 48.
  const size_t desc = 48;
  auto patched = [&](size_t at, char byte) {
    std::string s = good;
    s[at] = byte;
    return s;
  };
  struct Case {
    size_t at;
    char byte;
    std::string error;
  };
  // Each case changes one byte of the descriptor: access, dimension count, a flag, the open-array
  // flag, the base type, the Boolean value, and the default-text byte, where 2 and 7 give
  // different errors.
  const Case cases[] = {
      {desc, 4, "bad access"},
      {desc + 1, 9, "too many dimensions"},
      {desc + 2, 2, "bad flag"},
      {desc + 3, 1, "bad open array"},
      {desc + 4, 15, "bad base type"},
      {desc + 5, 2, "bad Boolean value"},
      {desc + 6, 2, "bad default text"},
      {desc + 6, 7, "bad text tag"},
  };
  for (const Case& c : cases) {
    TKXIdentifiers t;
    EXPECT_EQ(LoadError(t, patched(c.at, c.byte)), "Corrupt symbol table stream: " + c.error) << c.at;
  }
  TKXIdentifiers t;
  // The unpatched bytes load and keep the string base type.
  ASSERT_EQ(LoadError(t, good), "");
  EXPECT_EQ(t.Item(0).Desc.BaseType, btString);
}

TEST(IdentifierStream, RandomDamageNeverCrashes) {
  TKXTextPool pool;
  TKXIdentifiers source;
  FillSample(source, pool);
  const std::string good = Saved(source);
  uint32_t seed = 12345;
  // A fixed linear congruential series, so every run damages the same bytes; the low 8 bits are
  // dropped.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  int loaded = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string s = good;
    // Each round overwrites one to four random bytes.
    for (int k = 1 + int(next() % 4); k > 0; --k) s[next() % s.size()] = char(next());
    TKXIdentifiers t;
    std::string error = LoadError(t, s);
    // A damaged stream that still loads must give a table where every name is found and every
    // declaration text can be built.
    if (error.empty()) {
      ++loaded;
      // Whatever loaded is a usable table: sorted and searchable.
      for (int32_t i = 0; i < t.Count(); ++i) {
        int32_t index;
        EXPECT_TRUE(t.Find(t.Item(i).Name, index));
        (void)DeclarationText(t.Item(i));
      }
    }
  }
  EXPECT_GT(loaded, 0);  // damage inside values and lines still loads
}

// --- Scopes ------------------------------------------------------------------

TEST(Scopes, PredeclaredNames) {
  // The two numbers appear as __CompilerVersion__ and __VMVersion__ in hundredths: 107 gives 1.07
  // and 100 gives 1.00.
  TKXScopes s;
  s.Reset(107, 100);
  struct Case {
    const char* name;
    uint8_t kind, base;
  };
  const Case cases[] = {
      {"@Break", ikLabel, btVoid},       {"@Continue", ikLabel, btVoid},  {"@EndCase", ikLabel, btVoid},
      {"@Case", ikLabel, btVoid},        {"Integer", ikType, btInteger},  {"Word", ikType, btWord},
      {"Byte", ikType, btByte},          {"Real", ikType, btReal},        {"string", ikType, btString},
      {"Char", ikType, btChar},          {"Boolean", ikType, btBoolean},  {"Pointer", ikType, btPointer},
      {"Empty", ikConstant, btVoid},     {"__CompilerVersion__", ikConstant, btReal},
      {"__VMVersion__", ikConstant, btReal},
  };
  for (const Case& c : cases) {
    const TKXIdentifier* id = s.Lookup(c.name);
    ASSERT_NE(id, nullptr) << c.name;
    EXPECT_EQ(id->Kind, c.kind) << c.name;
    EXPECT_EQ(id->Desc.BaseType, c.base) << c.name;
    // Every predeclared name is marked used from the start.
    EXPECT_TRUE(id->Used) << c.name;
  }
  // Globals hold exactly the 15 names in the table and nothing else.
  EXPECT_EQ(s.Globals->Count(), int32_t(std::size(cases)));
  EXPECT_EQ(s.Lookup("integer")->Desc.TypeName, nullptr);  // base types stay unnamed
  EXPECT_EQ(s.Lookup("__CompilerVersion__")->Desc.Value.Real, 1.07);
  EXPECT_EQ(s.Lookup("__VMVersion__")->Desc.Value.Real, 1.00);
  EXPECT_EQ(s.Lookup("Empty")->Desc.Value.Int, 0);
  // None of these names is predeclared.
  for (const char* name : {"Variant", "TDateTime", "CObject", "VarCast", "__ProgramName__"})
    EXPECT_EQ(s.Lookup(name), nullptr) << name;
}

TEST(Scopes, DeclarationTargetsAndLookupOrder) {
  TKXScopes s;
  s.Reset(100, 100);
  // `integer`, `INTEGER` and `Integer` are one name.
  try {
    s.Declare("integer", ikGlobalVar, 0, TypeDesc(btInteger));
    FAIL() << "declared twice";
  } catch (const EKXCompilerError& e) {
    EXPECT_STREQ(e.what(), "Identifier 'integer' is already used");
  }
  // An empty name fails with "Expected identifier".
  EXPECT_THROW(s.Declare("", ikGlobalVar, 0, TypeDesc(btInteger)), EKXCompilerError);
  try {
    s.Declare("", ikGlobalVar, 0, TypeDesc(btInteger));
  } catch (const EKXCompilerError& e) {
    EXPECT_STREQ(e.what(), "Expected identifier");
  }
  int32_t before = s.Globals->Count();
  EXPECT_EQ(before, 15);  // failed declarations left nothing behind

  // The arguments are name, kind, address, descriptor, line and column. Outside a procedure and
  // before the implementation marker, declarations go to Globals.
  TKXIdentifier& global = s.Declare("Count", ikGlobalVar, 8, TypeDesc(btInteger), 3, 5);
  EXPECT_EQ(&s.Target(), s.Globals.get());
  EXPECT_EQ(global.Line, 3);
  EXPECT_EQ(global.Column, 5);
  EXPECT_EQ(global.Address, 8);
  EXPECT_FALSE(global.Used);
  EXPECT_TRUE(global.Owner.empty());
  EXPECT_EQ(s.Globals->Count(), before + 1);

  // A local hides the global inside the procedure, and only there.
  s.InProc = true;
  s.ProcName = "Work";
  TKXIdentifier& local = s.Declare("count", ikLocalVar, 4, TypeDesc(btReal));
  EXPECT_EQ(local.Owner, "Work");
  EXPECT_EQ(s.Lookup("COUNT"), &local);
  EXPECT_THROW(s.Declare("Count", ikLocalVar, 8, TypeDesc(btReal)), EKXCompilerError);
  // Clearing the locals and leaving the procedure lets the global answer again.
  s.Locals.Clear();
  s.InProc = false;
  EXPECT_EQ(s.Lookup("count"), &global);

  // After the implementation marker declarations are private; globals are
  // searched first.
  s.ImplementationPassed = true;
  TKXIdentifier& hidden = s.Declare("Helper", ikProcedure, 0, TypeDesc(btVoid));
  EXPECT_EQ(s.ModulePrivate.Count(), 1);
  EXPECT_EQ(s.Lookup("helper"), &hidden);
  // A private "Count" is accepted even though a global of that name exists, but Lookup still
  // returns the global.
  TKXIdentifier& shadowed = s.Declare("Count", ikGlobalVar, 0, TypeDesc(btWord));
  EXPECT_EQ(s.Lookup("Count"), &global);
  EXPECT_NE(&shadowed, &global);

  try {
    // With true, Lookup throws on a miss; without it, it returns nullptr.
    s.Lookup("Nowhere", true);
    FAIL() << "found";
  } catch (const EKXCompilerError& e) {
    EXPECT_STREQ(e.what(), "Unknown identifier 'Nowhere'");
  }
  EXPECT_EQ(s.Lookup("Nowhere"), nullptr);
}

TEST(Scopes, ModulesShareGlobalsButNotPrivateNames) {
  TKXScopes main;
  main.Reset(100, 100);
  // Module scopes share the main scope's Globals and Texts, but each one keeps its own private
  // names.
  auto unitA = TKXScopes::ForModule(main);
  auto unitB = TKXScopes::ForModule(main);
  EXPECT_EQ(unitA->Globals, main.Globals);
  EXPECT_EQ(unitA->Texts, main.Texts);

  TKXIdentifier& shared = unitA->Declare("Shared", ikGlobalVar, 0, TypeDesc(btInteger));
  EXPECT_TRUE(shared.Used);  // names of modules never warn
  unitA->ImplementationPassed = true;
  unitB->ImplementationPassed = true;
  unitA->Declare("Secret", ikGlobalVar, 0, TypeDesc(btInteger));
  // Private names of different modules never collide, and the main scope sees neither of them.
  EXPECT_NO_THROW(unitB->Declare("SECRET", ikGlobalVar, 4, TypeDesc(btReal)));
  EXPECT_EQ(unitA->Lookup("secret")->Desc.BaseType, btInteger);
  EXPECT_EQ(unitB->Lookup("secret")->Desc.BaseType, btReal);
  EXPECT_EQ(main.Lookup("Secret"), nullptr);
  EXPECT_EQ(main.Lookup("shared"), &shared);
}

TEST(Scopes, TypesAndProceduralTypesAreNamedAfterThemselves) {
  TKXScopes s;
  s.Reset(100, 100);
  // A type declared without a name is named after itself, and the text is kept in the scope's
  // store, so Intern gives back the same pointer.
  TKXIdentifier& rec = s.Declare("TPoint", ikType, 0, TypeDesc(btRecord));
  EXPECT_EQ(TextOf(rec.Desc.TypeName), "TPoint");
  TKXIdentifier& alias = s.Declare("TStamp", ikType, 0, TypeDesc(btReal, s.Intern("TDateTime")));
  EXPECT_EQ(TextOf(alias.Desc.TypeName), "TDateTime");  // already named: kept
  // A procedural type is always renamed after itself, even if its descriptor already has a name.
  TKXIdentifier& proc = s.Declare("TNotify", ikProcType, 0, TypeDesc(btVoid, s.Intern("Other")));
  EXPECT_EQ(TextOf(proc.Desc.TypeName), "TNotify");
  TKXIdentifier& var = s.Declare("p", ikGlobalVar, 0, TypeDesc(btInteger));
  EXPECT_EQ(var.Desc.TypeName, nullptr);
  // The same text gives the same reference.
  EXPECT_EQ(s.Intern("TPoint"), rec.Desc.TypeName);

  // DeclareConst marks the descriptor acConstant. A Boolean given as -1 is stored as BoolValue 1.
  TKXIdentifier& c = s.DeclareConst("Limit", ikConstant, 0, btInteger, IntValue(10), true);
  EXPECT_EQ(c.Desc.Access, acConstant);
  EXPECT_EQ(c.Desc.Value.Int, 10);
  TKXIdentifier& b = s.DeclareConst("Yes", ikConstant, 0, btBoolean, IntValue(-1), true);
  EXPECT_EQ(b.Desc.BoolValue, 1);
  TKXIdentifier& name =
      s.DeclareConst("__ProgramName__", ikConstant, 0, btString, TextValue(s.Intern("Demo")), true);
  // ValueText puts a string value in quotes.
  EXPECT_EQ(ValueText(name.Desc), "'Demo'");
}

// Publish adds nothing unless Publishing is set. A module's Publish adds to the main scope's
// symbol list, which is why the count reaches 3.
TEST(Scopes, PublishCopiesOnlyWhilePublishing) {
  TKXScopes s;
  s.Reset(100, 100);
  TKXIdentifier& v = s.Declare("v", ikGlobalVar, 0, TypeDesc(btInteger));
  s.Publish(v);
  EXPECT_EQ(s.Symbols->Count(), 0);
  s.Publishing = true;
  s.Publish(v);
  s.Publish(v);
  EXPECT_EQ(s.Symbols->Count(), 2);  // the symbol list keeps twins
  auto unit = TKXScopes::ForModule(s);
  unit->Publishing = true;
  unit->Publish(v);
  EXPECT_EQ(s.Symbols->Count(), 3);
}

// --- Declaration texts -------------------------------------------------------

TEST(DeclarationTexts, ByKind) {
  TKXTextPool pool;
  TText point = pool.Intern("TPoint");
  // Builds a bare identifier with only a name, a kind and a descriptor.
  auto make = [](const char* name, uint8_t kind, TValueDesc desc) {
    TKXIdentifier id;
    id.Name = name;
    id.Kind = kind;
    id.Desc = desc;
    return id;
  };
  std::vector<std::pair<TKXIdentifier, std::string>> cases;

  cases.push_back({make("Extra", ikModule, TypeDesc(btVoid)), "unit Extra"});
  cases.push_back({make("TStamp", ikType, TypeDesc(btReal, pool.Intern("TStamp"))), "type TStamp = Real"});
  TKXIdentifier grid = make("TGrid", ikType, TypeDesc(btReal, pool.Intern("TGrid")));
  const TRange ranges[] = {{1, 2}, {1, 3}};
  AddArrayRanges(grid.Desc, ranges);
  // Each range is printed as low..high, and the ranges are separated by ", ".
  cases.push_back({grid, "type TGrid = array[1..2, 1..3] of Real"});
  TKXIdentifier cls = make("CStrings", ikType, TypeDesc(btObject, pool.Intern("CStrings")));
  cls.Owner = "CObject";
  // Owner is printed as the parent in parentheses; without one the text ends at "object".
  cases.push_back({cls, "type CStrings = object(CObject)"});
  cases.push_back({make("CObject", ikType, TypeDesc(btObject, pool.Intern("CObject"))), "type CObject = object"});
  TKXIdentifier rec = make("TPoint", ikType, TypeDesc(btRecord, point));
  AddParam(rec, "X", Param(btInteger, acVariable));
  AddParam(rec, "Y", Param(btInteger, acVariable));
  AddParam(rec, "Name", Param(btChar, acVariable));
  AddParam(rec, "Next", Param(btRecord, acVariable, pool.Intern("TLink")));
  // Neighbouring fields of the same type are merged ("X, Y: Integer"), and a named type is printed
  // by its name.
  cases.push_back({rec, "type TPoint = record X, Y: Integer; Name: Char; Next: TLink; end"});
  TKXIdentifier un = make("TCell", ikType, TypeDesc(btUnion, pool.Intern("TCell")));
  AddParam(un, "I", Param(btInteger, acVariable));
  cases.push_back({un, "type TCell = union I: Integer; end"});

  TKXIdentifier notify = make("TNotify", ikProcType, TypeDesc(btVoid, pool.Intern("TNotify")));
  AddParam(notify, "Sender", Param(btObject, pmValue, pool.Intern("CObject")));
  cases.push_back({notify, "type TNotify = procedure (Sender: CObject)"});
  TKXIdentifier compare = make("TCompare", ikProcType, TypeDesc(btInteger, pool.Intern("TCompare")));
  AddParam(compare, "A", Param(btInteger, pmConst));
  AddParam(compare, "B", Param(btInteger, pmConst));
  // Parameters merge only when both the mode and the type match, as A and B do here.
  cases.push_back({compare, "type TCompare = function (const A, B: Integer): Integer"});

  TKXIdentifier pos = make("Pos", ikExternal, TypeDesc(btInteger));
  AddParam(pos, "Sub", Param(btString, pmConst));
  AddParam(pos, "S", Param(btString, pmValue));
  AddParam(pos, "From", Param(btInteger, pmValue));
  AddParam(pos, "Step", Param(btInteger, pmValue));
  AddParam(pos, "Fill", Param(btChar, pmValue));
  AddParam(pos, "Text", Param(btString, pmValue));
  // The four defaults belong to the last four parameters. A Char 0 is printed as #0 and a string
  // default is quoted.
  pos.ParamDefaults = {IntConst(1), IntConst(1), IntConst(0, btChar), TextConst(pos.KeepDefaultText("x"))};
  cases.push_back({pos,
                   "function Pos(const Sub: string; S: string; From: Integer = 1; Step: Integer = 1; "
                   "Fill: Char = #0; Text: string = 'x'): Integer"});

  TKXIdentifier swap = make("Swap", ikProcedure, TypeDesc(btVoid));
  AddParam(swap, "A", Param(btReal, pmVar));
  AddParam(swap, "B", Param(btReal, pmVar));
  AddParam(swap, "C", Param(btReal, pmValue));
  // C is not merged with A and B because its mode differs.
  cases.push_back({swap, "procedure Swap(var A, B: Real; C: Real)"});
  // A forward declaration with no parameters still prints empty parentheses.
  cases.push_back({make("Later", ikForward, TypeDesc(btVoid)), "procedure Later()"});

  TKXIdentifier sum = make("Sum", ikExternal, TypeDesc(btReal));
  AddParam(sum, "Values", OpenArrayOf(Param(btReal, pmConst)));
  AddParam(sum, "Data", Param(btRecord, pmValue, pool.Intern("TArray")));
  sum.ParamDefaults = {TypeDesc(btVoid), TypeDesc(btVoid)};
  // A void default is printed as [], for an open array or a record alike.
  cases.push_back({sum, "function Sum(const Values: array of Real = []; Data: TArray = []): Real"});

  TKXIdentifier create = make("CList.Create", ikExternalMethod, TypeDesc(btObject, pool.Intern("CList")));
  create.MethodFlags = mfConstructor;
  // Methods print only the part after the dot. A constructor shows its result type, while a
  // destructor shows neither parentheses nor a type.
  cases.push_back({create, "constructor Create(): CList"});
  TKXIdentifier destroy = make("CList.Destroy", ikExternalMethod, TypeDesc(btObject, pool.Intern("CList")));
  destroy.MethodFlags = mfDestructor;
  cases.push_back({destroy, "destructor Destroy"});
  TKXIdentifier prop = make("CList.Items", ikExternalMethod, Param(btString, acVariable));
  AddParam(prop, "Index", Param(btInteger, pmValue));
  // Without method flags, an external method is printed as a property, with its own type.
  cases.push_back({prop, "property Items(Index: Integer): string"});
  TKXIdentifier method = make("CList.IndexOf", ikExternalMethod, TypeDesc(btInteger));
  method.MethodFlags = mfMethod;
  AddParam(method, "S", Param(btString, pmConst));
  cases.push_back({method, "function IndexOf(const S: string): Integer"});

  TKXIdentifier table = make("Table", ikGlobalVar, TypeDesc(btInteger));
  const TRange one[] = {{0, 9}};
  AddArrayRanges(table.Desc, one);
  cases.push_back({table, "Table: array[0..9] of Integer"});
  // A read-only global is printed with "const".
  cases.push_back({make("Limits", ikGlobalVar, Param(btInteger, acReadOnly)), "const Limits: Integer"});
  cases.push_back({make("S", ikArgument, Param(btString, pmConst)), "const S: string"});
  // A reference argument is printed without "var", even though its mode is pmVar.
  cases.push_back({make("P", ikRefArgument, Param(btRecord, pmVar, point)), "P: TPoint"});
  cases.push_back({make("Name", ikLocalString, Param(btString, acVariable)), "Name: string"});
  cases.push_back({make("Max", ikConstant, IntConst(100)), "const Max = 100"});
  cases.push_back({make("Ratio", ikConstant, RealConst(0.5)), "const Ratio = 0.5"});
  cases.push_back({make("Done", ikLabel, TypeDesc(btVoid)), "label Done"});

  for (auto& [id, text] : cases) EXPECT_EQ(DeclarationText(id), text);
}
