// Line breaks, word wrapping and indentation.
#include <string>

#include "runtime/line_break.h"
#include "runtime/str_common.h"
#include "runtime/strfuncs.h"

namespace kx::rt {

using runtime::kLineBreak;
using runtime::lineBreakAt;

std::string AdjustLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      // CR LF and LF CR are one break; a lone CR or LF is one too.
      char other = c == '\r' ? '\n' : '\r';
      if (i + 1 < text.size() && text[i + 1] == other) ++i;
      out += kLineBreak;
    } else {
      out += c;
    }
  }
  detail::checkLength(int64_t(out.size()));
  return out;
}

std::string WrapText(std::string_view line, int32_t maxCol) { return WrapTextEx(line, kLineBreak, " -\t", maxCol); }

namespace {

// Columns advance by characters, so a UTF-8 sequence counts once.
bool startsCharacter(char c) { return (uint8_t(c) & 0xC0) != 0x80; }

int64_t columnsIn(std::string_view s) {
  int64_t n = 0;
  for (char c : s) n += startsCharacter(c);
  return n;
}

}  // namespace

std::string WrapTextEx(std::string_view line, std::string_view breakStr, std::string_view breakChars,
                       int32_t maxCol) {
  constexpr size_t npos = std::string_view::npos;
  auto isBreakChar = [&](char c) { return breakChars.find(c) != npos; };
  std::string out;
  const size_t n = line.size();
  size_t pos = 0;          // next byte to look at
  size_t lineStart = 0;    // first byte of the current output line
  size_t breakPos = npos;  // last byte of the text before a possible break
  int64_t col = 1;
  char quote = 0;
  while (pos < n) {
    char c = line[pos];
    size_t step = 1;
    bool existingBreak = false;
    if (quote == 0 && !breakStr.empty() && line.substr(pos).starts_with(breakStr)) {
      existingBreak = true;
      step = breakStr.size();
      breakPos = pos + step - 1;
    } else if (isBreakChar(c)) {
      if (quote == 0) breakPos = pos;
    } else if (c == '\'' || c == '"') {
      if (c == quote) {
        quote = 0;
      } else if (quote == 0) {
        quote = c;
      }
    }
    col += columnsIn(line.substr(pos, step));
    pos += step;
    if (quote != 0) continue;
    if (!existingBreak && !(col > maxCol && breakPos != npos && breakPos > lineStart)) continue;

    out.append(line.substr(lineStart, breakPos + 1 - lineStart));
    size_t next = breakPos + 1;
    if (!existingBreak) {
      // Blanks after the break go; a line break right there is this line's
      // end, and the break string written below takes its place.
      while (next < n && isBreakChar(line[next])) ++next;
      next += lineBreakAt(line, next);
      if (next < n) out.append(breakStr);
    }
    lineStart = next;
    if (pos < next) pos = next;
    col = 1 + columnsIn(line.substr(lineStart, pos - lineStart));
    breakPos = npos;
  }
  out.append(line.substr(lineStart));
  detail::checkLength(int64_t(out.size()));
  return out;
}

std::string InsertIndent(std::string_view text, int32_t count, int32_t skipFirst) {
  std::string lines = AdjustLineBreaks(text);  // every break is now kLineBreak, ending in LF
  if (count <= 0) return lines;
  detail::checkLength(count);
  std::string indent(size_t(count), ' ');
  std::string out = skipFirst ? std::string() : indent;
  for (size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    if (lines[i] == '\n') {
      out += indent;
      detail::checkLength(int64_t(out.size()));
    }
  }
  return out;
}

}  // namespace kx::rt
