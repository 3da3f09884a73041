// Connection strings: "key=value;key=value" texts, and what they ask for.
//
// Keys are matched without regard to case and blanks around them; a value
// may be quoted with double or single quotes (a doubled quote stands for
// one) or, as ODBC drivers write them, with braces ("{...}", "}}" for "}").
// Pairs without "=" and empty pairs are ignored; a later key replaces an
// earlier one.  Nothing here is Qt: the parser is fuzzed on its own.
//
// Errors never quote the string: it may hold a password.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace kx::sql {

// The pairs of a connection string, keys in lower case.
using ConnectionPairs = std::map<std::string, std::string>;
ConnectionPairs parseConnectionString(std::string_view text);

// What to connect to: a Qt Sql driver name and its settings.
struct ConnectionTarget {
  std::string driver;    // QSQLITE, QPSQL, QIBASE or QODBC
  std::string database;  // file, database name, "host:path", or the ODBC string
  std::string host;
  int port = -1;
  std::string user, password;
  std::string options;   // the driver's connect options ("KEY=value;...")
};

// Firebird's settings from pairs (the keys of a connection string, or of
// CIBConnection's Params lines).
ConnectionTarget firebirdTarget(const ConnectionPairs& pairs);

// The target of a connection string; raises EDatabaseError "Provider
// cannot be found. It may not be properly installed." for a provider that
// has no engine here.
ConnectionTarget connectionTarget(std::string_view text);

// The message of a provider without an engine.
inline constexpr const char* kNoProvider = "Provider cannot be found. It may not be properly installed.";

}  // namespace kx::sql
