// What the library's own dialog forms share: the font that stands in for
// the designed one, placement on the screen, and window flags.
#pragma once

#include "gui/qt_text.h"

#include <QFont>
#include <QString>
#include <string_view>

#include "gui/dialog_texts.h"

class QDialog;
class QLabel;
class QPushButton;

namespace kx::gui {

// The desktop's default font at a size in pixels (the forms were designed
// in pixels, 11 for their 8-point text).
QFont formFont(int pixelSize);

// A script's text as Qt text; invalid UTF-8 becomes replacement characters.

// A dialog border: a title and a close button, no resizing, no help button.
void setDialogBorder(QDialog& form, bool stayOnTop);

// What the input box and the select box set up alike: the object name, the
// font, the border, the caption and the fixed client size.
void setUpForm(QDialog& form, const char* name, std::string_view caption, int width, int height);

// A plain-text prompt label at x, y, as large as its text.
QLabel* promptLabel(QDialog& form, std::string_view prompt, int x, int y);

// The OK button (default, accepts) and the Cancel button (rejects) of the
// input box and the select box, 75 by 25 at the given left edges and top,
// captioned with dialog texts 1 and 2; the OK button.
QPushButton* addOkCancel(QDialog& form, const DialogTexts& texts, int okLeft, int cancelLeft, int top);

// Moves form (of its fixed size) to the middle of the screen's free area.
void centreOnScreen(QDialog& form);

}  // namespace kx::gui
