// CGroupBox: a group box with a caption.
#include "gui/gui_classes.h"

namespace kx::gui {

void registerGroupBoxClass() {}

}  // namespace kx::gui
