// The window of examples/notepad.kxs, built through the same classes the
// script uses: its layout is checked and a picture of it is saved (the one
// in docs/images/notepad.png for the guide).
#include <gtest/gtest.h>

#include <QAction>
#include <QFont>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "gui/button.h"
#include "gui/panel.h"
#include "gui/text_box.h"
#include "gui/window.h"
#include "tests/gui/harness.h"
#include "vm/errors.h"

namespace kx::gui {
namespace {

constexpr const char* kText =
    "Shopping list\n"
    "\n"
    "- bread\n"
    "- cheese\n"
    "- apples (green ones)\n"
    "\tand a bottle of milk\n";

TEST(NotepadWindow, MenuAndTextBoxAsTheExampleMakesThem) {
  auto* window = new CWindow(nullptr, "notes.txt - Notepad", 0, 0, 480, 300, 0);
  window->addMenuItem(-1, "&File", "", false, 0, "");
  for (const char* caption : {"&New", "&Open...", "&Save", "Save &As...", "-", "E&xit"})
    window->addMenuItem(0, caption, "", false, 0, "");
  window->addMenuItem(-1, "&Edit", "", false, 0, "");
  for (const char* caption : {"Cu&t", "&Copy", "&Paste", "Select &All"}) window->addMenuItem(1, caption, "", false, 0, "");
  window->menuItem(0, 0).setShortcut(QKeySequence("Ctrl+N"));

  auto* editor = new CTextBox(kText, 0, 0, -1, -1, false);
  editor->editor().setFont(QFont("DejaVu Sans Mono", 10));
  window->insert(editor);
  editor->setAlign(alClient);
  window->show();

  // The text box fills what the menu bar leaves of the window.
  QSize client = window->clientSize();
  EXPECT_LT(client.height(), 300);
  EXPECT_EQ(editor->bounds(), QRect(QPoint(0, 0), client));
  EXPECT_EQ(editor->text(), kText);
  EXPECT_TRUE(window->menuItem(0, 4).isSeparator());
  EXPECT_THROW(window->menuItem(0, 6), Exception);
  EXPECT_THROW(window->menuItem(2, 0), Exception);

  // A caret after the last character, as after typing.
  QTextCursor caret = editor->editor().textCursor();
  caret.movePosition(QTextCursor::End);
  editor->editor().setTextCursor(caret);
  editor->editor().setFocus();
  test::saveShot(window->widget(), "notepad");
  classes::freeObject(window);
}

}  // namespace
}  // namespace kx::gui
