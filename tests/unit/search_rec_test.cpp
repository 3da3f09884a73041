// Directory search records: masks, attribute filters and entry data.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <set>

#include "class_test_util.h"
#include "classes/search_rec.h"
#include "image_test_util.h"

using namespace kx;
using namespace kxtest;
using classes::CSearchRec;

namespace {

TEST(SearchRec, Masks) {
  struct Case {
    const char* mask;
    const char* name;
    bool matches;
  } cases[] = {
      {"*", "anything", true},      {"*.*", "noext", true},    {"*.txt", "a.TXT", true},
      {"*.txt", "a.txt.bak", false}, {"?.c", "x.c", true},      {"?.c", "xy.c", false},
      {"a*b*c", "aXXbYYc", true},   {"a*b*c", "aXXbYY", false}, {"", "x", false},
      {"[ab]", "[ab]", true},       {"[ab]", "a", false},      {"**x", "x", true},
  };
  // Matching ignores case, "*.*" also matches a name with no dot, brackets are literal characters,
  // an empty mask matches nothing, and "**x" behaves like "*x".
  for (const auto& c : cases) EXPECT_EQ(classes::maskMatches(c.mask, c.name), c.matches) << c.mask << " " << c.name;
}

// Each call restarts the search with findFirst on the shared record and collects every name
// findNext yields; a set makes the checks independent of directory order.
std::set<std::string> found(CSearchRec& r, const std::string& path, int32_t attr) {
  std::set<std::string> names;
  for (bool f = r.findFirst(path, attr); f; f = r.findNext()) names.insert(r.name());
  return names;
}

TEST(SearchRec, FiltersAndEntryData) {
  TempDir dir;
  writeAll(dir / "a.txt", "12345");
  writeAll(dir / "b.TXT", "");
  writeAll(dir / "c.dat", "x");
  writeAll(dir / ".hidden.txt", "h");
  std::filesystem::create_directory(dir / "sub.txt");
  ::chmod((dir / "c.dat").c_str(), 0444);
  struct utimbuf times{};
  times.actime = times.modtime = 86400 * 20000 + 3600;  // a fixed moment: day 20000 of the epoch, 01:00 UTC
  ::utime((dir / "a.txt").c_str(), &times);

  auto* r = new CSearchRec;
  ObjectGuard guard{r->handle()};
  using S = std::set<std::string>;
  // With no attribute bits, dot-prefixed files and directories are left out, so only the two
  // visible files match, "b.TXT" through case-insensitive matching.
  EXPECT_EQ(found(*r, dir / "*.txt", 0), (S{"a.txt", "b.TXT"}));
  EXPECT_EQ(found(*r, dir / "*.txt", classes::file_attr::kHidden), (S{"a.txt", "b.TXT", ".hidden.txt"}));
  EXPECT_EQ(found(*r, dir / "*.txt", classes::file_attr::kDirectory), (S{"a.txt", "b.TXT", "sub.txt"}));
  // kDirectory alone brings in ".", ".." and "sub.txt" but not ".hidden.txt", because kHidden is
  // not set.
  EXPECT_EQ(found(*r, dir / "*", classes::file_attr::kDirectory), (S{".", "..", "a.txt", "b.TXT", "c.dat", "sub.txt"}));
  EXPECT_EQ(found(*r, dir / "nothing*", 0), S{});
  // A missing directory gives an empty result rather than an error.
  EXPECT_EQ(found(*r, dir / "missing-dir/*", 0), S{});
  EXPECT_FALSE(r->findNext());  // a finished search stays finished

  ASSERT_TRUE(r->findFirst(dir / "a.txt", 0));
  EXPECT_EQ(r->name(), "a.txt");
  EXPECT_EQ(r->size(), 5);
  EXPECT_EQ(r->attr(), classes::file_attr::kArchive);
  // Trace: 86400 * 20000 + 3600 seconds is 20000 whole days plus 3600 / 86400 = 1/24 of a day, to
  // which the record's time adds the fixed 25569.
  EXPECT_DOUBLE_EQ(r->time(), 20000 + 25569 + 1.0 / 24);  // the tests run with TZ=UTC
  ASSERT_TRUE(r->findFirst(dir / "c.dat", 0));
  // chmod 0444 removed every write bit, which adds kReadOnly to kArchive.
  EXPECT_EQ(r->attr(), classes::file_attr::kArchive | classes::file_attr::kReadOnly);  // no write permission
  ASSERT_TRUE(r->findFirst(dir / "sub.txt", classes::file_attr::kDirectory));
  EXPECT_EQ(r->attr(), classes::file_attr::kDirectory);
  EXPECT_EQ(r->size(), 0);

  // The published methods read the same entry.
  test::NativeHarness h;
  ASSERT_TRUE(r->findFirst(dir / "a.txt", 0));
  // Each published method is called by class and method name through the harness; integers come
  // back in cell and the time in real.
  EXPECT_EQ(invokeText(h, r->handle(), "CSearchRec", "Name"), "a.txt");
  EXPECT_EQ(invoke(h, r->handle(), "CSearchRec", "Size").cell, 5);
  EXPECT_EQ(invoke(h, r->handle(), "CSearchRec", "Attr").cell, classes::file_attr::kArchive);
  EXPECT_DOUBLE_EQ(invoke(h, r->handle(), "CSearchRec", "Time").real, 20000 + 25569 + 1.0 / 24);
}

}  // namespace
