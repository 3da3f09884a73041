// CCheckBox: a check box.
#include "gui/gui_classes.h"

namespace kx::gui {

void registerCheckBoxClass() {}

}  // namespace kx::gui
