// CListBox: a list box of items, in one column or several.
#include "gui/gui_classes.h"

namespace kx::gui {

void registerListBoxClass() {}

}  // namespace kx::gui
