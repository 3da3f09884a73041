// Database failures and the thread rule, and the start of Qt.
#include "sql/errors.h"

#include <clocale>
#include <string>

#include <QCoreApplication>
#include <QSqlError>

#include "classes/main_queue.h"
#include "sql/qt_start.h"
#include "sql/sql.h"

namespace kx::sql {
namespace {
void (*g_starter)() = nullptr;
}

void throwDatabaseError(const QSqlError& error, const std::string& fallback) {
  // The engine's own words first; the driver's only when the engine said
  // nothing (they never hold the login data).
  QString text = error.databaseText().trimmed();
  if (text.isEmpty()) text = error.driverText().trimmed();
  throw EDatabaseError(text.isEmpty() ? fallback : text.toStdString());
}

void requireMainThread() {
  if (!classes::isMainThread()) throw EDatabaseError("Databases can only be used from the main thread");
}

void setApplicationStarter(void (*start)()) { g_starter = start; }

void startQt() {
  if (QCoreApplication::instance()) return;
  if (g_starter) {
    g_starter();
    if (QCoreApplication::instance()) return;
  }
  static int argc = 1;
  static char name[] = "kxvm";
  static char* argv[] = {name, nullptr};
  // Qt sets the C library's locale from the environment; number and date
  // texts must not change because a database was opened.
  const std::string locale = std::setlocale(LC_ALL, nullptr);
  new QCoreApplication(argc, argv);  // lives as long as the process
  std::setlocale(LC_ALL, locale.c_str());
}

}  // namespace kx::sql
