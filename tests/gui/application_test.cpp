// The application object: made on demand, leaving the C library's locale
// as it was; the display probe and the answers of KX_TEST_DIALOG_KEYS.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/application.h"
#include "tests/gui/harness.h"
#include "vm/errors.h"

namespace kx::gui {
namespace {

TEST(GuiApplication, OffscreenCountsAsADisplayAndTheLocaleStaysAsItWas) {
  ASSERT_TRUE(displayAvailable());
  std::string before = std::setlocale(LC_ALL, nullptr);
  application();
  EXPECT_TRUE(applicationStarted());
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", 1.5);
  EXPECT_STREQ(text, "1.50");
}

// A dialog of two buttons and an edit box, shown as the library shows its own.
struct SmallDialog {
  QDialog dialog;
  QLineEdit* edit = new QLineEdit(&dialog);
  QPushButton* ok = new QPushButton("OK", &dialog);
  SmallDialog() {
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(edit);
    layout->addWidget(ok);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  }
};

TEST(GuiApplication, ModalDialogsAreAnsweredByTheHarness) {
  application();
  SmallDialog escaped;
  test::whenModalShown([](QWidget& d) { test::pressKey(d, "Escape"); });
  EXPECT_EQ(execModal(escaped.dialog), int(QDialog::Rejected));
  SmallDialog confirmed;
  test::whenModalShown([](QWidget& d) {
    test::saveShot(d, "small_dialog");
    test::pressKey(d, "Return");
  });
  EXPECT_EQ(execModal(confirmed.dialog), int(QDialog::Accepted));
}

TEST(GuiApplication, AnExceptionInAHandlerClosesTheDialogAndIsRethrownAfterIt) {
  application();
  SmallDialog d;
  bool sawChecked = true;
  QObject::connect(d.ok, &QPushButton::clicked, &d.dialog, guarded([&](bool checked) { sawChecked = checked; }));
  QObject::connect(d.ok, &QPushButton::clicked, &d.dialog, guarded([] { throw EKXError("inside a handler"); }));
  test::whenModalShown([&](QWidget&) { d.ok->click(); });
  try {
    execModal(d.dialog);
    ADD_FAILURE() << "no exception";
  } catch (const EKXError& e) {
    EXPECT_STREQ(e.what(), "inside a handler");
  }
  EXPECT_FALSE(d.dialog.isVisible());
  EXPECT_FALSE(sawChecked);  // the slot that takes the signal's argument got it
}

}  // namespace
}  // namespace kx::gui
