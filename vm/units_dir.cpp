// The search for the units directory (see units_dir.h).
#include "vm/units_dir.h"

#include <cstdlib>
#include <system_error>

namespace kx {

namespace fs = std::filesystem;

fs::path unitsDirectoryFor(const fs::path& programDir, const char* override) {
  std::error_code ec;
  // A non-empty override is returned without checking that it exists.
  if (override && *override) return fs::path(override);
  // is_directory reports errors through ec, so an unreadable candidate counts as absent.
  for (const fs::path& candidate : {programDir / "units", programDir / "Units",
                                    programDir.parent_path() / "share" / "kestrix" / "units"})
    if (fs::is_directory(candidate, ec)) return candidate;
  return {};
}

fs::path unitsDirectory() {
  std::error_code ec;
  // When the link cannot be read, programDir is empty and the candidates become relative to the
  // current directory.
  fs::path program = fs::read_symlink("/proc/self/exe", ec);
  return unitsDirectoryFor(ec ? fs::path() : program.parent_path(), std::getenv("KX_UNITS_DIR"));
}

}  // namespace kx
