// Connection strings and the parameters of SQL texts: the parsing that
// decides what a script connects to and what its values bind to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/connection_string.h"
#include "sql/errors.h"
#include "sql/sql_text.h"

namespace kx::sql {
namespace {

TEST(ConnectionString, PairsQuotesAndBraces) {
  struct Case {
    std::string text, key, value;
  } cases[] = {
      {"Data Source=a.db", "data source", "a.db"},
      {"  DATA SOURCE  =  a b.db  ;x=1", "data source", "a b.db"},
      {"Password=\"p;w\"\"d\";User=u", "password", "p;w\"d"},
      {"Password='it''s';User=u", "password", "it's"},
      {"Driver={My Driver}}s};DSN=x", "driver", "My Driver}s"},
      {"a=1;;noValue;a=2", "a", "2"},
      {"k=\"unterminated", "k", "unterminated"},
      {"k=\"q\" trailing;n=1", "k", "q"},
  };
  for (const Case& c : cases) {
    ConnectionPairs pairs = parseConnectionString(c.text);
    // Keys come back lower-cased with surrounding spaces trimmed; a later duplicate replaces an
    // earlier one, an entry with no "=" is skipped, doubled quotes inside quotes and "}}" inside
    // braces stand for one character, an unterminated quote runs to the end, and text after a
    // closing quote is dropped up to the next ";".
    ASSERT_TRUE(pairs.count(c.key)) << c.text;
    EXPECT_EQ(pairs[c.key], c.value) << c.text;
  }
  EXPECT_TRUE(parseConnectionString("").empty());
  // Empty entries and an entry with an empty key add no pairs.
  EXPECT_TRUE(parseConnectionString(";;;=x;").empty());
}

TEST(ConnectionString, ProvidersAndTheirKeys) {
  ConnectionTarget t = connectionTarget("Provider=SQLite;Data Source=:memory:");
  EXPECT_EQ(t.driver, "QSQLITE");
  EXPECT_EQ(t.database, ":memory:");
  // With no Timeout key SQLite gets a busy timeout of 5000; on the next line Timeout=2 becomes
  // 2000, Mode=ReadOnly adds the read-only option, and a string with no Provider key still maps to
  // the SQLite driver.
  EXPECT_EQ(t.options, "QSQLITE_BUSY_TIMEOUT=5000");
  EXPECT_EQ(connectionTarget("Data Source=x.db;Mode=ReadOnly;Timeout=2").options,
            "QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000");

  t = connectionTarget("Provider=PostgreSQL;Server=db.example;Port=5433;Initial Catalog=shop;UID=ann;PWD=secret");
  EXPECT_EQ(t.driver, "QPSQL");
  EXPECT_EQ(t.host, "db.example");
  EXPECT_EQ(t.port, 5433);
  EXPECT_EQ(t.database, "shop");
  EXPECT_EQ(t.user, "ann");
  EXPECT_EQ(t.password, "secret");
  // Server, Port, Initial Catalog, UID and PWD fill host, port, database, user and password.
  EXPECT_EQ(t.options, "connect_timeout=10");

  t = connectionTarget("Provider=Firebird;Database=/data/x.fdb;User ID=SYSDBA;Password=k;Role=reader");
  EXPECT_EQ(t.driver, "QIBASE");
  EXPECT_EQ(t.database, "/data/x.fdb");
  // The role becomes a role option after the fixed UTF8 character-set option.
  EXPECT_EQ(t.options, "ISC_DPB_LC_CTYPE=UTF8;ISC_DPB_SQL_ROLE_NAME=reader");

  t = connectionTarget("DSN=books; UID=u;Provider=MSDASQL;PWD={a;b};;");
  EXPECT_EQ(t.driver, "QODBC");
  // For ODBC the pairs other than Provider are joined back into the database string, with spaces
  // trimmed, empty entries dropped and braces kept.
  EXPECT_EQ(t.database, "DSN=books;UID=u;PWD={a;b}");
  EXPECT_EQ(connectionTarget("Provider=MSDASQL;Driver={SQLite3};Database=x").driver, "QODBC");
}

TEST(ConnectionString, RefusalsNeverQuoteTheString) {
  const char* refused[] = {
      "",
      "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x.mdb;Password=hunter2",
      "Provider=SQLOLEDB;Server=x;Password=hunter2",
      "Provider=SQLite;Password=hunter2",
      "Provider=PostgreSQL;Port=54x;Password=hunter2",
      "Provider=PostgreSQL;SSLMode=disable host=evil;Password=hunter2",
      "Provider=Firebird;Database=x;Role=\"a;ISC_DPB_X=1\";Password=hunter2",
  };
  // Each string must be refused, and the error text must not contain the password it carries.
  for (const char* text : refused) {
    try {
      connectionTarget(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos) << e.what();
    }
  }
  try {
    connectionTarget("Provider=Oracle;Data Source=x");
  } catch (const EDatabaseError& e) {
    // A provider outside the supported ones is reported with the fixed kNoProvider message.
    EXPECT_STREQ(e.what(), kNoProvider);
  }
  // Keys the engine does not know are ignored, never passed on.
  EXPECT_EQ(connectionTarget("Provider=Firebird;Database=x;ISC_DPB_X=1;Role=a;b").options,
            "ISC_DPB_LC_CTYPE=UTF8;ISC_DPB_SQL_ROLE_NAME=a");
}

TEST(SqlText, ParametersByNameAndPosition) {
  struct Case {
    std::string sql, text;
    std::vector<std::string> names;
    std::vector<int> positions;
  } cases[] = {
      {"select * from t where a = :A and b = :b or a = :a", "select * from t where a = ? and b = ? or a = ?",
       {"a", "b"}, {0, 1, 0}},
      {"insert into t values (?, :x, ?)", "insert into t values (?, ?, ?)", {"", "x", ""}, {0, 1, 2}},
      {"select ':no', \":no\", x::int from t -- :no\n where y = :yes /* :no */",
       "select ':no', \":no\", x::int from t -- :no\n where y = ? /* :no */", {"yes"}, {0}},
      {"select 'it''s :no' || :v", "select 'it''s :no' || ?", {"v"}, {0}},
      {"select :1, : x, 'open", "select :1, : x, 'open", {}, {}},
  };
  for (const Case& c : cases) {
    // Named parameters become "?" and are matched to names without regard to case, so :A and :a
    // share slot 0; a bare "?" gets an empty name and its own slot; quotes, comments and "::"
    // casts are left alone; ":1", ": x" and text after an unclosed quote yield no parameters.
    SqlText t = scanSqlText(c.sql);
    EXPECT_EQ(t.text, c.text) << c.sql;
    EXPECT_EQ(t.names, c.names) << c.sql;
    EXPECT_EQ(t.positions, c.positions) << c.sql;
  }
}

}  // namespace
}  // namespace kx::sql
