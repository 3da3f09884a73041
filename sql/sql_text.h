// The parameters of an SQL text.
//
// A script names parameters as ":name" or leaves them as "?"; the engines
// get "?" everywhere, bound by position, so that ":name" means the same on
// every engine and a name used twice binds one value twice.  Quoted texts,
// quoted names, comments and "::" casts are passed over.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kx::sql {

struct SqlText {
  std::string text;                // with every parameter as "?"
  std::vector<std::string> names;  // the parameters: distinct names in order, "" for each "?"
  std::vector<int> positions;          // for each "?" of text, its parameter
};

SqlText scanSqlText(std::string_view sql);

}  // namespace kx::sql
