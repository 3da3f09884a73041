// CScrollBox: a scrolling container whose children live in its inner widget.
#include "gui/gui_classes.h"

namespace kx::gui {

void registerScrollBoxClass() {}

}  // namespace kx::gui
