// The scanner of script sources: bytes to tokens, with the include stack, the
// three directives ({$I name}, {$R name}, {$X+}/{$X-}), literal conversion and
// the positions every diagnostic carries.  The rule table is in lexer.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/diagnostics.h"
#include "compiler/sem_value.h"

namespace kx {

// What the directives reach outside the scanner.  The compiler forwards
// resources to TKXVM::AddResourceFile of the current machine and switches to
// its options word; a syntax check may ignore both.
class LexerHost {
 public:
  virtual ~LexerHost() = default;
  // {$X+} / {$X-}: letter upper-cased; any letter, including unknown ones.
  virtual void onSwitch(char letter, bool on) { (void)letter, (void)on; }
  // {$R name}: an existing file, resolved.
  virtual void onResourceFile(const std::string& path) { (void)path; }
  // {$I name}: the file opened, resolved.
  virtual void onIncludeFile(const std::string& path) { (void)path; }
};

class Lexer : public PositionSource {
 public:
  // Returned by next() after a lexical failure (already recorded, or the
  // silent failure of a blank after `.`): the caller asks again.
  static constexpr int kFailed = -2;
  // Token text is held in 255 bytes: a match needing more is a hard error.
  static constexpr size_t kMaxTokenLength = 255;

  explicit Lexer(Diagnostics& diagnostics, LexerHost* host = nullptr);
  ~Lexer() override;

  // Starts scanning a source held in memory, at line 1, column 1.
  void start(std::string_view source, std::string fileName);
  // Reads a whole source file the way the scanner sees it: carriage returns
  // dropped, ending at the first zero byte.  False for anything that is not a
  // readable regular file.
  static bool readSourceFile(const std::string& path, std::string& out);

  void setTabWidth(int width) { tabWidth_ = width > 0 ? width : 1; }

  // The next token code (grammar::tok), kFailed, or tok::End at the end of
  // the main source.  Identifier, literal and position go to `value`.
  int next(SemValue& value);

  // Puts text back before the next byte to be read; the column steps back by
  // its length (the text is a keyword, on one line).
  void pushBack(std::string_view text);

  // Text of the last token as written (valid until the next call to next()).
  std::string_view tokenText() const;

  // Closes every open include file (the end of a compilation).
  void closeIncludes();
  size_t includeDepth() const { return includes_.size(); }

  const std::string& currentFileName() const override;
  int32_t tokenLine() const override { return tokenLine_; }
  int32_t tokenColumn() const override { return tokenColumn_; }
  int32_t line() const;
  int32_t column() const;

 private:
  struct Source;
  enum class Mode { Normal, MemberName };

  void advance(size_t n);          // consumes n bytes, counting lines and columns
  void skipPlain(size_t n);        // consumes n bytes known to hold no line feed or tab
  void markToken(size_t length);   // the current position starts a token of that length
  [[noreturn]] void tooLong();
  int fail(const std::string& message);

  int scanIdentifierOrKeyword(SemValue& value);
  int scanMemberName(SemValue& value);
  int scanNumber(SemValue& value);
  int scanCharCode(SemValue& value);
  int scanQuoted(SemValue& value);
  int scanBrace();
  void skipBraceComment();
  void includeDirective(std::string name);
  void resourceDirective(const std::string& name);
  bool endOfSource();  // false at the end of the main source

  Diagnostics& diagnostics_;
  LexerHost* host_;
  std::unique_ptr<Source> current_;
  std::vector<std::unique_ptr<Source>> includes_;
  Mode mode_ = Mode::Normal;
  int tabWidth_ = 1;
  int32_t tokenLine_ = 0;
  int32_t tokenColumn_ = 0;
  size_t tokenStart_ = 0;
  size_t tokenLength_ = 0;
};

}  // namespace kx
