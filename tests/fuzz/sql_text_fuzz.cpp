// Fuzz target of the database texts a script hands over: connection
// strings and SQL texts with parameters.  Any input parses without faults;
// a refused connection string never quotes itself in the error; the SQL
// text keeps everything but its parameters, each "?" bound to a parameter
// that exists, and names that are distinct.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "sql/connection_string.h"
#include "sql/errors.h"
#include "sql/sql_text.h"

using namespace kx::sql;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  for (const auto& [key, value] : parseConnectionString(input))
    if (key.empty() || key.size() > size || value.size() > size) std::abort();
  const std::string secret = "Password=\"s3cr3t-value\";" + std::string(input);
  try {
    ConnectionTarget t = connectionTarget(secret);
    if (t.driver.empty()) std::abort();
    // Options are only ever the library's own KEY=word pairs.
    for (char c : t.options)
      if (c == ' ' || c == '\'' || c == '"') std::abort();
  } catch (const EDatabaseError& e) {
    if (std::string_view(e.what()).find("s3cr3t-value") != std::string_view::npos) std::abort();
  }

  const SqlText t = scanSqlText(input);
  size_t marks = 0;
  for (char c : t.text) marks += c == '?';
  size_t inputMarks = 0;
  for (char c : input) inputMarks += c == '?';
  if (marks < t.positions.size() || marks > inputMarks + t.positions.size()) std::abort();
  std::set<std::string> names;
  for (const std::string& name : t.names)
    if (!name.empty() && !names.insert(name).second) std::abort();
  for (int p : t.positions)
    if (p < 0 || size_t(p) >= t.names.size()) std::abort();
  if (t.text.size() > size) std::abort();
  return 0;
}
