// String instructions: counted slots, copy-on-write, comparison order and
// the release of a run's string stack.
#include <cstdlib>
#include <random>

#include "tests/unit/interp_harness.h"
#include "vm/collation.h"

using namespace kx;
using namespace kx::test;

namespace {

std::string text(Addr s) { return str::copy(s); }

TEST(InterpStrings, ConstantsConcatenationAndLength) {
  const struct {
    const char* code;
    const char* expected;
  } cases[] = {
      {"SPUSHC 0, \"abc\"", "abc"},
      {"SPUSHC 0, \"ab\\x00cd\"", "ab"},  // the text ends at its first zero byte
      {"SPUSHC 0, \"\"", ""},
      {"SPUSHC 0, \"ab\"\nSPUSHC 4, \"cd\"\nSADD 8", "abcd"},
      {"SPUSHC 0, \"\"\nSPUSHC 4, \"cd\"\nSADD 8", "cd"},
      {"SPUSHC 0, \"ab\"\nPUSHC 0\nSADD 8", "ab"},
      {"PUSHC 65\nCHTOS 0", "A"},
      {"PUSHC 0\nCHTOS 0", ""},
      {"PUSHC 0x141\nCHTOS 0", "A"},  // the low 8 bits are the character
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // The result goes to global string slot 0.
    Machine m(std::string("ENTER 0, 0, 16\nSTRING 0\n") + c.code + "\nSPOP\nRET");
    Outcome o = m.run();
    ASSERT_TRUE(o.ok) << o.message;
    EXPECT_EQ(text(m.stringSlot(0)), c.expected);
    if (*c.expected) {
      EXPECT_NE(str::refCount(m.stringSlot(0)), 0);  // counted, or shared and never freed
    }
  }
  Machine len(returning("SPUSHC 0, \"hello\"\nSLENGTH\nPUSHC 0\nSLENGTH\nADD"));
  Outcome o = len.run();
  ASSERT_TRUE(o.ok) << o.message;
  EXPECT_EQ(o.low(), 5);
}

TEST(InterpStrings, ComparisonFollowsTheCollationAndPutsEmptyFirst) {
  const struct {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"abc", "abc", 0}, {"", "", 0},      {"", "a", -1},  {"a", "", 1},     {"ab", "abc", -1},
      {"a", "B", -1},    // by the locale's order, not by byte value
      {"B", "a", 1},     {"a", "A", -1},   // case-sensitive: lower case first
      {"Ab", "ac", -1},  // letters decide before case
      {"10", "9", -1},
      {"a\x01", "a", 1},        // collation ignores the control character; the bytes decide
      {"\xE8", "\xE9", -1},    // invalid UTF-8 is not all one character
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    for (const char* op : {"SEQ", "SLT", "SGT"}) {
      Machine m(returning(std::string("SPUSHC 0, \"") + c.a + "\"\nSPUSHC 4, \"" + c.b + "\"\n" + op));
      Outcome o = m.run();
      ASSERT_TRUE(o.ok) << o.message;
      bool expected = op[1] == 'E' ? c.order == 0 : op[1] == 'L' ? c.order < 0 : c.order > 0;
      EXPECT_EQ(o.low(), expected ? -1 : 0) << op;
    }
  }
}

TEST(InterpStrings, CharacterAccessChecksTheIndex) {
  const struct {
    const char* value;
    int32_t index;
    int32_t expected;  // -1: "Out of array range"
  } cases[] = {
      {"abc", 1, 'a'}, {"abc", 3, 'c'}, {"abc", 0, -1}, {"abc", 4, -1}, {"", 1, -1}, {"", 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value) + "[" + std::to_string(c.index) + "]");
    Machine get(returning("STRING 0\nPUSHC " + std::to_string(c.index) + "\nSGETCH"));
    Machine put("STRING 0\nPUSHC " + std::to_string(c.index) + "\nPUSHC 0x5A\nSPUTCH\nHALT 0");
    get.stringSlot(0) = str::make(c.value);
    put.stringSlot(0) = str::make(c.value);
    Outcome g = get.run(), p = put.run();
    if (c.expected < 0) {
      EXPECT_NE(g.message.find("\"Out of array range\""), std::string::npos) << g.message;
      EXPECT_NE(p.message.find("\"Out of array range\""), std::string::npos) << p.message;
    } else {
      ASSERT_TRUE(g.ok) << g.message;
      EXPECT_EQ(g.low(), c.expected);
      ASSERT_TRUE(p.ok) << p.message;
      EXPECT_EQ(text(put.stringSlot(0))[size_t(c.index - 1)], 'Z');
    }
  }
}

