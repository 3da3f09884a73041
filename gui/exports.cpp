// The graphical library's table of groups.
#include "gui/gui.h"

#include <mutex>

#include "classes/registry.h"
#include "gui/application.h"
#include "gui/exports.h"
#include "gui/event_errors.h"
#include "gui/gui_classes.h"
#include "runtime/exports.h"
#include "vm/run_hooks.h"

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
    classes::setWindowClassGroup(registerWindowClasses);
    classes::registerClasses();
    // The class library was started before (by a test): the window classes
    // come after the others then.
    if (!classes::windowClassesRegistered()) registerWindowClasses();
    runtime::registerGroups(kGroups);
    // The error handler is the run's: a later run starts without one.
    addOutermostRunEndHook([] { setExceptionHandler(0); });
  });
}

void startApplication() { coreApplication(); }

}  // namespace kx::gui
