// The harness of the graphical tests: they run in-process on Qt's offscreen
// platform (QT_QPA_PLATFORM=offscreen, set by the test environment), answer
// modal dialogs from a timer while the code under test waits in exec, and
// can render any window to a PNG for a developer to look at.
#pragma once

#include <functional>
#include <string>

class QAbstractButton;
class QWidget;

namespace kx::test {

// Runs action on the next modal dialog once it is shown (polled from the
// event loop, so the call that opens the dialog may follow this one), then
// keeps polling for the next action; gives up after timeoutMs.
void whenModalShown(std::function<void(QWidget& dialog)> action, int timeoutMs = 5000);

// Presses a key (QKeySequence text: "Return", "Escape", "Tab") on the
// widget that has the focus inside dialog, or on dialog itself.
void pressKey(QWidget& dialog, const std::string& key);

// The widget of dialog with objectName name (gtest failure when missing).
QWidget* child(QWidget& dialog, const std::string& name);

// The button of window whose text is text (mnemonic "&" included), or
// nullptr.
QAbstractButton* button(QWidget& window, const std::string& text);

// Renders window (as QWidget::grab paints it) to NAME.png in the folder of
// KX_GUI_SHOTS, else gui-shots under the build folder; the path written.
std::string saveShot(QWidget& window, const std::string& name);

}  // namespace kx::test
