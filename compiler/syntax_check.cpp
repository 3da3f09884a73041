// Syntax check: parse with no semantics attached.
#include "compiler/syntax_check.h"

#include <filesystem>

#include "compiler/messages.h"
#include "compiler/parser.h"

namespace kx {

namespace {

// Acceptance by the parser is not enough: any error counted in `errors`, the list Diagnostics
// writes to, also fails the check.
bool check(Lexer& lexer, Diagnostics& diagnostics, TKXErrors& errors) {
  Parser parser(lexer, diagnostics);
  Parser::Result result = parser.parse();
  // The include files the lexer opened are closed whatever the parse result.
  lexer.closeIncludes();
  return result == Parser::Result::Accepted && errors.ErrorCount() == 0;
}

}  // namespace

bool syntaxCheckText(std::string_view source, const std::string& fileName, TKXErrors& errors,
                     const SyntaxCheckOptions& options) {
  errors.Clear();
  Diagnostics diagnostics(errors);
  Lexer lexer(diagnostics, options.host);
  diagnostics.setPositionSource(&lexer);
  lexer.setTabWidth(options.tabWidth);
  lexer.start(source, fileName);
  return check(lexer, diagnostics, errors);
}

bool syntaxCheck(const std::string& name, TKXErrors& errors, const SyntaxCheckOptions& options) {
  // Like a compilation: a name without extension gets ".kxs".
  std::string file = name;
  if (!std::filesystem::path(file).has_extension()) file += ".kxs";
  std::string text;
  if (!Lexer::readSourceFile(file, text)) {
    // Unlike syntaxCheckText, `errors` is not cleared here; the message names the name as given,
    // without the added extension.
    errors.Add(formatMessage(msg::CannotOpenFile, {name}), "", TKXErrors::kError, 0, 0);
    return false;
  }
  std::error_code ec;
  // When the absolute path cannot be formed, diagnostics fall back to the name with its extension.
  std::string full = std::filesystem::absolute(file, ec).lexically_normal().string();
  return syntaxCheckText(text, ec ? file : full, errors, options);
}

}  // namespace kx
