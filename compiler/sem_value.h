// One cell of the parser's value stack: the value of a token once shifted,
// or of a grammar symbol once reduced.  The semantic layer adds the fields it
// needs (type descriptors, code offsets, identifier references); the driver
// only moves cells around.
#pragma once

#include <cstdint>
#include <string>

namespace kx {

struct SemValue {
  int32_t token = 0;   // terminal code of a shifted token; 0 for a nonterminal
  int32_t line = 0;    // position of the token (of the first token for a nonterminal
  int32_t column = 0;  //   when the semantic layer sets it)
  int32_t i = 0;       // integer, char code, boolean (1 true, 0 false), count, flag, mode
  long double r = 0;   // real literal (80-bit extended until stored as a Real)
  std::string text;    // identifier or string literal text (at most 254 bytes)

  // Moves `other` in; cheaper than the move assignment for the common empty text.
  void take(SemValue& other) {
    token = other.token;
    line = other.line;
    column = other.column;
    i = other.i;
    r = other.r;
    if (other.text.empty()) text.clear();
    else text = std::move(other.text);
  }

  void clear() {
    token = line = column = i = 0;
    r = 0;
    text.clear();
  }
};

}  // namespace kx
