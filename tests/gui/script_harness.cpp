// Running scripts inside the graphical tests (tests/gui/script_harness.h).
#include "tests/gui/script_harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include "gui/application.h"
#include "gui/gui.h"
#include "sql/sql.h"
#include "runners/compile_hook.h"
#include "vm/errors.h"
#include "vm/machine.h"

namespace kx::test {

// sql is given gui::startApplication as its application starter, and all exports are registered
// before compiling. The source is compiled, saved as an image, and then loaded into a second
// machine from that file, so resources reach the run through the image. When compilation fails,
// outcome returns with compiled false and the compiler's error.
ScriptOutcome runScript(const std::string& source, const std::string& dir) {
  sql::registerExports();
  sql::setApplicationStarter(gui::startApplication);
  gui::registerExports();
  ScriptOutcome outcome;
  namespace fs = std::filesystem;
  fs::path folder = dir.empty() ? fs::temp_directory_path() : fs::path(dir);
  // The name carries the process id, so parallel test processes do not overwrite each other's
  // image.
  fs::path image = folder / ("kx_gui_script_" + std::to_string(::getpid()) + ".kxx");
  {
    // The compiling machine lives only in this scope and is gone before the second machine loads
    // the image.
    auto vm = std::make_unique<TKXVM>();
    if (!compileSource(*vm, SourceRef{(folder / "script.kxs").string(), source}, outcome.error)) return outcome;
    vm->SaveToFile(image.string());
  }
  outcome.compiled = true;
  auto vm = std::make_unique<TKXVM>();
  testing::internal::CaptureStdout();
  try {
    vm->LoadFromPath(image.string());
    vm->Execute(0, nullptr, 0);
  } catch (const std::exception& e) {
    // A run-time error is recorded here, but the captured output is still collected and the image
    // is still removed below.
    outcome.error = e.what();
  }
  // Flushing first makes output still held in stdout's buffer part of what GetCapturedStdout
  // returns.
  std::fflush(stdout);
  outcome.output = testing::internal::GetCapturedStdout();
  fs::remove(image);
  return outcome;
}

QWidget* shownWindow(const std::string& title) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle().toStdString() == title) return w;
  return nullptr;
}

void afterShown(const std::string& title, std::function<void(QWidget& window)> action, int timeoutMs) {
  // The timer is parented to the application object and fires every 10 ms. On a match or a timeout
  // it stops and schedules its own deletion before doing anything else. This way the action runs
  // at most once, even if it processes events itself.
  auto* timer = new QTimer(&gui::application());
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [=] {
    if (QWidget* w = shownWindow(title)) {
      timer->stop();
      timer->deleteLater();
      action(*w);
    } else if (clock->elapsed() > timeoutMs) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "no window titled " << title << " was shown";
    }
  });
  timer->start();
}

}  // namespace kx::test
