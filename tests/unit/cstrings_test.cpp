// String lists: the published methods through the native harness, and the
// C++ interface that other classes use.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "classes/classes.h"
#include "classes/cstrings.h"
#include "file_size_limit.h"
#include "native_harness.h"
#include "temp_dir.h"

using namespace kx;
using namespace kx::classes;
using kx::test::CallOutcome;
using kx::test::MachineVar;
using kx::test::NativeHarness;
using kx::test::StringVar;
using kx::test::TempDir;

namespace {

// Copies the items out as a vector so that a whole list can be compared in one EXPECT_EQ.
std::vector<std::string> itemsOf(const Strings& list) { return list.items(); }

// A CStrings made through __Create, with its methods called as compiled code does.
class CStringsTest : public ::testing::Test {
 protected:
  // Registers the classes once for the whole suite, before the first findClass lookup in method()
  // needs them.
  static void SetUpTestSuite() { registerClasses(); }
  // Each test starts with a fresh empty list whose handle is the default target of every helper
  // below.
  void SetUp() override { handle_ = create(); }
  // Frees every object made during the test, including second lists from create() and wrappers, so
  // the next test starts with no objects left over.
  void TearDown() override { FreeAllObjects(); }

  // Looks up a method's entry point by name. A zero entry point means the name is not published,
  // and the EXPECT reports which name it was.
  uint32_t method(const char* name) {
    uint32_t ep = findClass("CStrings")->findMethod(name);
    EXPECT_NE(ep, 0u) << name;
    return ep;
  }
  // Calls __Create the way compiled code does. It takes one cell, and 0 is pushed for it. The
  // returned cell is the new object's handle.
  uint32_t create() {
    h_.push(0);
    CallOutcome r = h_.call(method("__Create"));
    EXPECT_EQ(r.kind, CallKind::Func);
    return uint32_t(r.cell);
  }
  // A handle of 0 selects the fixture's own list. Any other handle must name a live CStrings,
  // because objectAs resolves it without further checks.
  CStrings& self(uint32_t handle = 0) { return *objectAs<CStrings>(handle ? handle : handle_); }
  Strings& list() { return self().list(); }

  // Calls a method with string and integer arguments in this order: texts, then ints.
  CallOutcome call(const char* name, std::initializer_list<std::string> texts = {},
                   std::initializer_list<int32_t> ints = {}, uint32_t on = 0) {
    // Only the addresses of the string variables are pushed, so the variables are kept in `keep`
    // until the call has returned.
    std::vector<std::unique_ptr<StringVar>> keep;
    for (const auto& t : texts) {
      keep.push_back(std::make_unique<StringVar>(t));
      h_.pushAddr(keep.back()->ref());
    }
    for (int32_t i : ints) h_.push(i);
    // The object is pushed last, after all arguments, as every published method expects.
    h_.push(int32_t(on ? on : handle_));
    return h_.call(method(name));
  }
  // Methods whose Index comes before a string: Insert, SetStrings.
  CallOutcome callIS(const char* name, int32_t index, const std::string& s) {
    StringVar value(s);
    h_.push(index).pushAddr(value.ref()).push(int32_t(handle_));
    return h_.call(method(name));
  }
  // Calls a method that writes a string into a result slot and returns that string. Unlike call(),
  // it pushes the integers before the texts. This order fits GetValues (texts only), Names and
  // GetStrings (integer only), and ToString.
  std::string text(const char* name, std::initializer_list<std::string> texts = {}, std::initializer_list<int32_t> ints = {}) {
    StringVar result;
    std::vector<std::unique_ptr<StringVar>> keep;
    for (int32_t i : ints) h_.push(i);
    for (const auto& t : texts) {
      keep.push_back(std::make_unique<StringVar>(t));
      h_.pushAddr(keep.back()->ref());
    }
    // The result slot's address goes after the arguments and before the object, matching the three
    // cells of GetStrings, GetValues and ToString.
    h_.pushAddr(result.address());
    h_.push(int32_t(handle_));
    // A method that does not report CallKind::ResultSlot fails here, even if some text happens to
    // come back.
    EXPECT_EQ(h_.call(method(name)).kind, CallKind::ResultSlot);
    return std::string(result.view());
  }
  void setItems(std::vector<std::string> items) {
    list().clear();
    for (auto& s : items) list().add(s);
  }
  // Runs f and returns the message of an E it throws, or "(no error)" when nothing is thrown.
  // Exceptions of other types pass through to the test.
  template <class E>
  std::string errorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const E& e) {
      return e.what();
    }
    return "(no error)";
  }

  // One harness serves all calls in a test, including objects made with create() after SetUp.
  NativeHarness h_;
  uint32_t handle_ = 0;
};

