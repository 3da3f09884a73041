// The window class group: every class of the graphical library, in the
// order the registry lists them.
#include "gui/gui_classes.h"

#include "runtime/exports.h"

namespace kx::gui {
namespace {

constexpr runtime::LibraryGroup kClasses[] = {
    {"CScreen", registerScreenClass},
    {"CApplication", registerApplicationClass},
    {"CClipboard", registerClipboardClass},
    {"CComponent", registerComponentClass},
    {"CView", registerViewClass},
    {"CWindow", registerWindowClass},
    {"CButton", registerButtonClass},
    {"CTextBox", registerTextBoxClass},
    {"CPanel", registerPanelClass},
    {"CMenuItem", registerMenuItemClass},
    {"CToolBar", registerToolBarClass},
};

}  // namespace

void registerWindowClasses() { runtime::registerGroups(kClasses); }

}  // namespace kx::gui
