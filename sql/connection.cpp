// Connections: opening, statements, transactions and the data sets that
// use them.
#include "sql/connection.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include "classes/cstrings.h"
#include "classes/data_link.h"
#include "classes/events.h"
#include "sql/data_set.h"
#include "sql/errors.h"
#include "sql/qt_start.h"
#include "sql/qt_text.h"
#include "sql/text.h"

namespace kx::sql {
namespace {

// Level 2 gives "kx_savepoint_2"; level 1 is the real transaction and has no savepoint.
std::string savepoint(int32_t level) { return "kx_savepoint_" + std::to_string(level); }

// Runs a statement of the library's own (savepoints).
void runOwn(QSqlDatabase& db, const std::string& sql) {
  QSqlQuery query(db);
  if (!query.exec(qtText(sql))) throwDatabaseError(query.lastError(), "The statement failed");
}

}  // namespace

// Only statements that begin with one of these words report affected rows; a SELECT gives 0
// whatever the driver says.
int32_t rowsChanged(QSqlQuery& query) {
  const QString text = query.lastQuery().trimmed();
  static const char* const changing[] = {"insert", "update", "delete", "merge", "replace", "upsert", "with"};
  bool changes = false;
  for (const char* word : changing) {
    const qsizetype n = qsizetype(std::strlen(word));
    // The word must end at a non-alphanumeric character, so "inserted" is not taken for "insert".
    if (text.startsWith(QLatin1String(word), Qt::CaseInsensitive) && (text.size() == n || !text[n].isLetterOrNumber()))
      changes = true;
  }
  if (!changes) return 0;
  const int n = query.numRowsAffected();
  // A driver that cannot tell answers -1, which becomes 0.
  return n < 0 ? 0 : n;
}

CDataConnection::CDataConnection() {
  static std::atomic<uint64_t> counter{0};
  // Every connection gets a distinct Qt connection name, "kx-connection-1", "kx-connection-2" and
  // so on.
  name_ = QStringLiteral("kx-connection-%1").arg(++counter);
}

// Each data set is looked up by handle just before f runs on it, so one that
// an event of another freed is passed over.
template <class F>
void CDataConnection::forEachDataSet(F f) const {
  // The loop works on a copy of the handles, so a data set that detaches itself inside f does not
  // disturb it.
  for (uint32_t handle : std::vector(dataSets_))
    if (auto* ds = dynamic_cast<CDataSet*>(classes::findObject(handle))) f(*ds);
}

CDataConnection::~CDataConnection() {
  // Data sets hear that the connection is gone before the database is dropped.
  forEachDataSet([](CDataSet& ds) { ds.connectionGone(); });
  dataSets_.clear();
  dropDatabase();
}

// Qt removes a connection by name once nothing holds it.
void CDataConnection::dropDatabase() {
  if (!db_.isValid()) return;
  db_.close();
  // db_ lets go of its handle before the name is removed.
  db_ = QSqlDatabase();
  QSqlDatabase::removeDatabase(name_);
}

bool CDataConnection::connected() const { return db_.isValid() && db_.isOpen(); }

void CDataConnection::open() {
  // Opening must happen on the main thread; an open connection is left as it is.
  requireMainThread();
  if (connected()) return;
  startQt();
  ConnectionTarget t = target();
  if (loginPrompt) {
    if (onLogin) {
      // The handler sees the login data and may change what is connected to.
      classes::fireEvent(onLogin, this, classes::textArg(t.user), classes::textArg(t.password));
      // The handler may have changed the connection's properties, so the target is read again.
      t = target();
    } else {
      classes::LoginPrompter prompt = classes::loginPrompter();
      std::string user = t.user, password = t.password;
      // With no prompter installed, or a cancelled prompt, nothing is connected.
      if (!prompt || !prompt("Database Login", user, password)) throw EDatabaseError("Login cancelled");
      t.user = user;
      t.password = password;
    }
  }
  // The driver is checked before dropDatabase, so an unknown driver leaves any existing connection
  // untouched.
  if (!QSqlDatabase::isDriverAvailable(qtText(t.driver))) throw EDatabaseError(kNoProvider);
  dropDatabase();
  db_ = QSqlDatabase::addDatabase(qtText(t.driver), name_);
  db_.setDatabaseName(qtText(t.database));
  if (!t.host.empty()) db_.setHostName(qtText(t.host));
  // A negative port leaves the driver's default.
  if (t.port >= 0) db_.setPort(t.port);
  if (!t.user.empty()) db_.setUserName(qtText(t.user));
  if (!t.password.empty()) db_.setPassword(qtText(t.password));
  db_.setConnectOptions(qtText(t.options));
  const bool opened = db_.open();
  // The password stays only as long as connecting needs it.
  db_.setPassword(QString());
  if (!opened) {
    // The error is copied before dropDatabase, because afterwards db_ no longer holds it.
    const QSqlError error = db_.lastError();
    dropDatabase();
    throwDatabaseError(error, "The connection failed");
  }
  // A fresh connection has no transaction.
  depth_ = 0;
  // The engine's notices ("table does not exist, skipping") are not errors
  // and would otherwise go to standard error.
  if (t.driver == "QPSQL") QSqlQuery(db_).exec(QStringLiteral("SET client_min_messages TO warning"));
  classes::fireEvent(onConnect, this);
}

void CDataConnection::close() {
  if (!connected()) return;
  // Data sets are closed and unprepared while the database is still open.
  forEachDataSet([](CDataSet& ds) {
    ds.close();
    ds.unprepare();
  });
  // An open transaction is rolled back, not committed, on close.
  if (depth_ > 0 && db_.isOpen()) db_.rollback();
  depth_ = 0;
  db_.close();
  classes::fireEvent(onDisconnect, this);
}

// Statements and transactions open the connection on demand through this call.
QSqlDatabase& CDataConnection::database() {
  requireMainThread();
  if (!connected()) open();
  return db_;
}

int32_t CDataConnection::execute(std::string_view sql) {
  QSqlQuery query(database());
  if (!query.exec(qtText(sql))) throwDatabaseError(query.lastError(), "The statement failed");
  return rowsChanged(query);
}

int32_t CDataConnection::beginTransaction() {
  QSqlDatabase& db = database();
  if (depth_ == 0) {
    if (!db.transaction()) throwDatabaseError(db.lastError(), "The transaction could not be started");
  } else {
    // Nested levels are savepoints named after the new depth: at depth 1 this runs SAVEPOINT
    // kx_savepoint_2.
    runOwn(db, "SAVEPOINT " + savepoint(depth_ + 1));
  }
  // The depth changes only after the transaction or savepoint has started.
  return ++depth_;
}

void CDataConnection::endTransaction(bool commit) {
  // This uses db_ directly, so ending a transaction never reopens a connection.
  if (depth_ == 0 || !connected()) throw EDatabaseError("No transaction is active");
  if (depth_ > 1) {
    // Rolling back a nested level returns to its savepoint and then releases it; committing only
    // releases it.
    if (!commit) runOwn(db_, "ROLLBACK TO SAVEPOINT " + savepoint(depth_));
    runOwn(db_, "RELEASE SAVEPOINT " + savepoint(depth_));
  } else if (!(commit ? db_.commit() : db_.rollback())) {
    throwDatabaseError(db_.lastError(), "The transaction could not be ended");
  }
  // The depth drops only after a successful end, so a failed one can be retried.
  --depth_;
}

void CDataConnection::commit() { endTransaction(true); }
void CDataConnection::rollback() { endTransaction(false); }

void CDataConnection::endRetaining(bool commit) {
  // At depth 3 three levels end and three begin again; with none active, one transaction is begun.
  const int32_t depth = std::max<int32_t>(depth_, 1);
  while (depth_ > 0) endTransaction(commit);
  for (int32_t i = 0; i < depth; ++i) beginTransaction();
  // Data sets reopen after the new transactions have begun.
  forEachDataSet([](CDataSet& ds) { ds.reopenAtSameRecord(); });
}

void CDataConnection::attach(CDataSet& dataSet) {
  // A data set is recorded only once, by handle.
  if (std::find(dataSets_.begin(), dataSets_.end(), dataSet.handle()) == dataSets_.end())
    dataSets_.push_back(dataSet.handle());
}

void CDataConnection::detach(CDataSet& dataSet) {
  dataSets_.erase(std::remove(dataSets_.begin(), dataSets_.end(), dataSet.handle()), dataSets_.end());
}



// The Params list exists from construction on.
CIBConnection::CIBConnection() { params(); }

CIBConnection::~CIBConnection() { classes::freeObject(params_); }

uint32_t CIBConnection::params() {
  // A handle that no longer finds an object gets a new, empty list.
  if (!classes::findObject(params_)) {
    auto* list = new classes::CStrings;
    params_ = list->handle();
  }
  return params_;
}

// The Params lines the connection reads, under the keys a Firebird
// connection string has for them.
ConnectionTarget CIBConnection::target() const {
  // Without a database name nothing is built.
  if (databaseName.empty()) throw EDatabaseError("No database name was given");
  ConnectionPairs pairs{{"database", databaseName}};
  if (auto* list = dynamic_cast<classes::CStrings*>(classes::findObject(params_))) {
    const classes::Strings& p = list->list();
    for (int32_t i = 0; i < p.count(); ++i) {
      const std::string name = lowerAscii(p.name(i));
      // Only these four keys are taken; names are compared in lowercase, and a later line
      // overwrites an earlier one.
      if (name != "user_name" && name != "password" && name != "lc_ctype" && name != "sql_role_name") continue;
      const std::string line = p.get(i);
      // The value is the text after the first '='; a line without one gives its whole text,
      // because npos + 1 wraps to 0.
      pairs[name] = line.substr(line.find('=') + 1);
    }
  }
  return firebirdTarget(pairs);
}

}  // namespace kx::sql
