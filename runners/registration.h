// Registration of the program file types with the desktop, for the current
// user, following the freedesktop rules:
//
//   $XDG_DATA_HOME/mime/packages/kestrix-kxvm.xml        the .kxx and .kxs types
//   $XDG_DATA_HOME/applications/kestrix-kxvm.desktop     opens them with kxvm
//   $XDG_DATA_HOME/icons/hicolor/scalable/apps/kestrix-kxvm.svg
//
// Files that exist already are never changed: the type definition is
// written only when its file is missing, the icon and the desktop entry only
// when the entry is missing.  After a change the desktop's caches are
// refreshed with update-mime-database and update-desktop-database when they
// are installed.  Every failure is ignored.
#pragma once

#include <string>
#include <string_view>

namespace kx::registration {

struct Paths {
  std::string mimePackage, desktopEntry, icon;
};
Paths pathsFor(const std::string& dataHome);

// $XDG_DATA_HOME, else $HOME/.local/share, else "".
std::string dataHome();

// One argument of a desktop entry's Exec key, quoted and escaped.
std::string execArgument(std::string_view arg);

void registerFileTypes(const std::string& dataHome, const std::string& runnerPath);

// The full path of the running program.
std::string ownPath();

}  // namespace kx::registration
