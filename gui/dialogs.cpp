// The standard dialogs: the message boxes, the input box and the select box.
#include "gui/exports.h"

namespace kx::gui {

void registerDialogExports() {}

}  // namespace kx::gui
