// examples/notepad.kxs as a user sees it: the script runs, the test types a
// few lines into its text box, checks the layout, saves the picture the
// guide shows (docs/images/notepad.png comes from here) and closes the
// window, answering No when the example asks to save the changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QAbstractButton>
#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolBar>

#include "tests/gui/harness.h"
#include "tests/gui/script_harness.h"

namespace kx::gui {
namespace {

namespace fs = std::filesystem;

constexpr const char* kText =
    "Shopping list\n"
    "\n"
    "- bread\n"
    "- cheese\n"
    "- apples (green ones)\n"
    "\tand a bottle of milk\n";

TEST(NotepadExample, RunsTypesAndAsksBeforeLosingTheText) {
  fs::path examples = fs::path(KX_SOURCE_UNITS_DIR).parent_path() / "examples";
  std::ifstream in(examples / "notepad.kxs");
  std::stringstream source;
  source << in.rdbuf();
  ASSERT_FALSE(source.str().empty());

  std::string question;
  test::whenModalShown([&](QWidget& box) {
    auto* m = qobject_cast<QMessageBox*>(&box);
    ASSERT_TRUE(m);
    question = m->text().toStdString();
    for (QAbstractButton* b : m->buttons())
      if (m->buttonRole(b) == QMessageBox::NoRole) b->click();
  });
  test::afterShown("Notepad", [&](QWidget& w) {
    w.resize(480, 300);
    auto* edit = w.findChild<QTextEdit*>();
    auto* bar = w.findChild<QToolBar*>();
    auto* menu = w.findChild<QMenuBar*>();
    ASSERT_TRUE(edit && bar && menu);
    QApplication::setActiveWindow(&w);
    edit->setFocus();
    edit->insertPlainText(QString::fromUtf8(kText));
    edit->moveCursor(QTextCursor::End);
    // Menu bar, tool bar, then the text box down to the bottom.
    EXPECT_EQ(bar->geometry().top(), 0);
    EXPECT_EQ(edit->mapTo(&w, QPoint(0, 0)).y(), menu->height() + bar->height());
    EXPECT_EQ(edit->mapTo(&w, QPoint(0, edit->height())).y(), w.height());
    EXPECT_EQ(edit->width(), w.width());
    test::saveShot(w, "notepad");
    w.close();
  });
  auto r = test::runScript(source.str(), examples.string());
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(question, "Save the changes to Notepad?");
}

}  // namespace
}  // namespace kx::gui
