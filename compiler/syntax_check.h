// Syntax check: the lexer and the parser without semantic actions.  Reports
// lexical and syntax errors exactly as a compilation would; used by
// `kxvm -syntax FILE` and by tools that want a fast check.
#pragma once

#include <string>
#include <string_view>

#include "compiler/diagnostics.h"
#include "compiler/lexer.h"

namespace kx {

struct SyntaxCheckOptions {
  int tabWidth = 1;
  LexerHost* host = nullptr;  // switches and resources; none: ignored
};

// Checks a source file (".kxs" is added to a name without extension).  A file that cannot be opened adds "Cannot open file
// '%s'" (without position) to `errors` as it stands and returns false;
// otherwise `errors` is cleared and holds the diagnostics of the check.
// True when the source parsed without errors.
bool syntaxCheck(const std::string& file, TKXErrors& errors, const SyntaxCheckOptions& options = {});

// The same for a source held in memory; `fileName` names it in diagnostics.
bool syntaxCheckText(std::string_view source, const std::string& fileName, TKXErrors& errors,
                     const SyntaxCheckOptions& options = {});

}  // namespace kx