TEST(InterpStrings, PutCharacterCopiesSharedText) {
  // Slot 1 shares slot 0's text; only slot 0 changes.
  Machine m("STRING 4\nSTRING 0\nSPUSH\nSPOP\nSTRING 0\nPUSHC 1\nPUSHC 0x78\nSPUTCH\nHALT 0");
  m.stringSlot(0) = str::make("abc");
  Outcome o = m.run();
  ASSERT_TRUE(o.ok) << o.message;
  EXPECT_EQ(text(m.stringSlot(0)), "xbc");
  EXPECT_EQ(text(m.stringSlot(1)), "abc");
  EXPECT_EQ(str::refCount(m.stringSlot(0)), 1);
  EXPECT_EQ(str::refCount(m.stringSlot(1)), 1);

  // A one-character string from CHTOS is shared by every run: also copied.
  Machine c("STRING 0\nPUSHC 66\nCHTOS 0\nSPOP\nSTRING 0\nPUSHC 1\nPUSHC 0x43\nSPUTCH\n"
            "STRING 4\nPUSHC 66\nCHTOS 0\nSPOP\nHALT 0");
  o = c.run();
  ASSERT_TRUE(o.ok) << o.message;
  EXPECT_EQ(text(c.stringSlot(0)), "C");
  EXPECT_EQ(text(c.stringSlot(1)), "B");
}

TEST(InterpStrings, SlotAssignmentsAreCounted) {
  // Each case leaves slots 0..3 of the global strings; "abc" starts in slot 0.
  const struct {
    const char* code;
    const char* slots[4];
    int32_t count;  // final reference count of "abc"
  } cases[] = {
      {"STRING 4\nSTRING 0\nSPUSH\nSPOP", {"abc", "abc", "", ""}, 2},
      {"STRING 0\nSPUSH\nSTRING 8\nSPOPR", {"abc", "", "abc", ""}, 2},
      {"STRING 0\nSPUSH\nSTRING 8\nSPOPR\nSTRING 8\nPUSHC 0\nSPOP", {"abc", "", "", ""}, 1},
      {"STRING 8\nSTRING 0\nASMOVE 8", {"abc", "", "abc", ""}, 2},
      {"STRING 4\nSTRING 0\nASPUSH 8\nASPOP 8", {"abc", "abc", "", ""}, 2},
      {"STRING 0\nASPUSH 8\nSTRING 8\nASPOPR 8", {"abc", "", "abc", ""}, 2},
      {"STRING 0\nSCLEAR 8", {"", "", "", ""}, 0},
      {"STRING 4\nSTRING 0\nPSHCLR\nSPOP", {"", "abc", "", ""}, 1},  // moved, then counted once more
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Machine m(std::string(c.code) + "\nHALT 0");
    Addr abc = str::make("abc");
    m.stringSlot(0) = abc;
    str::retain(abc);  // keep it alive to read its count afterwards
    Outcome o = m.run();
    ASSERT_TRUE(o.ok) << o.message;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(text(m.stringSlot(i)), c.slots[i]) << "slot " << i;
    // PSHCLR moves the reference uncounted, SPOP then counts it again.
    int32_t expected = c.count + 1 + (std::string(c.code).find("PSHCLR") != std::string::npos ? 1 : 0);
    EXPECT_EQ(str::refCount(abc), expected);
    // Undo the PSHCLR extra count so the machine's Clear balances.
    if (std::string(c.code).find("PSHCLR") != std::string::npos) str::release(abc);
    str::release(abc);
  }
}

TEST(InterpStrings, ArgumentStringsGoToSlots) {
  Machine m(
      "ENTER 0, 0, 0\nSTRING 0\nSPUSH\nCALL f\nRET\n"
      "f: ENTER 4, 0, 4\nSARGPOP 0, 4\nSTRING 4\nLOCALSTR 0\nSPUSH\nSPOP\nLOCALSTR 0\nSCLEAR 4\nRET");
  m.stringSlot(0) = str::make("arg");
  Outcome o = m.run();
  ASSERT_TRUE(o.ok) << o.message;
  EXPECT_EQ(text(m.stringSlot(1)), "arg");
  EXPECT_EQ(str::refCount(m.stringSlot(0)), 2);
}

