// The graphical library's table of groups.
#include "gui/gui.h"

#include <mutex>

#include "classes/registry.h"
#include "gui/exports.h"
#include "runtime/exports.h"

namespace kx::gui {
namespace {

constexpr runtime::LibraryGroup kGroups[] = {
    {"dialogs", registerDialogExports},
    {"file dialogs", registerFileDialogExports},
    {"sound", registerSoundExports},
};

}  // namespace

void registerExports() {
  static std::once_flag once;
  std::call_once(once, [] {
    classes::registerClasses();
    runtime::registerGroups(kGroups);
  });
}

}  // namespace kx::gui
