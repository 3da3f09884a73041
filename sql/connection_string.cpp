// Reading connection strings and mapping providers onto Qt Sql drivers.
#include "sql/connection_string.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <initializer_list>

#include "sql/errors.h"
#include "sql/text.h"

namespace kx::sql {
namespace {

// Narrows the view past leading and trailing whitespace. Each character is cast to unsigned char
// so that bytes above 127 reach isspace as valid values. An empty or all-blank input gives an
// empty view.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Reads a value from at (after the '='), up to the ';' that ends the pair.
std::string readValue(std::string_view text, size_t& at) {
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  // A value opening with a double quote, a single quote or a brace is quoted; a brace is closed by
  // '}', a quote by itself.
  if (at < text.size() && (text[at] == '"' || text[at] == '\'' || text[at] == '{')) {
    const char open = text[at];
    const char close = open == '{' ? '}' : open;
    std::string value;
    // A doubled closing character stands for one. For {a}}b} the loop keeps a, adds one } and
    // skips the second, then stops at the last }, giving a}b. With no closing character, the value
    // runs to the end of the text.
    for (++at; at < text.size(); ++at) {
      if (text[at] != close) {
        value += text[at];
      } else if (at + 1 < text.size() && text[at + 1] == close) {
        value += close;
        ++at;
      } else {
        ++at;
        break;
      }
    }
    // Anything between the closing quote and the ';' is ignored.
    while (at < text.size() && text[at] != ';') ++at;
    return value;
  }
  // An unquoted value runs to the next ';' or to the end, with its blanks trimmed. at is left on
  // the ';' for the caller to step over.
  const size_t end = text.find(';', at);
  std::string value(trim(text.substr(at, end == std::string_view::npos ? text.size() - at : end - at)));
  at = end == std::string_view::npos ? text.size() : end;
  return value;
}

// Returns the value of the first key in the list that is present, so keys are listed in order of
// priority; returns null when none is there. Keys must be given in lower case, as parsed keys are.
const std::string* find(const ConnectionPairs& pairs, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    auto it = pairs.find(key);
    if (it != pairs.end()) return &it->second;
  }
  return nullptr;
}

std::string get(const ConnectionPairs& pairs, std::initializer_list<const char*> keys) {
  // An absent key and an empty value both come out as an empty string.
  const std::string* value = find(pairs, keys);
  return value ? *value : std::string();
}

// Values that end up inside a driver's option list must not be able to add
// options of their own.
bool plainWord(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.' && c != '$') return false;
  return true;
}

// An empty or absent value passes. The error names only the setting and never its value.
std::string word(const ConnectionPairs& pairs, std::initializer_list<const char*> keys, const char* what) {
  std::string value = get(pairs, keys);
  if (!value.empty() && !plainWord(value)) throw EDatabaseError(std::string("Invalid value of ") + what);
  return value;
}

// At most nine digits keeps n below 10^9, inside int, so the sum cannot overflow. Signs, blanks
// and other characters raise an error. For "30" the result is 30; an empty value counts as absent
// and gives fallback.
int number(const ConnectionPairs& pairs, std::initializer_list<const char*> keys, int fallback, const char* what) {
  const std::string* value = find(pairs, keys);
  if (!value || value->empty()) return fallback;
  if (value->size() > 9) throw EDatabaseError(std::string("Invalid value of ") + what);
  int n = 0;
  for (char c : *value) {
    if (!std::isdigit(static_cast<unsigned char>(c))) throw EDatabaseError(std::string("Invalid value of ") + what);
    n = n * 10 + (c - '0');
  }
  return n;
}

void addOption(std::string& options, const std::string& option) {
  // Joins options with ';': adding b to "a" gives "a;b".
  if (!options.empty()) options += ';';
  options += option;
}

ConnectionTarget sqlite(const ConnectionPairs& pairs) {
  ConnectionTarget t;
  t.driver = "QSQLITE";
  t.database = get(pairs, {"data source", "database", "datasource"});
  if (t.database.empty()) throw EDatabaseError("No database file was given (Data Source)");
  // Mode is compared in lower case; only the read-only values add an option, and the read-write
  // values are accepted as they are.
  const std::string mode = lowerAscii(get(pairs, {"mode"}));
  if (mode == "readonly" || mode == "read") addOption(t.options, "QSQLITE_OPEN_READONLY");
  else if (!mode.empty() && mode != "readwrite" && mode != "readwritecreate")
    throw EDatabaseError("Invalid value of Mode");
  // A locked database is waited for, but not for ever.
  const int64_t seconds = number(pairs, {"busy timeout", "timeout"}, 5, "Timeout");
  // Seconds become milliseconds in 64 bits and are capped at INT32_MAX. The default 5 gives 5000;
  // the nine-digit maximum 999999999 would give 999999999000 and is capped.
  addOption(t.options, "QSQLITE_BUSY_TIMEOUT=" + std::to_string(std::min<int64_t>(seconds * 1000, INT32_MAX)));
  return t;
}

ConnectionTarget postgres(const ConnectionPairs& pairs) {
  ConnectionTarget t;
  t.driver = "QPSQL";
  t.host = get(pairs, {"host", "server", "hostname", "data source"});
  t.port = number(pairs, {"port"}, -1, "Port");
  t.database = get(pairs, {"database", "initial catalog", "dbname"});
  t.user = get(pairs, {"user id", "user", "uid", "username", "user name"});
  t.password = get(pairs, {"password", "pwd"});
  // A server that does not answer fails within a bounded time.
  addOption(t.options, "connect_timeout=" +
                           std::to_string(number(pairs, {"connect timeout", "timeout"}, 10, "Timeout")));
  // word() keeps the SSL mode and application name to one plain word, so neither can add options
  // of its own.
  if (std::string ssl = word(pairs, {"sslmode", "ssl mode"}, "SSL Mode"); !ssl.empty())
    addOption(t.options, "sslmode=" + ssl);
  if (std::string app = word(pairs, {"application name"}, "Application Name"); !app.empty())
    addOption(t.options, "application_name=" + app);
  return t;
}

}  // namespace

