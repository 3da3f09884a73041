// CComboBox: a drop-down list that cannot be edited.
#include "gui/gui_classes.h"

namespace kx::gui {

void registerComboBoxClass() {}

}  // namespace kx::gui
