// The graphical tests' harness (see harness.h).
#include "tests/gui/harness.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QPixmap>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace kx::test {
namespace {

// Re-arms itself every 10 ms from a single-shot timer instead of blocking, so the event loop keeps
// running the code that opens the dialog. started is copied into each closure, so the timeout
// still counts from the first call.
void poll(std::function<void(QWidget&)> action, QElapsedTimer started, int timeoutMs) {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal && modal->isVisible()) {
    action(*modal);
    return;
  }
  // A non-fatal failure; polling stops here and action never runs.
  if (started.elapsed() > timeoutMs) {
    ADD_FAILURE() << "no modal dialog was shown within " << timeoutMs << " ms";
    return;
  }
  QTimer::singleShot(10, [action = std::move(action), started, timeoutMs] { poll(action, started, timeoutMs); });
}

}  // namespace

void whenModalShown(std::function<void(QWidget&)> action, int timeoutMs) {
  QElapsedTimer started;
  started.start();
  // A delay of 0 puts the first check on the event loop, so the caller can go on to open the
  // dialog.
  QTimer::singleShot(0, [action = std::move(action), started, timeoutMs] { poll(action, started, timeoutMs); });
}

void pressKey(QWidget& dialog, const std::string& key) {
  QKeySequence sequence = QKeySequence::fromString(QString::fromStdString(key));
  ASSERT_FALSE(sequence.isEmpty()) << key;
  QWidget* target = QApplication::focusWidget();
  // The application's focus widget is used only when it belongs to dialog's window; otherwise the
  // dialog's own focus child is used, and failing that the dialog itself.
  if (!target || target->window() != &dialog) target = dialog.focusWidget();
  if (!target) target = &dialog;
  // Only the first key of a sequence of several, such as "Ctrl+A, B", is pressed.
  QTest::keyClick(target, sequence[0].key(), sequence[0].keyboardModifiers());
}

QWidget* child(QWidget& dialog, const std::string& name) {
  auto* widget = dialog.findChild<QWidget*>(QString::fromStdString(name));
  // EXPECT rather than ASSERT, so the function still returns, giving nullptr when the widget is
  // missing.
  EXPECT_NE(widget, nullptr) << "no widget named " << name;
  return widget;
}

QAbstractButton* button(QWidget& window, const std::string& text) {
  // Texts must match exactly, so "&OK" and "OK" differ; the first match in findChildren order
  // wins.
  for (auto* b : window.findChildren<QAbstractButton*>())
    if (b->text() == QString::fromStdString(text)) return b;
  return nullptr;
}

std::string saveShot(QWidget& window, const std::string& name) {
  const char* folder = std::getenv("KX_GUI_SHOTS");
  // An unset or empty KX_GUI_SHOTS falls back to the folder fixed at build time.
  QString dir = folder && *folder ? QString::fromUtf8(folder) : QStringLiteral(KX_GUI_SHOTS_DIR);
  QDir().mkpath(dir);
  QString path = dir + "/" + QString::fromStdString(name) + ".png";
  // A failed save is a test failure, but the path is returned anyway.
  EXPECT_TRUE(window.grab().save(path)) << path.toStdString();
  return path.toStdString();
}

}  // namespace kx::test
