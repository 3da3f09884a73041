// CDataConnection and its two kinds: the script's connections to databases.
//
// A connection owns one Qt Sql connection, registered under a name of its
// own and removed with it.  The data sets that use it are kept by handle,
// so either may be freed first: closing a connection closes its data sets,
// freeing it leaves them without one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <QSqlDatabase>
#include <QSqlQuery>

#include "classes/component.h"
#include "sql/connection_string.h"

namespace kx::sql {

using classes::CComponent;
class CDataSet;

class CDataConnection : public classes::CComponent {
  KX_SCRIPT_CLASS(CDataConnection, CComponent)

 public:
  int32_t onConnect = 0, onDisconnect = 0, onLogin = 0;
  bool loginPrompt = false;

  void open();
  void close();
  bool connected() const;
  void setConnected(bool value) { value ? open() : close(); }

  // The open Qt connection (opening it first).
  QSqlDatabase& database();

  // Runs a statement that returns no records; the rows it changed.
  int32_t execute(std::string_view sql);

  // Transactions; nested levels are savepoints.
  int32_t beginTransaction();
  void commit();
  void rollback();
  bool inTransaction() const { return depth_ > 0; }
  // Commit or roll back and begin again at once; open data sets are read
  // again and stay at their record.
  void commitRetaining() { endRetaining(true); }
  void rollbackRetaining() { endRetaining(false); }

  // The data sets using this connection.
  void attach(CDataSet& dataSet);
  void detach(CDataSet& dataSet);

 protected:
  CDataConnection();
  ~CDataConnection() override;
  // What this connection connects to.
  virtual ConnectionTarget target() const = 0;

 private:
  void endTransaction(bool commit);
  void endRetaining(bool commit);
  void dropDatabase();
  template <class F>
  void forEachDataSet(F f) const;

  QString name_;  // of the Qt connection
  QSqlDatabase db_;
  int32_t depth_ = 0;
  std::vector<uint32_t> dataSets_;
};

class CAdoConnection : public CDataConnection {
  KX_SCRIPT_CLASS(CAdoConnection, CDataConnection)

 public:
  std::string connectionString;

 protected:
  ConnectionTarget target() const override { return connectionTarget(connectionString); }
};

class CIBConnection : public CDataConnection {
  KX_SCRIPT_CLASS(CIBConnection, CDataConnection)

 public:
  CIBConnection();
  std::string databaseName;
  // The Params list (a CStrings owned by the connection; made again if the
  // script freed it).
  uint32_t params();

 protected:
  ~CIBConnection() override;
  ConnectionTarget target() const override;

 private:
  uint32_t params_ = 0;
};

// The rows a statement that was run changed; 0 for statements that change
// no rows (definitions, selects), which some drivers complain about when
// asked.
int32_t rowsChanged(QSqlQuery& query);

// Registers CComponent (when no other group did) and the database classes.
void registerDatabaseClasses();

}  // namespace kx::sql
