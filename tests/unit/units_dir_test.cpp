// The search for the units directory: the variable, beside the program,
// and the installed layout.
#include <gtest/gtest.h>

#include <filesystem>

#include "vm/units_dir.h"

namespace fs = std::filesystem;

// Cases run in precedence order: a non-empty variable wins over everything, then a units or Units
// directory beside the program, then share/kestrix/units under the program directory's parent
// (usr/bin gives usr/share/kestrix/units); with none present the result is an empty path.
TEST(UnitsDirectory, VariableThenBesideTheProgramThenInstalledLayout) {
  // The process id keeps parallel runs apart, and the first remove_all clears a tree left by an
  // aborted run.
  fs::path root = fs::temp_directory_path() / ("kx_units_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "build" / "runners" / "units");
  fs::create_directories(root / "copy" / "Units");
  fs::create_directories(root / "usr" / "bin");
  fs::create_directories(root / "usr" / "share" / "kestrix" / "units");
  fs::create_directories(root / "bare");
  struct Case {
    fs::path program;
    const char* variable;
    fs::path expected;
  } cases[] = {
      {root / "build" / "runners", nullptr, root / "build" / "runners" / "units"},
      {root / "build" / "runners", "/elsewhere", "/elsewhere"},
      {root / "build" / "runners", "", root / "build" / "runners" / "units"},  // empty counts as unset
      {root / "copy", nullptr, root / "copy" / "Units"},
      {root / "usr" / "bin", nullptr, root / "usr" / "share" / "kestrix" / "units"},
      {root / "bare", nullptr, fs::path()},
  };
  for (const Case& c : cases) EXPECT_EQ(kx::unitsDirectoryFor(c.program, c.variable), c.expected) << c.program;
  fs::remove_all(root);
}

TEST(UnitsDirectory, TheBuildTreeHasUnitsBesideThePrograms) {
  // The directory of the built program named by KX_KXVM_PATH; the build must have placed the units
  // there, StdLib.kxs included.
  fs::path runners = fs::path(KX_KXVM_PATH).parent_path();
  EXPECT_EQ(kx::unitsDirectoryFor(runners, nullptr), runners / "units");
  EXPECT_TRUE(fs::exists(runners / "units" / "StdLib.kxs"));
}
