// CLabel: a static text with its focus buddy, border and transparency.
#include "gui/gui_classes.h"

namespace kx::gui {

void registerLabelClass() {}

}  // namespace kx::gui
