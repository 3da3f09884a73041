// CImage: a picture shown stretched, proportional, centred or transparent.
#include "gui/gui_classes.h"

namespace kx::gui {

void registerImageClass() {}

}  // namespace kx::gui
