// CRadioButton: a radio button.
#include "gui/gui_classes.h"

namespace kx::gui {

void registerRadioButtonClass() {}

}  // namespace kx::gui