// The cell counts include the object itself. For example, Add takes 2 cells (the text and the
// object), and GetStrings takes 3 (the index, the result slot and the object). Methods that answer
// yes or no report BFunc.
TEST_F(CStringsTest, MethodsTakeTheirCellsAndCallKinds) {
  struct Case {
    const char* name;
    int32_t cells;
    CallKind kind;
  } cases[] = {
      {"__Create", 1, CallKind::Func},       {"Add", 2, CallKind::Func},
      {"AddStrings", 2, CallKind::Proc},     {"_Assign", 2, CallKind::Proc},
      {"Count", 1, CallKind::Func},          {"Equals", 2, CallKind::BFunc},
      {"Insert", 3, CallKind::Proc},         {"GetStrings", 3, CallKind::ResultSlot},
      {"SetStrings", 3, CallKind::Proc},     {"GetSorted", 1, CallKind::BFunc},
      {"GetQuoteChar", 1, CallKind::Func},   {"SetDelimiter", 2, CallKind::Proc},
      {"GetValues", 3, CallKind::ResultSlot}, {"SetValues", 3, CallKind::Proc},
      {"Find", 3, CallKind::BFunc},          {"CustomSort", 2, CallKind::Proc},
      {"ToString", 3, CallKind::ResultSlot}, {"ClassName", 2, CallKind::ResultSlot},
  };
  // nativeEntry reads back how each method was registered, without calling it.
  for (const auto& c : cases) {
    const NativeEntry& e = nativeEntry(method(c.name));
    EXPECT_EQ(e.cells, c.cells) << c.name;
    EXPECT_EQ(e.kind, c.kind) << c.name;
  }
}

// The expected order puts "Alpha" before "alpha2" and "Bravo" before "charlie" whatever their
// case, and "écho" after "delta", so the comparison follows the locale and not plain bytes.
TEST_F(CStringsTest, SortingFollowsTheLocaleIgnoringCase) {
  for (const char* s : {"delta", "Alpha", "écho", "charlie", "Bravo", "alpha2"}) call("Add", {s});
  call("Sort");
  EXPECT_EQ(itemsOf(list()), (std::vector<std::string>{"Alpha", "alpha2", "Bravo", "charlie", "delta", "écho"}));

  // A sorted list places new items and finds them ignoring case.
  call("SetSorted", {}, {-1});
  // Boolean results come back as -1 for true and 0 for false.
  EXPECT_EQ(call("GetSorted").cell, -1);
  // With Alpha, alpha2 and Bravo ahead of it, "CAT" is inserted at its sorted place, index 3, and
  // Add returns that index.
  EXPECT_EQ(call("Add", {"CAT"}).cell, 3);
  // Starts at -5 so that the test can see Find overwrite the index.
  MachineVar<int32_t> index(-5);
  StringVar s("BRAVO");
  // Find takes the text's address, the address of an integer it writes the index into, and the
  // object.
  h_.pushAddr(s.ref()).pushAddr(index.address()).push(int32_t(handle_));
  EXPECT_EQ(h_.call(method("Find")).cell, -1);
  // The list is now Alpha, alpha2, Bravo, CAT, charlie, delta, écho, so "BRAVO" is found at 2 and
  // "DELTA" at 5.
  EXPECT_EQ(index.get(), 2);
  EXPECT_EQ(call("IndexOf", {"DELTA"}).cell, 5);
  EXPECT_EQ(call("IndexOf", {"zulu"}).cell, -1);
  // Insert and Move would break the sorted order, so both are refused while the list is sorted.
  EXPECT_EQ(errorOf<EStringListError>([&] { callIS("Insert", 0, "x"); }), "Operation not allowed on sorted list");
  EXPECT_EQ(errorOf<EStringListError>([&] { call("Move", {}, {0, 1}); }), "Operation not allowed on sorted list");
}

