// The graphical library's groups of exports, registered in the order of the
// table in gui/exports.cpp (as the runtime's table of groups).
#pragma once

namespace kx::gui {

void registerDialogExports();      // gui/dialogs.cpp
void registerFileDialogExports();  // gui/file_dialogs.cpp
void registerSoundExports();       // gui/sound.cpp

}  // namespace kx::gui
