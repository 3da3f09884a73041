// Names without regard to case: connection-string keys, parameter names
// and Params lines compare in ASCII lower case (whatever the C locale).
#pragma once

#include <string>
#include <string_view>

namespace kx::sql {

inline std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return out;
}

}  // namespace kx::sql
