// examples/controls.kxs as a user sees it: the test fills in the form,
// checks that the summary follows, and saves the picture the guide shows
// (docs/images/controls.png comes from here).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QTextEdit>

#include "tests/gui/harness.h"
#include "tests/gui/script_harness.h"

namespace kx::gui {
namespace {

namespace fs = std::filesystem;

TEST(ControlsExample, TheFormFollowsTheUser) {
  fs::path examples = fs::path(KX_SOURCE_UNITS_DIR).parent_path() / "examples";
  std::ifstream in(examples / "controls.kxs");
  std::stringstream source;
  source << in.rdbuf();
  ASSERT_FALSE(source.str().empty());

  std::string summary;
  int progress = -1;
  test::afterShown("Controls", [&](QWidget& w) {
    w.resize(560, 380);
    auto edits = w.findChildren<QTextEdit*>();
    auto* list = w.findChild<QListWidget*>();
    auto* combo = w.findChild<QComboBox*>();
    ASSERT_TRUE(!edits.isEmpty() && list && combo);
    QTextEdit* name = edits.front()->height() < 40 ? edits.front() : edits.back();
    // Choices first; typing the name updates the summary and the progress.
    combo->setCurrentIndex(1);
    list->item(1)->setSelected(true);
    list->item(3)->setSelected(true);
    name->setPlainText("Ola");
    for (QLabel* l : w.findChildren<QLabel*>())
      if (l->text().startsWith("Ola")) summary = l->text().toStdString();
    if (auto* bar = w.findChild<QProgressBar*>()) progress = bar->value();
    test::saveShot(w, "controls");
    w.close();
  });
  auto r = test::runScript(source.str(), examples.string());
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(summary, "Ola: Cheese, Strawberries");
  EXPECT_EQ(progress, 3);
}

}  // namespace
}  // namespace kx::gui
