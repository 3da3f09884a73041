// The file and folder dialogs.
#include "gui/exports.h"

namespace kx::gui {

void registerFileDialogExports() {}

}  // namespace kx::gui
