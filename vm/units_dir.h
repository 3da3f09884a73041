// Where the shared units live: StdLib.kxs and the modules that programs
// use without giving a path.  The compiler looks there, and nowhere else
// but the using source's directory and its search path.
//
// In order: the directory named by the environment variable KX_UNITS_DIR;
// "units" (or "Units") beside the running program, which is how a build
// tree wherever it was configured (it links units/ beside the runners) and
// a copied program find it; and share/kestrix/units above the program's bin
// directory, the installed layout under any prefix.  Empty when none exists.
#pragma once

#include <filesystem>

namespace kx {

std::filesystem::path unitsDirectory();

// The same search from a given program directory (for tests).
std::filesystem::path unitsDirectoryFor(const std::filesystem::path& programDir, const char* override);

}  // namespace kx
