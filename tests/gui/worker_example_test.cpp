// examples/worker.kxs as a user sees it: Start runs the count in the
// background while the window stays live, the bar follows its progress,
// Cancel stops it, and a second run counts to the end.  The picture of the
// finished count is docs/images/worker.png.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include "tests/gui/harness.h"
#include "tests/gui/script_harness.h"

namespace kx::gui {
namespace {

namespace fs = std::filesystem;

QString status(QWidget& w) {
  for (QLabel* l : w.findChildren<QLabel*>())
    if (l->text().contains("prime") || l->text().contains("Counting") || l->text().contains("Cancel"))
      return l->text();
  return {};
}

// Runs Qt's loop until done() holds or 60 s have passed.
template <class Done>
bool spinUntil(Done done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

TEST(WorkerExample, TheCountRunsInTheBackgroundAndCanBeCancelled) {
  fs::path examples = fs::path(KX_SOURCE_UNITS_DIR).parent_path() / "examples";
  std::ifstream in(examples / "worker.kxs");
  std::stringstream source;
  source << in.rdbuf();
  std::string program = source.str();
  // A smaller count keeps the sanitizer builds quick.
  const std::string limit = "Limit = 2000000;";
  ASSERT_NE(program.find(limit), std::string::npos);
  program.replace(program.find(limit), limit.size(), "Limit = 200000;");

  QString cancelled, finished;
  int barWhileRunning = -1, barAtEnd = -1;
  bool startDisabledWhileRunning = false;
  test::afterShown("Prime counter", [&](QWidget& w) {
    auto* bar = w.findChild<QProgressBar*>();
    QAbstractButton* start = test::button(w, "Start");
    QAbstractButton* cancel = test::button(w, "Cancel");
    ASSERT_TRUE(bar && start && cancel);
    start->click();
    startDisabledWhileRunning = !start->isEnabled() && cancel->isEnabled();
    EXPECT_TRUE(spinUntil([&] { return bar->value() >= 2; })) << "no progress arrived";
    barWhileRunning = bar->value();
    cancel->click();
    EXPECT_TRUE(spinUntil([&] { return start->isEnabled(); })) << "the cancelled run did not complete";
    cancelled = status(w);
    start->click();
    EXPECT_TRUE(spinUntil([&] { return start->isEnabled(); })) << "the second run did not complete";
    finished = status(w);
    barAtEnd = bar->value();
    test::saveShot(w, "worker");
    w.close();
  });
  auto r = test::runScript(program, examples.string());
  EXPECT_EQ(r.error, "");
  EXPECT_TRUE(startDisabledWhileRunning);
  EXPECT_GE(barWhileRunning, 2);
  EXPECT_TRUE(cancelled.startsWith("Cancelled after ")) << cancelled.toStdString();
  EXPECT_EQ(finished.toStdString(), "17984 primes below 200000");
  EXPECT_EQ(barAtEnd, 100);
}

}  // namespace
}  // namespace kx::gui