ConnectionTarget firebirdTarget(const ConnectionPairs& pairs) {
  ConnectionTarget t;
  t.driver = "QIBASE";
  t.database = get(pairs, {"database", "data source", "initial catalog"});
  if (t.database.empty()) throw EDatabaseError("No database was given (Database)");
  t.host = get(pairs, {"host", "server", "hostname"});
  t.port = number(pairs, {"port"}, -1, "Port");
  t.user = get(pairs, {"user id", "user", "uid", "username", "user name", "user_name"});
  t.password = get(pairs, {"password", "pwd"});
  std::string charset = word(pairs, {"charset", "character set", "lc_ctype"}, "Charset");
  // The character set defaults to UTF8. The data set reads LC_CTYPE=UTF8 back from these options
  // to learn that Firebird text lengths count four bytes per character.
  addOption(t.options, "ISC_DPB_LC_CTYPE=" + (charset.empty() ? std::string("UTF8") : charset));
  if (std::string role = word(pairs, {"role", "sql_role_name"}, "Role"); !role.empty())
    addOption(t.options, "ISC_DPB_SQL_ROLE_NAME=" + role);
  return t;
}

namespace {

// Calls f(key, value, raw) for each pair of text, raw being the pair as it
// was written.
template <class F>
void forEachPair(std::string_view text, F f) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = at;
    // A key runs to the first '=' or ';'. Once neither is left, the loop ends, so a bare word at
    // the end is dropped.
    const size_t end = text.find_first_of("=;", at);
    if (end == std::string_view::npos) break;
    if (text[end] == ';') {  // a pair without a value
      at = end + 1;
      continue;
    }
    // Keys are trimmed and lower-cased, so " User ID " and "user id" match.
    std::string key = lowerAscii(trim(text.substr(at, end - at)));
    at = end + 1;
    std::string value = readValue(text, at);
    // raw runs from the key's start to the end of the value, quotes included, and is trimmed. An
    // empty key, as in "=x", is skipped, but its value has still been read past.
    if (!key.empty()) f(key, value, trim(text.substr(start, at - start)));
    if (at < text.size() && text[at] == ';') ++at;
  }
}

// ODBC drivers read their own connection string: it goes on as written,
// without the provider.
ConnectionTarget odbc(std::string_view text) {
  ConnectionTarget t;
  t.driver = "QODBC";
  // Each pair except provider is passed on in its written form, joined by ';'. A repeated key
  // therefore stays twice in the ODBC string, though the parsed pairs keep only the last one.
  forEachPair(text, [&](const std::string& key, const std::string&, std::string_view raw) {
    if (key == "provider") return;
    if (!t.database.empty()) t.database += ';';
    t.database += raw;
  });
  return t;
}

// The engine a provider names, and its settings.
ConnectionTarget engineTarget(std::string_view text, const ConnectionPairs& pairs) {
  const std::string provider = lowerAscii(get(pairs, {"provider"}));
  // Without a provider, ODBC keys (dsn, driver, filedsn) win, and a data source alone means an
  // SQLite file.
  if (provider.empty()) {
    if (find(pairs, {"dsn", "driver", "filedsn"})) return odbc(text);
    if (find(pairs, {"data source"})) return sqlite(pairs);
    throw EDatabaseError(kNoProvider);
  }
  if (provider == "sqlite" || provider == "sqlite3") return sqlite(pairs);
  if (provider == "postgresql" || provider == "postgres" || provider == "pgsql") return postgres(pairs);
  if (provider == "firebird") return firebirdTarget(pairs);
  // Any provider beginning with "msdasql", such as "msdasql.1", goes to ODBC; rfind at position 0
  // tests only the prefix.
  if (provider == "odbc" || provider.rfind("msdasql", 0) == 0) return odbc(text);
  throw EDatabaseError(kNoProvider);
}

}  // namespace

ConnectionPairs parseConnectionString(std::string_view text) {
  ConnectionPairs pairs;
  // Map assignment lets a later key replace an earlier one.
  forEachPair(text, [&](const std::string& key, const std::string& value, std::string_view) { pairs[key] = value; });
  return pairs;
}

ConnectionTarget connectionTarget(std::string_view text) {
  const ConnectionPairs pairs = parseConnectionString(text);
  ConnectionTarget t = engineTarget(text, pairs);
  // The login data, for the login prompt, also where the engine has no use
  // for them.
  if (t.user.empty()) t.user = get(pairs, {"user id", "user", "uid", "username", "user name"});
  if (t.password.empty()) t.password = get(pairs, {"password", "pwd"});
  return t;
}

}  // namespace kx::sql
