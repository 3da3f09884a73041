// Where the file and folder dialogs open: centred across the screen, with a
// third of the free height above them and two thirds below.
#pragma once

class QDialog;

namespace kx::gui {

// Sizes dialog to its contents and moves it onto the screen of the active
// window (the first screen when there is none); the dialog is not shown.
void placeDialog(QDialog& dialog);

}  // namespace kx::gui
