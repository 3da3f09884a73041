// Whether a display can be reached, decided without Qt: Qt ends the process
// when its platform plugin cannot connect, so the library asks first.
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

#include <QLibraryInfo>
#include <QDir>

#include "gui/application.h"

namespace kx::gui {
namespace {

bool nonEmpty(const char* value) { return value && *value; }

bool xDisplayAccepts() {
  if (!nonEmpty(std::getenv("DISPLAY"))) return false;
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  bool ok = connection && xcb_connection_has_error(connection) == 0;
  if (connection) xcb_disconnect(connection);
  return ok;
}

// A Wayland compositor's socket, and Qt's plugin to speak to it.
bool waylandReachable() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (!nonEmpty(name)) return false;
  std::string path = name;
  if (path[0] != '/') {
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    if (!nonEmpty(runtimeDir)) return false;
    path = std::string(runtimeDir) + "/" + path;
  }
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms");
  if (platforms.entryList({"libqwayland*.so"}, QDir::Files).isEmpty()) return false;
  ::setenv("QT_QPA_PLATFORM", "wayland", 0);  // Qt might try X first, and fail
  return true;
}

}  // namespace

bool displayAvailable() {
  static const bool available = nonEmpty(std::getenv("QT_QPA_PLATFORM")) || xDisplayAccepts() || waylandReachable();
  return available;
}

}  // namespace kx::gui
