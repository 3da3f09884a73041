// CPaintBox: a surface the script draws on.
#include "gui/gui_classes.h"

namespace kx::gui {

void registerPaintBoxClass() {}

}  // namespace kx::gui