TEST(InterpStrings, TheRunReleasesItsStringStack) {
  // A local slot keeps a string when the run ends, normally or by an error
  // caught inside a procedure that is then unwound.
  const char* programs[] = {
      "ENTER 0, 0, 8\nLOCALSTR 0\nSTRING 0\nSPUSH\nSPOP\nRET",
      "ENTER 0, 0, 0\nTRY h\nCALL f\nENDTRY out\nh: EXCEPT\nENDEXCEPT\n"
      "out: GLOBAL 0\nSETC 1\nRET\n"
      "f: ENTER 0, 0, 8\nLOCALSTR 4\nSTRING 0\nSPUSH\nSPOP\nPUSHC 0\nPUSH\nRET",
      "ENTER 0, 0, 8\nLOCALSTR 0\nSTRING 0\nSPUSH\nSPOP\nPUSHC 1\nPUSHC 0\nDIV\nRET",
  };
  for (const char* src : programs) {
    SCOPED_TRACE(src);
    Machine m(src);
    m.stringSlot(0) = str::make("kept");
    m.run();
    EXPECT_EQ(str::refCount(m.stringSlot(0)), 1);
  }
}

TEST(Collation, AsciiFastPathAgreesWithIcu) {
  // Characters that stress the levels: letters in both cases, digits,
  // punctuation, blanks and control characters (ignorable in ICU).
  const std::string alphabet =
      "aAbBcCzZ09 -_.,;'\"!~\t\x01\x1f\x7f" "ae" "AE" "ssSS";
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> len(0, 7), pick(0, int(alphabet.size()) - 1), any(0, 127);
  auto randomText = [&] {
    std::string s;
    int n = len(rng);
    for (int i = 0; i < n; ++i) s += (rng() % 8 == 0) ? char(any(rng)) : alphabet[size_t(pick(rng))];
    return s;
  };
  int fastLocales = 0;
  for (const char* locale : {"", "en_US", "de_DE", "sv_SE", "da_DK", "fr_FR", "tr_TR", "cs_CZ", "ja_JP"}) {
    SCOPED_TRACE(locale);
    Collation c(locale);
    if (!c.hasAsciiFastPath()) continue;
    ++fastLocales;
    for (int i = 0; i < 20000; ++i) {
      std::string a = randomText(), b = randomText();
      if (a.empty() || b.empty()) continue;  // the empty rule is not ICU's
      int icu = c.compareIcu(a, b);
      int expected = icu != 0 ? icu : a == b ? 0 : a < b ? -1 : 1;  // ties go by bytes
      ASSERT_EQ(c.compare(a, b), expected) << "\"" << a << "\" vs \"" << b << "\"";
    }
  }
  EXPECT_GE(fastLocales, 3);
  EXPECT_TRUE(Collation("").hasAsciiFastPath());
  EXPECT_TRUE(Collation("en_US").hasAsciiFastPath());
  // Czech sorts "ch" as one letter: no per-character path.
  EXPECT_FALSE(Collation("cs_CZ").hasAsciiFastPath());
  EXPECT_GT(Collation("cs_CZ").compare("ch", "h"), 0);
}

TEST(Collation, LocaleComesFromTheEnvironment) {
  const struct {
    const char *all, *collate, *lang, *expected;
  } cases[] = {
      {"C.UTF-8", "de_DE.UTF-8", "fr_FR", ""},
      {"", "de_DE.UTF-8", "fr_FR", "de_DE"},
      {"", "", "sv_SE.UTF-8@euro", "sv_SE"},
      {"", "", "POSIX", ""},
      {"", "", "", ""},
  };
  std::string saved[3];
  const char* names[3] = {"LC_ALL", "LC_COLLATE", "LANG"};
  for (int i = 0; i < 3; ++i)
    if (const char* v = std::getenv(names[i])) saved[i] = v;
  for (const auto& c : cases) {
    setenv("LC_ALL", c.all, 1);
    setenv("LC_COLLATE", c.collate, 1);
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(userCollationLocale(), c.expected);
  }
  for (int i = 0; i < 3; ++i) setenv(names[i], saved[i].c_str(), 1);
}

}  // namespace
