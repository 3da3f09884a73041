// CDateTimePicker: a date and time editor.
#include "gui/gui_classes.h"

namespace kx::gui {

void registerDateTimePickerClass() {}

}  // namespace kx::gui
