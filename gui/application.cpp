// The application object, made on demand on the main thread, and the one
// road by which every modal dialog of the library is shown.
//
// KX_TEST_DIALOG_KEYS answers dialogs for tests: entries separated by "|",
// one for each modal dialog in the order they open; an entry is a list of
// tokens separated by blanks, each a key as QKeySequence names it ("Return",
// "Escape", "Tab", "Down", "Alt+N") or "=" followed by text to type.  The
// keys go to the dialog's focused widget once it is shown.
#include "gui/application.h"


#include <clocale>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QKeySequence>
#include <QPointer>
#include <QKeyEvent>
#include <QTimer>

#include "classes/main_queue.h"
#include "vm/app_title.h"
#include "vm/errors.h"

namespace kx::gui {
namespace {

std::exception_ptr g_pending;  // kept by keepException, rethrown by execModal

// Qt delivers every event through notify, so this is where an exception
// thrown by a handler is stopped before it unwinds through Qt's frames.
class Application : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (...) {
      keepException(std::current_exception());
      return true;
    }
  }
};

// The answers of KX_TEST_DIALOG_KEYS still to give.
std::deque<QString>& testAnswers() {
  static std::deque<QString> answers = [] {
    std::deque<QString> list;
    if (const char* keys = std::getenv("KX_TEST_DIALOG_KEYS"))
      for (const QString& entry : QString::fromUtf8(keys).split('|')) list.push_back(entry);
    return list;
  }();
  return answers;
}

void sendKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(target, &release);
}

QString keyText(int key) {
  switch (key) {
    case Qt::Key_Return: return "\r";
    case Qt::Key_Enter: return "\r";
    case Qt::Key_Escape: return "\x1b";
    case Qt::Key_Tab: return "\t";
    case Qt::Key_Space: return " ";
    default: return {};
  }
}

void sendTestKeys(QPointer<QDialog> dialog, const QString& entry) {
  for (const QString& token : entry.split(' ', Qt::SkipEmptyParts)) {
    if (!dialog || !dialog->isVisible()) return;
    // Before the window is active, its focus widget is the one it will give
    // the focus to.
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != dialog) target = dialog->focusWidget();
    if (!target) target = dialog;
    if (token.startsWith('=')) {
      for (QChar c : token.mid(1)) sendKey(target, c.isLetterOrNumber() ? c.toUpper().unicode() : 0, Qt::NoModifier, c);
      continue;
    }
    QKeySequence sequence = QKeySequence::fromString(token);
    if (sequence.isEmpty()) continue;
    QKeyCombination key = sequence[0];
    sendKey(target, key.key(), key.keyboardModifiers(), keyText(key.key()));
  }
}

// With the application object, Qt's loop serves the requests of worker
// threads too: a request wakes it with a queued call, and WaitFor waits by
// processing Qt's events, so windows repaint and timers tick meanwhile.
class QtMainLoop : public classes::MainLoop {
 public:
  void wake() override {
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(app, [] { classes::serveMainThreadRequests(); }, Qt::QueuedConnection);
  }
  void waitOnce() override { QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents); }
};

std::string applicationName() {
  std::string title = applicationTitle();
  return title.empty() ? "kestrix" : title;
}

// The one application object of the process, leaving the C library's locale
// as it was (Qt sets it from the environment).  Qt keeps argc and argv for
// the life of the object.
template <class App>
App& make() {
  static int argc = 1;
  static std::string name = applicationName();
  static char* argv[] = {name.data(), nullptr};
  std::string locale = std::setlocale(LC_ALL, nullptr);
  auto* app = new App(argc, argv);
  std::setlocale(LC_ALL, locale.c_str());
  static QtMainLoop loop;
  classes::setMainLoop(&loop);
  return *app;
}

}  // namespace

void throwNoDisplay() { throw EKXError(kNoDisplay); }

bool applicationStarted() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

QCoreApplication& coreApplication() {
  if (QCoreApplication* app = QCoreApplication::instance()) return *app;
  if (displayAvailable()) return application();
  if (!classes::isMainThread()) throw EKXError("The event loop can only be used from the main thread");
  return make<QCoreApplication>();
}

QApplication& application() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
  if (!classes::isMainThread()) throw EKXError("Windows can only be used from the main thread");
  if (!displayAvailable()) throwNoDisplay();
  auto& app = make<Application>();
  app.setQuitOnLastWindowClosed(false);
  return app;
}

void keepException(std::exception_ptr error) {
  if (!g_pending) g_pending = std::move(error);
  if (QWidget* modal = QApplication::activeModalWidget())
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
}

int execModal(QDialog& dialog) {
  dialog.setModal(true);
  if (!testAnswers().empty()) {
    QString entry = testAnswers().front();
    testAnswers().pop_front();
    QPointer<QDialog> target(&dialog);
    QTimer::singleShot(0, &dialog, [target, entry] { sendTestKeys(target, entry); });
  }
  QTimer::singleShot(0, &dialog, [&dialog] {
    dialog.raise();
    dialog.activateWindow();
  });
  int result = dialog.exec();
  if (g_pending) std::rethrow_exception(std::exchange(g_pending, nullptr));
  return result;
}

}  // namespace kx::gui
