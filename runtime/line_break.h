// The platform's line break, and the line ends every reader accepts.
//
// Wherever the library ends a line of text it writes (list texts, text
// files, the console, wrapped and adjusted texts, matrix texts) it writes
// kLineBreak: a line feed, as Linux tools expect.  Formats defined by an
// outside standard keep the line ends that standard requires.  Readers take
// a carriage return followed by a line feed, a lone line feed and a lone
// carriage return alike.
#pragma once

#include <cstddef>
#include <string_view>

namespace kx::runtime {

inline constexpr std::string_view kLineBreak = "\n";

// The length of the line break that starts at text[at]: 2 for CR LF, 1 for a
// lone LF or CR, 0 for none (also at or past the end).
constexpr size_t lineBreakAt(std::string_view text, size_t at) noexcept {
  if (at >= text.size()) return 0;
  if (text[at] == '\n') return 1;
  if (text[at] != '\r') return 0;
  return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
}

}  // namespace kx::runtime
