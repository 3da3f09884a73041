// The window class group: every class of the graphical library, in the
// order the registry lists them.
#include "gui/gui_classes.h"

#include "classes/component.h"
#include "classes/data_link.h"
#include "gui/login_dialog.h"
#include "runtime/exports.h"

namespace kx::gui {
namespace {

constexpr runtime::LibraryGroup kClasses[] = {
    {"CScreen", registerScreenClass},
    {"CApplication", registerApplicationClass},
    {"CClipboard", registerClipboardClass},
    {"CComponent", classes::registerComponentClass},
    {"CView", registerViewClass},
    {"CWindow", registerWindowClass},
    {"CButton", registerButtonClass},
    {"CLabel", registerLabelClass},
    {"CTextBox", registerTextBoxClass},
    {"CGroupBox", registerGroupBoxClass},
    {"CListBox", registerListBoxClass},
    {"CComboBox", registerComboBoxClass},
    {"CRadioButton", registerRadioButtonClass},
    {"CCheckBox", registerCheckBoxClass},
    {"CImage", registerImageClass},
    {"CPaintBox", registerPaintBoxClass},
    {"CPanel", registerPanelClass},
    {"CScrollBox", registerScrollBoxClass},
    {"CProgressBar", registerProgressBarClass},
    {"CMenuItem", registerMenuItemClass},
    {"CToolBar", registerToolBarClass},
    {"CDateTimePicker", registerDateTimePickerClass},
    // The thread classes follow the window classes.
    {"CTimer", registerTimerClass},
    {"CDataGrid", registerDataGridClass},
};

}  // namespace

void registerWindowClasses() {
  runtime::registerGroups(kClasses);
  // Connections ask for logins through the library's dialog.
  classes::setLoginPrompter(promptLogin);
}

}  // namespace kx::gui
