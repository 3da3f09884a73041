// CProgressBar: a progress bar.
#include "gui/gui_classes.h"

namespace kx::gui {

void registerProgressBarClass() {}

}  // namespace kx::gui
