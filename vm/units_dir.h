// Where the shared units live: StdLib.kxs and the modules that programs
// use without giving a path.
//
// In order: the directory named by the environment variable KX_UNITS_DIR;
// "units" (or "Units") beside the running program, which is how the build
// tree and a copied program find it; and share/kestrix/units above the
// program's bin directory, the installed layout.  Empty when none exists.
#pragma once

#include <filesystem>

namespace kx {

std::filesystem::path unitsDirectory();

// The same search from a given program directory (for tests).
std::filesystem::path unitsDirectoryFor(const std::filesystem::path& programDir, const char* override);

}  // namespace kx
