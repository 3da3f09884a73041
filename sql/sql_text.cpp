// Finding the parameters of an SQL text (see sql_text.h).
#include "sql/sql_text.h"

#include <cctype>

#include "sql/text.h"

namespace kx::sql {
namespace {

bool nameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool namePart(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Returns the index of name in out.names, appending it when new; an empty name, from a "?", never
// matches, so each "?" gets its own entry. Example: ":a ? :A" gives names {"a", ""} and positions
// {0, 1, 0}.
int parameterOf(SqlText& out, const std::string& name) {
  if (!name.empty())
    for (size_t i = 0; i < out.names.size(); ++i)
      if (out.names[i] == name) return int(i);
  out.names.push_back(name);
  return int(out.names.size() - 1);
}

}  // namespace

SqlText scanSqlText(std::string_view sql) {
  SqlText out;
  out.text.reserve(sql.size());
  size_t i = 0;
  const size_t n = sql.size();
  while (i < n) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '`') {  // copied up to the closing quote (doubled ones included)
      size_t end = i + 1;
      while (end < n && sql[end] != c) ++end;
      // Without a closing quote the rest of the text is copied.
      end = end < n ? end + 1 : n;
      out.text.append(sql.substr(i, end - i));
      i = end;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      // The newline itself is left for the plain branch to copy.
      size_t end = sql.find('\n', i);
      end = end == std::string_view::npos ? n : end;
      out.text.append(sql.substr(i, end - i));
      i = end;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      size_t end = sql.find("*/", i + 2);
      end = end == std::string_view::npos ? n : end + 2;
      out.text.append(sql.substr(i, end - i));
      i = end;
    } else if (c == ':' && i + 1 < n && sql[i + 1] == ':') {
      out.text.append("::");
      i += 2;
    } else if (c == ':' && i + 1 < n && nameStart(sql[i + 1])) {
      size_t end = i + 1;
      while (end < n && namePart(sql[end])) ++end;
      out.positions.push_back(parameterOf(out, lowerAscii(sql.substr(i + 1, end - i - 1))));
      out.text += '?';
      i = end;
    } else if (c == '?') {
      out.positions.push_back(parameterOf(out, ""));
      out.text += '?';
      ++i;
    } else {
      out.text += c;
      ++i;
    }
  }
  return out;
}

}  // namespace kx::sql
