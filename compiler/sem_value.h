// One cell of the parser's value stack: the value of a token once shifted,
// or of a grammar symbol once reduced.  The semantic layer adds what it needs
// (a descriptor, an identifier, a code offset); the driver only moves cells.
#pragma once

#include <cstdint>
#include <string>

#include "compiler/types.h"

namespace kx {

struct TKXIdentifier;

// What a reduced symbol holds for the semantic layer.
enum SemKind : uint8_t {
  skNone = 0,   // nothing (statements, punctuation, failed constructs)
  skValue = 1,  // an expression: desc (Access says where the value is)
  skCall = 2,   // a call being compiled: the compiler's innermost call state
  skType = 3,   // a type: desc, ident the named type (records need its size)
  skName = 4,   // a name that is not a value (module, label, type): ident
};

struct SemValue {
  int32_t token = 0;   // terminal code of a shifted token; 0 for a nonterminal
  int32_t line = 0;    // position of the token (of the first token for a nonterminal
  int32_t column = 0;  //   when the semantic layer sets it)
  int32_t i = 0;       // integer, char code, boolean (1 true, 0 false), count, flag, mode
  long double r = 0;   // real literal (80-bit extended until stored as a Real)
  std::string text;    // identifier or string literal text (at most 254 bytes)

  // Semantic layer.
  uint8_t sem = skNone;
  TValueDesc desc;               // skValue, skType
  TKXIdentifier* ident = nullptr;  // the identifier a designator or type names
  int32_t mark = 0;              // a code offset the construct remembers

  // Moves `other` in; cheaper than the move assignment for the common empty text.
  void take(SemValue& other) {
    token = other.token;
    line = other.line;
    column = other.column;
    i = other.i;
    r = other.r;
    if (other.text.empty()) text.clear();
    else text = std::move(other.text);
    sem = other.sem;
    if (sem == skValue || sem == skType) desc = other.desc;
    ident = other.ident;
    mark = other.mark;
  }

  void clear() {
    token = line = column = i = 0;
    r = 0;
    text.clear();
    sem = skNone;
    ident = nullptr;
    mark = 0;
  }
};

}  // namespace kx