// Duplicates 0 drops a text that equals an existing item ignoring case, and Add returns the
// existing item's index: "B" gives 1, where "b" sits after "a". Duplicates 1 keeps both.
TEST_F(CStringsTest, DuplicatesInASortedList) {
  struct Case {
    int32_t duplicates;
    int32_t count;     // after adding "b", "a", "B"
    int32_t lastIndex; // what adding "B" returns
  } cases[] = {{0, 2, 1}, {1, 3, 1}};
  // Each round clears the list, so the count depends only on the three texts added in that round.
  for (const auto& c : cases) {
    call("Clear");
    call("SetSorted", {}, {0});
    call("SetDuplicates", {}, {c.duplicates});
    call("SetSorted", {}, {-1});
    call("Add", {"b"});
    call("Add", {"a"});
    EXPECT_EQ(call("Add", {"B"}).cell, c.lastIndex) << c.duplicates;
    EXPECT_EQ(call("Count").cell, c.count) << c.duplicates;
  }
  // Duplicates 2 makes a repeated text an error instead of being dropped, and the failed Add
  // leaves the three items in place.
  call("SetDuplicates", {}, {2});
  EXPECT_EQ(errorOf<EStringListError>([&] { call("Add", {"A"}); }), "String list does not allow duplicates");
  EXPECT_EQ(call("Count").cell, 3);
}

