// The StdLib declarations of the date, mathematics and complex families
// against the export table: every declared name is exported, and the cells
// the declaration makes the compiler push, and its call kind, are the ones
// the export takes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "runtime/exports.h"
#include "vm/link.h"
#include "vm/native.h"

namespace kx {
namespace {

std::string lower(std::string s) {
  // The cast to unsigned char keeps bytes above 127 out of tolower's undefined negative range.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Cells of one parameter group's type under its passing mode.
int32_t cellsOf(const std::string& mode, const std::string& type) {
  // The checks run in order, so a var or const parameter costs one address cell whatever its type.
  // For example "x, y: Real" costs 2 × 2 = 4 cells, while "const A, B: TComplex" costs 2.
  if (mode == "var" || mode == "const") return 1;  // an address
  if (type.rfind("array of", 0) == 0) return 2;
  if (type == "real" || type == "tdatetime") return 2;
  if (type == "tarray" || type == "tcomplex") return 4;
  return 1;
}

struct Declared {
  std::string name;
  int32_t cells = 0;
  CallKind kind = CallKind::Proc;
};

// Finds each "function|procedure Name(params): Result; external" declaration, ignoring case.
// Parameter groups are split at ';', default values after '=' are cut, and names are counted by
// commas. A result passed through a slot adds one hidden cell: "function F(const A: TComplex):
// TComplex; external" gives 2 cells of kind ResultSlot.
std::vector<Declared> readDeclarations(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  std::vector<Declared> out;
  static const std::regex decl(R"((function|procedure)\s+(\w+)\s*(\(([^)]*)\))?\s*(:\s*(\w+))?\s*;\s*external)",
                               std::regex::icase);
  for (std::sregex_iterator it(text.begin(), text.end(), decl), end; it != end; ++it) {
    Declared d;
    d.name = (*it)[2];
    std::string params = (*it)[4];
    std::string result = lower((*it)[6]);
    std::stringstream groups(params);
    std::string group;
    while (std::getline(groups, group, ';')) {
      size_t colon = group.find(':');
      if (colon == std::string::npos) continue;
      std::string names = group.substr(0, colon), type = group.substr(colon + 1);
      type = lower(std::regex_replace(type, std::regex(R"(\s*=.*$|^\s+|\s+$)"), ""));
      std::string mode;
      std::smatch m;
      std::string trimmed = std::regex_replace(names, std::regex(R"(^\s+)"), "");
      if (std::regex_search(trimmed, m, std::regex(R"(^(var|const)\s+)", std::regex::icase))) {
        mode = lower(m[1]);
        trimmed = m.suffix();
      }
      // "a, b, c" has two commas and so three names, each costing the group's cells.
      int32_t count = 1 + int32_t(std::count(trimmed.begin(), trimmed.end(), ','));
      d.cells += count * cellsOf(mode, type);
    }
    if (result.empty()) d.kind = CallKind::Proc;
    else if (result == "real" || result == "tdatetime") d.kind = CallKind::FFunc;
    else if (result == "boolean") d.kind = CallKind::BFunc;
    else if (result == "string" || result == "tcomplex" || result == "tarray") d.kind = CallKind::ResultSlot, d.cells += 1;
    else d.kind = CallKind::Func;
    out.push_back(d);
  }
  return out;
}

// The expected counts pin how many declarations the pattern must find in each file, so
// declarations it fails to match make the test fail rather than pass.
TEST(MathDateDeclarations, MatchTheExports) {
  // The units folder of the test run, else the one beside this source.
  std::string units = std::getenv("KX_UNITS_DIR") ? std::getenv("KX_UNITS_DIR") : "";
  if (units.empty()) {
    std::string here = __FILE__;
    units = here.substr(0, here.rfind("/tests/unit/")) + "/units";
  }
  if (!std::ifstream(units + "/stdlib/Math.inc")) GTEST_SKIP() << "no units folder at " << units;
  // Exports are registered before any lookup; findExport returns 0 for a name that is not
  // exported.
  runtime::registerExports();
  struct File {
    const char* name;
    size_t count;
  } files[] = {{"DateTime.inc", 79}, {"Math.inc", 110}, {"Complex.inc", 23}};
  for (const File& f : files) {
    std::vector<Declared> decls = readDeclarations(units + "/stdlib/" + f.name);
    EXPECT_EQ(decls.size(), f.count) << f.name;
    for (const Declared& d : decls) {
      uint32_t ep = findExport(d.name);
      // ASSERT ends the test at the first declared name that is not exported, before nativeEntry
      // is read for it.
      ASSERT_NE(ep, 0u) << d.name << " is declared but not exported";
      const NativeEntry& e = nativeEntry(ep);
      EXPECT_EQ(e.cells, d.cells) << d.name;
      EXPECT_EQ(e.kind, d.kind) << d.name;
    }
  }
}

}  // namespace
}  // namespace kx