// Names match ignoring case. Setting "host" replaces the whole item "Host=example.org" in place,
// so the new spelling of the name is kept.
TEST_F(CStringsTest, NameValuePairsRoundTrip) {
  call("SetValues", {"Host", "example.org"});
  call("SetValues", {"Port", "8080"});
  call("SetValues", {"host", "other.org"});
  EXPECT_EQ(itemsOf(list()), (std::vector<std::string>{"host=other.org", "Port=8080"}));
  EXPECT_EQ(text("GetValues", {"HOST"}), "other.org");
  // A missing name yields an empty value, not an error.
  EXPECT_EQ(text("GetValues", {"missing"}), "");
  EXPECT_EQ(text("Names", {}, {1}), "Port");
  EXPECT_EQ(call("IndexOfName", {"port"}).cell, 1);
  call("Add", {"no pair"});
  // An item without "=" has no name, so Names gives an empty text and IndexOfName never matches
  // it.
  EXPECT_EQ(text("Names", {}, {2}), "");
  EXPECT_EQ(call("IndexOfName", {"no pair"}).cell, -1);
  // An empty value removes the pair. For a name that is not in the list (Gone), an empty value
  // adds nothing.
  call("SetValues", {"Port", ""});
  EXPECT_EQ(itemsOf(list()), (std::vector<std::string>{"host=other.org", "no pair"}));
  call("SetValues", {"Gone", ""});
  EXPECT_EQ(call("Count").cell, 2);
  EXPECT_EQ(text("GetValues", {"Key"}), "");

  // Values with separators and the comma text carry the pairs through.
  setItems({});
  // Only the first "=" splits name from value, so the value "x=y, z" keeps its own "=" along with
  // the comma and blank.
  call("SetValues", {"a", "x=y, z"});
  // "b" with an empty value is never stored, which is why the comma text holds only a and c.
  call("SetValues", {"b", ""});
  call("SetValues", {"c", "\"q\""});
  std::string comma = text("GetCommaText");
  // Items that hold a blank, comma or quote are quoted in the comma text, and inner quotes are
  // doubled.
  EXPECT_EQ(comma, R"("a=x=y, z","c=""q""")");
  call("Clear");
  call("SetCommaText", {comma});
  EXPECT_EQ(text("GetValues", {"a"}), "x=y, z");
  EXPECT_EQ(text("GetValues", {"c"}), "\"q\"");

  // A sorted list keeps its order when a value changes or is added.
  call("SetSorted", {}, {-1});
  // In a sorted list a new pair goes to its sorted place, and an existing name keeps its position
  // when its value changes.
  call("SetValues", {"b", "2"});
  call("SetValues", {"a", "1"});
  EXPECT_EQ(itemsOf(list()), (std::vector<std::string>{"a=1", "b=2", "c=\"q\""}));
}

// "\n" alone gives one empty item. A final line break adds no empty item. CR, LF and CRLF each end
// a line. A NUL ends the text, so "c" after it is lost.
TEST_F(CStringsTest, WholeText) {
  struct Case {
    std::string in;
    std::vector<std::string> items;
  } cases[] = {
      {"\n", {""}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\nc", {"a", "b", "c"}},
      {"a\n\nb", {"a", "", "b"}},
      {"", {}},
      {std::string("a\nb\0c\n", 6), {"a", "b"}},
  };
  // SetText is called directly because its only argument is the text's address, followed by the
  // object.
  for (const auto& c : cases) {
    StringVar value(c.in);
    h_.pushAddr(value.ref()).push(int32_t(handle_));
    h_.call(method("SetText"));
    EXPECT_EQ(itemsOf(list()), c.items) << c.in;
  }
  setItems({"x", "", "y"});
  // GetText ends every item with LF, including the last, so an empty middle item shows as two LFs
  // in a row.
  EXPECT_EQ(text("GetText"), "x\n\ny\n");
  // ToString takes a text argument, but the result is the same as GetText whatever that argument
  // is.
  EXPECT_EQ(text("ToString", {"ignored"}), "x\n\ny\n");
  setItems({});
  EXPECT_EQ(text("GetText"), "");
}

// The cases expect blanks outside quotes to split items like commas ("a b,c" gives three items). A
// trailing comma adds an empty item. An unclosed quote takes the rest of the text.
TEST_F(CStringsTest, DelimitedText) {
  struct Case {
    std::string in;
    std::vector<std::string> items;
    std::string out;
  } cases[] = {
      {R"(a,"b c",,d)", {"a", "b c", "", "d"}, R"(a,"b c",,d)"},
      {"a b,c", {"a", "b", "c"}, "a,b,c"},
      {"a,", {"a", ""}, "a,"},
      {R"("")", {""}, R"("")"},
      {"", {}, ""},
      {R"("say ""hi""", x)", {"say \"hi\"", "x"}, R"("say ""hi""",x)"},
      {R"("open)", {"open"}, "open"},
  };
  call("SetDelimiter", {}, {';'});
  for (const auto& c : cases) {
    call("SetCommaText", {c.in});
    EXPECT_EQ(itemsOf(list()), c.items) << c.in;
    EXPECT_EQ(text("GetCommaText"), c.out) << c.in;
  }
  EXPECT_EQ(call("GetDelimiter").cell, ',');

  // Delimiter and quote character are set again here because the loop above ended with the
  // delimiter reading back as ','.
  call("SetDelimiter", {}, {';'});
  call("SetQuoteChar", {}, {'\''});
  // With ';' and a quote character of "'", "c 'd'';e'" splits at the blank, and the doubled quote
  // inside 'd'';e' becomes one quote in the item.
  call("SetDelimitedText", {"'a;b';c 'd'';e'"});
  EXPECT_EQ(itemsOf(list()), (std::vector<std::string>{"a;b", "c", "d';e"}));
  // The written text uses ';' between items and quotes only the items that hold the delimiter or
  // the quote character.
  EXPECT_EQ(text("GetDelimitedText"), "'a;b';c;'d'';e'");
  // The comma text uses ',' and '"', so "a;b" and "d';e" need no quotes there.
  EXPECT_EQ(text("GetCommaText"), R"(a;b,c,d';e)");
  EXPECT_EQ(call("GetDelimiter").cell, ';') << "the comma text keeps the list's own settings";
  EXPECT_EQ(call("GetQuoteChar").cell, '\'');
}

// Each failing call must report the offending index and leave a, b, c as they were.
TEST_F(CStringsTest, IndexErrorsLoseNothing) {
  setItems({"a", "b", "c"});
  struct Case {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[&] { call("Delete", {}, {3}); }, "List index out of bounds (3)"},
      {[&] { call("Delete", {}, {-1}); }, "List index out of bounds (-1)"},
      {[&] { text("GetStrings", {}, {7}); }, "List index out of bounds (7)"},
      {[&] { callIS("SetStrings", 3, "x"); }, "List index out of bounds (3)"},
      {[&] { call("Exchange", {}, {5, 9}); }, "List index out of bounds (5)"},
      {[&] { call("Exchange", {}, {0, 9}); }, "List index out of bounds (9)"},
      {[&] { callIS("Insert", 4, "x"); }, "List index out of bounds (4)"},
      {[&] { call("Move", {}, {0, 3}); }, "List index out of bounds (3)"},
      {[&] { call("Move", {}, {3, 0}); }, "List index out of bounds (3)"},
      {[&] { text("Names", {}, {3}); }, "List index out of bounds (3)"},
  };
  // The list is not rebuilt between cases, so any case that changed it would also fail every later
  // comparison.
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf<EStringListError>(c.call), c.message);
    EXPECT_EQ(itemsOf(list()), (std::vector<std::string>{"a", "b", "c"})) << c.message;
  }
  // Index 3 equals the count, which Insert accepts as appending, while 4 was refused above. Then z
  // moves from 3 to 0, and exchanging 1 and 3 swaps a and c, giving z, c, b, a.
  callIS("Insert", 3, "z");
  call("Move", {}, {3, 0});
  call("Exchange", {}, {1, 3});
  EXPECT_EQ(itemsOf(list()), (std::vector<std::string>{"z", "c", "b", "a"}));
}

// The table is consistent with growth of 4 while capacity is at most 8, then 16 while at most 64,
// then a quarter. For example, 60 + 16 = 76, and 76 + 76 / 4 = 95.
TEST_F(CStringsTest, CapacityGrowsByTheListRule) {
  struct Step {
    int32_t items;
    int32_t capacity;
  } steps[] = {{1, 4}, {5, 8}, {9, 12}, {13, 28}, {29, 44}, {61, 76}, {77, 95}};
  // `added` carries over between steps, so each step only adds the items beyond the previous step.
  int32_t added = 0;
  for (const auto& s : steps) {
    while (added < s.items) call("Add", {std::to_string(added++)});
    EXPECT_EQ(call("GetCapacity").cell, s.capacity) << s.items;
  }
  // Capacity can be raised directly. Setting it below the 77 items held throws.
  call("SetCapacity", {}, {200});
  EXPECT_EQ(call("GetCapacity").cell, 200);
  EXPECT_THROW(call("SetCapacity", {}, {10}), EStringListError);
  call("Clear");
  // Clear releases the storage, so the capacity drops back to 0.
  EXPECT_EQ(call("GetCapacity").cell, 0);
}

// In the direct calls below, the object on which the method runs is pushed last, and the argument
// list is pushed before it.
TEST_F(CStringsTest, AssignEqualsAndAddStrings) {
  setItems({"a", "B"});
  list().delimiter = ';';
  uint32_t other = create();
  // Runs _Assign on `other` with the fixture's list as source: `other` gets the items and also the
  // delimiter.
  h_.push(int32_t(handle_)).push(int32_t(other));
  h_.call(method("_Assign"));
  EXPECT_EQ(itemsOf(self(other).list()), (std::vector<std::string>{"a", "B"}));
  EXPECT_EQ(self(other).list().delimiter, ';');
  h_.push(int32_t(other)).push(int32_t(handle_));
  // Equals is true here: same items in the same order.
  EXPECT_EQ(h_.call(method("Equals")).cell, -1);
  self(other).list().put(1, "b");
  h_.push(int32_t(other)).push(int32_t(handle_));
  // "b" against "B" makes the lists unequal, so Equals compares case exactly, unlike sorting and
  // name lookup.
  EXPECT_EQ(h_.call(method("Equals")).cell, 0) << "Equals compares bytes";
  h_.push(int32_t(handle_)).push(int32_t(handle_));
  // Adding a list to itself copies its two items once, giving four, not an endless loop.
  h_.call(method("AddStrings"));
  EXPECT_EQ(itemsOf(list()), (std::vector<std::string>{"a", "B", "a", "B"}));
  // Handle 0 as the source makes AddStrings raise an access violation instead of treating it as an
  // empty list.
  h_.push(0).push(int32_t(handle_));
  EXPECT_THROW(h_.call(method("AddStrings")), EAccessViolation);
}

TEST_F(CStringsTest, FilesHoldTheText) {
  TempDir dir;
  // The file name holds blanks and non-ASCII letters, so the path must reach the file system
  // unchanged.
  const std::string file = dir / "Liste ä ö.txt";
  setItems({"eins", "zwei drei", "vier=4"});
  call("SaveToFile", {file});
  // Every item, the last included, is followed by LF.
  EXPECT_EQ(TempDir::read(file), "eins\nzwei drei\nvier=4\n");
  call("Clear");
  // Mixed line ends and a missing final line break are accepted on load.
  TempDir::write(file, "x\ny\r\nz");
  call("LoadFromFile", {file});
  EXPECT_EQ(itemsOf(list()), (std::vector<std::string>{"x", "y", "z"}));
  // The messages quote the path and add the system's error text.
  EXPECT_EQ(errorOf<EFOpenError>([&] { call("LoadFromFile", {dir / "missing"}); }),
            "Cannot open file \"" + dir / "missing" + "\". No such file or directory");
  EXPECT_EQ(errorOf<EFCreateError>([&] { call("SaveToFile", {dir / "no/dir"}); }),
            "Cannot create file \"" + dir / "no/dir" + "\". No such file or directory");
  // A device without an end is read only up to a limit.
  EXPECT_EQ(errorOf<EInOutError>([&] { call("LoadFromFile", {"/dev/zero"}); }), "File too large");
  // The failed load from the endless device leaves the previous items intact.
  EXPECT_EQ(itemsOf(list()), (std::vector<std::string>{"x", "y", "z"}));
}

// Saving replaces the file only once the new text is all written: a write
// that fails part-way leaves the old file as it was (and no temporary file).
// A file saved over keeps its permissions, and through a symbolic link the
// file it names is replaced, not the link.
TEST_F(CStringsTest, SavingOverAFileKeepsItUntilTheNewTextIsWritten) {
  TempDir dir;
  const std::string file = dir / "list.txt";
  TempDir::write(file, "old\n");
  // 64 KiB of text cannot be written under a 4096-byte file size limit, so the save fails
  // part-way.
  setItems({std::string(64 * 1024, 'x')});
  // The lambda returns true only when SaveToFile throws EInOutError. The check below expects
  // status 0 in that case, as its message says.
  int status = kx::test::withFileSizeLimit(4096, [&] {
    try {
      call("SaveToFile", {file});
    } catch (const EInOutError&) {
      return true;
    }
    return false;
  });
  EXPECT_EQ(status, 0) << "the failed write is reported as an EInOutError";
  EXPECT_EQ(TempDir::read(file), "old\n");
  // Exactly one entry is left in the directory, so no partly written temporary file remains beside
  // list.txt.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  // A relative link named "link" pointing to list.txt in the same directory.
  ASSERT_EQ(::symlink("list.txt", (dir / "link").c_str()), 0);
  setItems({"new"});
  call("SaveToFile", {dir / "link"});
  struct stat st;
  ASSERT_EQ(::lstat((dir / "link").c_str(), &st), 0);
  // lstat shows that "link" is still a symbolic link after the save.
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // stat follows the link: the target keeps mode 0640 and holds the new text.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(TempDir::read(file), "new\n");
}

// Uses StringList directly, without the harness, to check customSort's contract.
TEST(StringListTest, CustomSortChecksWhatTheComparisonDoes) {
  StringList list;
  for (const char* s : {"b", "c", "a", "d"}) list.add(s);
  // The comparison gets indices, not texts, and negating Strings::compare sorts in descending
  // order.
  list.customSort([&](int32_t i, int32_t j) { return -Strings::compare(list.at(i), list.at(j)); });
  EXPECT_EQ(list.items(), (std::vector<std::string>{"d", "c", "b", "a"}));
  // A comparison that always answers "less" runs off the end: an index error, not a crash.
  EXPECT_THROW(list.customSort([](int32_t, int32_t) { return -1; }), EStringListError);
  // The throwing sort still leaves all four items in the list.
  EXPECT_EQ(list.count(), 4);
  list.setSorted(true);
  bool called = false;
  // Once the list is sorted, customSort returns without calling the comparison at all.
  list.customSort([&](int32_t, int32_t) { called = true; return 0; });
  EXPECT_FALSE(called) << "a sorted list is not sorted again";
}

// A list kind without order of its own, as a control's lines are.
class VectorStrings : public Strings {
 public:
  // Holds the lines in plain insertion order, and nothing in this class sorts them.
  std::vector<std::string> v;
  int32_t count() const override { return int32_t(v.size()); }
  std::string get(int32_t i) const override {
    // Every accessor checks its index and calls indexError for anything out of range, as the lists
    // in the tests above report such indices.
    if (i < 0 || i >= count()) indexError(i);
    return v[size_t(i)];
  }
  void put(int32_t i, std::string_view s) override {
    if (i < 0 || i >= count()) indexError(i);
    v[size_t(i)] = s;
  }
  void insert(int32_t i, std::string_view s) override {
    // Unlike get, put and remove, insert accepts i equal to count, which appends.
    if (i < 0 || i > count()) indexError(i);
    v.insert(v.begin() + i, std::string(s));
  }
  void remove(int32_t i) override {
    if (i < 0 || i >= count()) indexError(i);
    v.erase(v.begin() + i);
  }
  void clear() override { v.clear(); }
};

// Wraps lines that the test owns, to show which list settings a wrapper keeps or ignores.
TEST_F(CStringsTest, AWrapperLeavesSortingAlone) {
  VectorStrings lines;
  auto* wrapper = new CStrings(lines);
  uint32_t w = wrapper->handle();
  // The last argument of call() directs each call at the wrapper instead of the fixture's list.
  call("SetText", {"b\na"}, {}, w);
  call("SetSorted", {}, {-1}, w);
  // SetSorted and Sort leave "b", "a" in place, and GetSorted still reads 0.
  call("Sort", {}, {}, w);
  EXPECT_EQ(lines.v, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(call("GetSorted", {}, {}, w).cell, 0);
  // A wrapper reports duplicates as 1, the accepting setting.
  EXPECT_EQ(call("GetDuplicates", {}, {}, w).cell, 1);
  MachineVar<int32_t> index(5);
  StringVar s("a");
  h_.pushAddr(s.ref()).pushAddr(index.address()).push(int32_t(w));
  // Even though "a" is at index 1, Find on the wrapper answers false and writes -1 to the index.
  EXPECT_EQ(h_.call(method("Find")).cell, 0);
  EXPECT_EQ(index.get(), -1);
  // A new pair is appended at the end, since the wrapper keeps no sorted order.
  call("SetValues", {"k", "v"}, {}, w);
  EXPECT_EQ(lines.v, (std::vector<std::string>{"b", "a", "k=v"}));
  freeObject(wrapper);
  // The three lines survive freeObject because the wrapper does not own them.
  EXPECT_EQ(lines.v.size(), 3u) << "the wrapper does not own the lines";
}

}  // namespace
