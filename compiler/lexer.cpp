// The scanner: a hand-written longest-match scanner over single bytes.
//
// Rules in priority order (of two rules matching the same longest text the
// earlier one wins).  Start conditions: N normal, M member name (entered
// after a `.` that a member name follows), B brace comment.
//
//   #      cond  pattern                                          action
//   1      N     `.` + blanks/tabs* + letter (lookahead only)      DOT, enter M
//   2-3    M     `is`, `as`                                        IS / AS, back to N
//   4      M     letter|_ then letters, digits, _                  IDENT, back to N
//          M     blank or tab                                      silent failed fetch
//   5-71   N     the keywords (kKeywords; `pascal` = EXTERNAL)     keyword token
//   72     N     ( ) * + , - . / : ; < = > ? @ [ ]                 that symbol
//   73-74  N     `..`  `...`                                       DOTDOT / ELLIPSIS
//   75-82  N     := <= <> >= ++ -- += -=                           two-character token
//   83     N     blank, tab, form feed, line feed                  skip
//   84     N     `//` to the line feed (included) or end           skip
//   85     N     `{` blanks* `$` I|i blank+ text-without-} `}`     include directive
//   86     N     the same with R|r                                 resource directive
//   87     N     `{` blanks* `$` letter|_ +|- blanks* `}`          switch directive
//   88     N     byte 0 (end of the source)                        end of file / include
//   89     N     `{`                                               enter B
//   90-91  B     `}` / any other byte                              back to N / skip
//   92     N     digits, or `$` hex digits                         INTCONST
//   93     N     digits `.` digits [exp], or digits exp            REALCONST
//                (exp = e|E [+|-] digits)
//   94     N     `true`, `false`                                   BOOLCONST
//   95     N     `#` digits, or `#$` hex digits                    CHARCONST by code
//   96     N     quote, one character (or a doubled quote), quote  CHARCONST
//   97     N     quote, (non-line-feed | doubled quote)*, quote    STRCONST
//                or line feed                                      (line feed: "Unterminated string")
//   98     N     letter|_ then letters, digits, _                  IDENT
//   99     N     any other byte                                    "Unknown symbol: %s"
//
// Sources are read whole: carriage returns are dropped and the first zero
// byte ends the text, exactly as if read byte by byte; the std::string's
// terminating zero then stands for the end of the stream, so the scanner can
// always look one byte ahead.  Scanning starts behind a UTF-8 byte-order
// mark and a `#!` first line (programStart), in every source alike: the
// main one, units and included files.
#include "compiler/lexer.h"

#include <locale.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "compiler/messages.h"
#include "compiler/parser_tables.h"
#include "vm/errors.h"

namespace kx {

namespace tok = grammar::tok;

struct Lexer::Source {
  std::string text;
  std::string fileName;
  size_t pos = 0;
  int32_t line = 1;
  int32_t column = 1;
};

namespace {

bool isLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isIdentStart(unsigned char c) { return isLetter(c) || c == '_'; }
bool isIdentChar(unsigned char c) { return isIdentStart(c) || isDigit(c); }
bool isHexDigit(unsigned char c) { return isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
int hexValue(unsigned char c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// Rules 5-71 and 94: keywords and the two boolean literals.
struct Keyword {
  const char* text;
  int16_t token;
};
constexpr Keyword kKeywords[] = {
    {"addr", tok::ADDR}, {"and", tok::AND}, {"array", tok::ARRAY}, {"as", tok::AS}, {"begin", tok::BEGIN},
    {"break", tok::BREAK}, {"case", tok::CASE}, {"const", tok::CONST}, {"constructor", tok::CONSTRUCTOR},
    {"continue", tok::CONTINUE}, {"dec", tok::DEC}, {"destructor", tok::DESTRUCTOR}, {"div", tok::DIV},
    {"do", tok::DO}, {"downto", tok::DOWNTO}, {"else", tok::ELSE}, {"end", tok::END}, {"except", tok::EXCEPT},
    {"exit", tok::EXIT}, {"external", tok::EXTERNAL}, {"finally", tok::FINALLY}, {"for", tok::FOR},
    {"forward", tok::FORWARD}, {"function", tok::FUNCTION}, {"goto", tok::GOTO}, {"halt", tok::HALT},
    {"high", tok::HIGH}, {"if", tok::IF}, {"in", tok::IN}, {"inc", tok::INC},
    {"implementation", tok::IMPLEMENTATION}, {"interface", tok::INTERFACE}, {"is", tok::IS},
    {"label", tok::LABEL}, {"length", tok::LENGTH}, {"low", tok::LOW}, {"mod", tok::MOD}, {"nil", tok::NIL},
    {"not", tok::NOT}, {"object", tok::OBJECT}, {"of", tok::OF}, {"or", tok::OR}, {"pascal", tok::EXTERNAL},
    {"procedure", tok::PROCEDURE}, {"program", tok::PROGRAM}, {"property", tok::PROPERTY},
    {"raise", tok::RAISE}, {"record", tok::RECORD}, {"repeat", tok::REPEAT}, {"set", tok::SET},
    {"sizeof", tok::SIZEOF}, {"shl", tok::SHL}, {"shr", tok::SHR}, {"stdcall", tok::STDCALL},
    {"str", tok::STR}, {"then", tok::THEN}, {"to", tok::TO}, {"try", tok::TRY}, {"type", tok::TYPE},
    {"union", tok::UNION}, {"unit", tok::UNIT}, {"until", tok::UNTIL}, {"uses", tok::USES},
    {"val", tok::VAL}, {"var", tok::VAR}, {"while", tok::WHILE}, {"xor", tok::XOR},
    {"true", tok::BOOLCONST}, {"false", tok::BOOLCONST},
};
constexpr size_t kLongestKeyword = 14;  // "implementation"

// Open-addressing table over the lower-cased keyword text.
class KeywordTable {
 public:
  KeywordTable() {
    for (const Keyword& k : kKeywords) {
      size_t len = std::strlen(k.text);
      size_t slot = hash(k.text, len);
      while (slots_[slot].text) slot = (slot + 1) & (kSize - 1);
      slots_[slot] = {k.text, k.token, static_cast<uint8_t>(len)};
    }
  }
  // `lower` holds len lower-case bytes; -1 when not a keyword.
  int find(const char* lower, size_t len) const {
    for (size_t slot = hash(lower, len);; slot = (slot + 1) & (kSize - 1)) {
      const Slot& s = slots_[slot];
      if (!s.text) return -1;
      if (s.length == len && std::memcmp(s.text, lower, len) == 0) return s.token;
    }
  }

 private:
  static constexpr size_t kSize = 256;
  struct Slot {
    const char* text = nullptr;
    int16_t token = 0;
    uint8_t length = 0;
  };
  static size_t hash(const char* s, size_t len) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < len; ++i) h = (h ^ static_cast<unsigned char>(s[i])) * 16777619u;
    return h & (kSize - 1);
  }
  Slot slots_[kSize];
};

const KeywordTable& keywords() {
  static const KeywordTable table;
  return table;
}

// The C locale for real literals, whatever the process locale is.
locale_t cLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

bool isRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string directoryOf(const std::string& fileName) {
  size_t slash = fileName.find_last_of('/');
  return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

std::string fullPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return ec ? path : p.string();
}

// The directive's argument: from the second byte after `$` to the byte before
// `}`, trimmed, without surrounding quotes.
std::string directiveText(std::string_view match) {
  size_t dollar = match.find('$');
  std::string_view t = match.substr(dollar + 2, match.size() - dollar - 3);
  while (!t.empty() && static_cast<unsigned char>(t.front()) <= ' ') t.remove_prefix(1);
  while (!t.empty() && static_cast<unsigned char>(t.back()) <= ' ') t.remove_suffix(1);
  if (t.size() >= 2 && t.front() == '\'' && t.back() == '\'') t = t.substr(1, t.size() - 2);
  return std::string(t);
}

// Where the program text of a source begins: after a UTF-8 byte-order mark
// and after a first line starting with `#!` (the interpreter line of a
// script run as a command).  The line feed that ends that line is still
// scanned, so every later line keeps its number.
size_t programStart(std::string_view text) {
  size_t pos = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  if (text.substr(pos).starts_with("#!")) pos = std::min(text.find('\n', pos), text.size());
  return pos;
}

}  // namespace

Lexer::Lexer(Diagnostics& diagnostics, LexerHost* host)
    : diagnostics_(diagnostics), host_(host), current_(std::make_unique<Source>()) {}

Lexer::~Lexer() = default;

bool Lexer::readSourceFile(const std::string& path, std::string& out) {
  if (!isRegularFile(path)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.clear();
  char buffer[65536];
  for (;;) {
    in.read(buffer, sizeof buffer);
    std::streamsize got = in.gcount();
    if (got <= 0) break;
    const char* zero = static_cast<const char*>(std::memchr(buffer, 0, static_cast<size_t>(got)));
    size_t keep = zero ? static_cast<size_t>(zero - buffer) : static_cast<size_t>(got);
    // Append the runs between carriage returns, which are dropped.
    for (size_t i = 0; i < keep;) {
      const void* cr = std::memchr(buffer + i, '\r', keep - i);
      size_t end = cr ? static_cast<size_t>(static_cast<const char*>(cr) - buffer) : keep;
      out.append(buffer + i, end - i);
      i = end + 1;
    }
    if (zero) break;
  }
  return !in.bad();
}

void Lexer::start(std::string_view source, std::string fileName) {
  closeIncludes();
  current_ = std::make_unique<Source>();
  if (const void* zero = std::memchr(source.data(), 0, source.size()))
    source = source.substr(0, static_cast<size_t>(static_cast<const char*>(zero) - source.data()));
  if (!std::memchr(source.data(), '\r', source.size())) {
    current_->text.assign(source);
  } else {
    current_->text.reserve(source.size());
    for (char c : source)
      if (c != '\r') current_->text += c;
  }
  current_->pos = programStart(current_->text);
  current_->fileName = std::move(fileName);
  mode_ = Mode::Normal;
  tokenLine_ = tokenColumn_ = 1;
  tokenStart_ = tokenLength_ = 0;
}

void Lexer::closeIncludes() {
  if (!includes_.empty()) {
    current_ = std::move(includes_.front());
    includes_.clear();
  }
}

const std::string& Lexer::currentFileName() const { return current_->fileName; }
int32_t Lexer::line() const { return current_->line; }
int32_t Lexer::column() const { return current_->column; }

std::string_view Lexer::tokenText() const {
  size_t end = std::min(tokenStart_ + tokenLength_, current_->text.size());
  return std::string_view(current_->text).substr(std::min(tokenStart_, end), end - std::min(tokenStart_, end));
}

void Lexer::advance(size_t n) {
  Source& s = *current_;
  for (size_t end = s.pos + n; s.pos < end; ++s.pos) {
    char c = s.text[s.pos];
    if (c == '\n') {
      ++s.line;
      s.column = 1;
    } else {
      s.column += c == '\t' ? tabWidth_ : 1;
    }
  }
}

void Lexer::skipPlain(size_t n) {
  current_->pos += n;
  current_->column += static_cast<int32_t>(n);
}

void Lexer::markToken(size_t length) {
  tokenLine_ = current_->line;
  tokenColumn_ = current_->column;
  tokenStart_ = current_->pos;
  tokenLength_ = length;
}

void Lexer::tooLong() { diagnostics_.hardError(msg::TooLongSymbol); }

int Lexer::fail(const std::string& message) {
  diagnostics_.error(message);
  return kFailed;
}

void Lexer::pushBack(std::string_view text) {
  Source& s = *current_;
  if (s.pos >= text.size() && s.text.compare(s.pos - text.size(), text.size(), text) == 0)
    s.pos -= text.size();
  else
    s.text.insert(s.pos, text);
  s.column -= static_cast<int32_t>(text.size());
  if (s.column < 1) s.column = 1;
}

bool Lexer::endOfSource() {
  mode_ = Mode::Normal;
  if (includes_.empty()) return false;
  current_ = std::move(includes_.back());
  includes_.pop_back();
  return true;
}

int Lexer::next(SemValue& value) {
  for (;;) {
    Source& s = *current_;
    const char* p = s.text.data() + s.pos;
    unsigned char c = static_cast<unsigned char>(*p);

    if (mode_ == Mode::MemberName) {
      if (isIdentStart(c)) return scanMemberName(value);         // rules 2-4
      if (c == ' ' || c == '\t') {                                 // no rule: a silent failure
        markToken(1);
        advance(1);
        return kFailed;
      }
      mode_ = Mode::Normal;  // only after a pushback or an include: scan normally
    }

    switch (c) {
      case 0:  // rule 88
        markToken(0);
        if (endOfSource()) continue;
        value.token = tok::End;
        value.line = tokenLine_;
        value.column = tokenColumn_;
        return tok::End;
      case ' ': case '\f':  // rule 83, one byte at a time
        do {
          ++s.pos;
          ++s.column;
        } while (s.text[s.pos] == ' ');
        continue;
      case '\t': case '\n':
        advance(1);
        continue;
      case '/':
        if (p[1] == '/') {  // rule 84
          const char* nl = static_cast<const char*>(std::memchr(p, '\n', s.text.size() - s.pos));
          size_t len = nl ? static_cast<size_t>(nl - p) : s.text.size() - s.pos;
          markToken(len);
          if (len >= kMaxTokenLength) tooLong();
          advance(nl ? len + 1 : len);
          continue;
        }
        break;
      case '{': {  // rules 85-87, 89
        int t = scanBrace();
        if (t == kFailed) continue;  // a directive or a comment was consumed
        return t;
      }
      default:
        break;
    }

    int token;
    size_t len = 1;
    switch (c) {
      case '(': token = tok::LPAREN; break;
      case ')': token = tok::RPAREN; break;
      case '*': token = tok::STAR; break;
      case '+': token = p[1] == '+' ? (len = 2, tok::INCR) : p[1] == '=' ? (len = 2, tok::PLUSEQ) : tok::PLUS; break;
      case ',': token = tok::COMMA; break;
      case '-': token = p[1] == '-' ? (len = 2, tok::DECR) : p[1] == '=' ? (len = 2, tok::MINUSEQ) : tok::MINUS; break;
      case '.':
        if (p[1] == '.') {
          token = p[2] == '.' ? (len = 3, tok::ELLIPSIS) : (len = 2, tok::DOTDOT);
        } else {
          token = tok::DOT;
          size_t k = 1;
          while (p[k] == ' ' || p[k] == '\t') ++k;
          if (isLetter(static_cast<unsigned char>(p[k]))) mode_ = Mode::MemberName;  // rule 1
        }
        break;
      case '/': token = tok::SLASH; break;
      case ':': token = p[1] == '=' ? (len = 2, tok::ASSIGN) : tok::COLON; break;
      case ';': token = tok::SEMI; break;
      case '<': token = p[1] == '=' ? (len = 2, tok::LE) : p[1] == '>' ? (len = 2, tok::NE) : tok::LT; break;
      case '=': token = tok::EQ; break;
      case '>': token = p[1] == '=' ? (len = 2, tok::GE) : tok::GT; break;
      case '?': token = tok::QUESTION; break;
      case '@': token = tok::AT; break;
      case '[': token = tok::LBRACKET; break;
      case ']': token = tok::RBRACKET; break;
      case '\'': return scanQuoted(value);  // rules 96-97
      case '#': return scanCharCode(value);  // rule 95
      case '$':
        if (isHexDigit(static_cast<unsigned char>(p[1]))) return scanNumber(value);  // rule 92
        token = -1;
        break;
      default:
        if (isDigit(c)) return scanNumber(value);                   // rules 92-93
        if (isIdentStart(c)) return scanIdentifierOrKeyword(value);  // rules 5-71, 94, 98
        token = -1;
        break;
    }
    markToken(len);
    if (token < 0) {  // rule 99
      skipPlain(1);
      return fail(formatMessage(msg::UnknownSymbol, {std::string_view(p, 1)}));
    }
    skipPlain(len);
    value.token = token;
    value.line = tokenLine_;
    value.column = tokenColumn_;
    return token;
  }
}

int Lexer::scanIdentifierOrKeyword(SemValue& value) {
  const char* p = current_->text.data() + current_->pos;
  size_t len = 1;
  while (isIdentChar(static_cast<unsigned char>(p[len]))) ++len;
  markToken(len);
  if (len >= kMaxTokenLength) tooLong();
  int token = -1;
  if (len <= kLongestKeyword) {
    char lower[kLongestKeyword];
    for (size_t i = 0; i < len; ++i) lower[i] = static_cast<char>(p[i] | 0x20);
    token = keywords().find(lower, len);
  }
  value.token = token < 0 ? tok::IDENT : token;
  value.line = tokenLine_;
  value.column = tokenColumn_;
  if (token < 0) {
    value.text.assign(p, len);
  } else if (token == tok::BOOLCONST) {
    value.i = (p[0] | 0x20) == 't' ? 1 : 0;
  }
  skipPlain(len);
  return value.token;
}

int Lexer::scanMemberName(SemValue& value) {
  const char* p = current_->text.data() + current_->pos;
  size_t len = 1;
  while (isIdentChar(static_cast<unsigned char>(p[len]))) ++len;
  markToken(len);
  if (len >= kMaxTokenLength) tooLong();
  mode_ = Mode::Normal;
  int token = tok::IDENT;
  if (len == 2 && (p[0] | 0x20) == 'i' && (p[1] | 0x20) == 's') token = tok::IS;
  else if (len == 2 && (p[0] | 0x20) == 'a' && (p[1] | 0x20) == 's') token = tok::AS;
  else value.text.assign(p, len);
  value.token = token;
  value.line = tokenLine_;
  value.column = tokenColumn_;
  skipPlain(len);
  return token;
}

int Lexer::scanNumber(SemValue& value) {
  const char* p = current_->text.data() + current_->pos;
  size_t len = 0;
  bool real = false;
  if (*p == '$') {
    len = 1;
    while (isHexDigit(static_cast<unsigned char>(p[len]))) ++len;
  } else {
    while (isDigit(static_cast<unsigned char>(p[len]))) ++len;
    if (p[len] == '.' && isDigit(static_cast<unsigned char>(p[len + 1]))) {
      real = true;
      len += 1;
      while (isDigit(static_cast<unsigned char>(p[len]))) ++len;
    }
    if ((p[len] | 0x20) == 'e') {
      size_t k = len + 1;
      if (p[k] == '+' || p[k] == '-') ++k;
      if (isDigit(static_cast<unsigned char>(p[k]))) {
        real = true;
        while (isDigit(static_cast<unsigned char>(p[k]))) ++k;
        len = k;
      }
    }
  }
  markToken(len);
  if (len >= kMaxTokenLength) tooLong();
  skipPlain(len);
  value.line = tokenLine_;
  value.column = tokenColumn_;

  if (real) {  // rule 93
    std::string text(p, len);
    errno = 0;
    char* end = nullptr;
    long double r = strtold_l(text.c_str(), &end, cLocale());
    if (end != text.c_str() + len || (errno == ERANGE && std::isinf(r))) return fail(msg::OutOfNumbersRange);
    value.r = r;
    value.token = tok::REALCONST;
    return tok::REALCONST;
  }
  // rule 92: 32-bit signed decimal; the $ form takes any 32-bit pattern.
  uint64_t v = 0;
  if (*p == '$') {
    for (size_t i = 1; i < len; ++i) {
      v = v * 16 + static_cast<uint64_t>(hexValue(static_cast<unsigned char>(p[i])));
      if (v > 0xFFFFFFFFu) return fail(msg::OutOfNumbersRange);
    }
    value.i = static_cast<int32_t>(static_cast<uint32_t>(v));
  } else {
    for (size_t i = 0; i < len; ++i) {
      v = v * 10 + static_cast<uint64_t>(p[i] - '0');
      if (v > 0x7FFFFFFFu) return fail(msg::OutOfNumbersRange);
    }
    value.i = static_cast<int32_t>(v);
  }
  value.token = tok::INTCONST;
  return tok::INTCONST;
}

int Lexer::scanCharCode(SemValue& value) {
  const char* p = current_->text.data() + current_->pos;
  size_t len = 1;
  bool hex = p[1] == '$' && isHexDigit(static_cast<unsigned char>(p[2]));
  if (hex) {
    len = 2;
    while (isHexDigit(static_cast<unsigned char>(p[len]))) ++len;
  } else {
    while (isDigit(static_cast<unsigned char>(p[len]))) ++len;
  }
  if (len == 1) {  // a lone `#`: rule 99
    markToken(1);
    skipPlain(1);
    return fail(formatMessage(msg::UnknownSymbol, {"#"}));
  }
  markToken(len);
  if (len >= kMaxTokenLength) tooLong();
  skipPlain(len);
  uint32_t code = 0;
  for (size_t i = hex ? 2 : 1; i < len; ++i) {
    code = code * (hex ? 16 : 10) + static_cast<uint32_t>(hex ? hexValue(static_cast<unsigned char>(p[i])) : p[i] - '0');
    if (code > 255) return fail(msg::BadCharacterCode);
  }
  value.token = tok::CHARCONST;
  value.i = static_cast<int32_t>(code);
  value.line = tokenLine_;
  value.column = tokenColumn_;
  return tok::CHARCONST;
}

// Rules 96 and 97, with rule 99 for a quote that starts neither.
int Lexer::scanQuoted(SemValue& value) {
  const char* p = current_->text.data() + current_->pos;
  // Longest string match: remember the last accepting length.
  size_t accept = 0;
  bool terminated = false;
  size_t i = 1;
  for (;;) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (i >= kMaxTokenLength) {
      markToken(i);
      tooLong();
    }
    if (c == '\'') {
      accept = i + 1;
      terminated = true;
      if (p[i + 1] != '\'') break;
      i += 2;  // a doubled quote, unless the string ends here
      continue;
    }
    if (c == '\n') {
      accept = i + 1;
      terminated = false;
      break;
    }
    if (c == 0) break;
    ++i;
  }
  // Rule 96: quote, one character, quote; wins a tie with rule 97.
  size_t charLength = 0;
  int charCode = 0;
  unsigned char c1 = static_cast<unsigned char>(p[1]);
  if (c1 == '\'' && p[2] == '\'' && p[3] == '\'') {
    charLength = 4;
    charCode = '\'';
  } else if (c1 >= ' ' && c1 != '\'' && p[2] == '\'') {
    charLength = 3;
    charCode = c1;
  }
  if (charLength && charLength == accept) {
    markToken(charLength);
    advance(charLength);
    value.token = tok::CHARCONST;
    value.i = charCode;
    value.line = tokenLine_;
    value.column = tokenColumn_;
    return tok::CHARCONST;
  }
  if (accept == 0) {  // rule 99: a lone quote
    markToken(1);
    skipPlain(1);
    return fail(formatMessage(msg::UnknownSymbol, {"'"}));
  }
  markToken(accept);
  advance(accept);
  if (!terminated) return fail(msg::UnterminatedString);
  value.text.clear();
  for (size_t k = 1; k + 1 < accept; ++k) {
    value.text += p[k];
    if (p[k] == '\'') ++k;
  }
  value.token = tok::STRCONST;
  value.line = tokenLine_;
  value.column = tokenColumn_;
  return tok::STRCONST;
}

// `{` at the current position: a directive (rules 85-87) or a brace comment
// (rules 89-91).  Returns kFailed when it consumed something to skip.
int Lexer::scanBrace() {
  const char* p = current_->text.data() + current_->pos;
  size_t i = 1;
  while (p[i] == ' ') ++i;
  if (p[i] == '$') {
    size_t j = i + 1;
    unsigned char letter = static_cast<unsigned char>(p[j]);
    if (isIdentStart(letter) && (p[j + 1] == '+' || p[j + 1] == '-')) {  // rule 87
      size_t k = j + 2;
      while (p[k] == ' ') ++k;
      if (p[k] == '}') {
        markToken(k + 1);
        if (k + 1 >= kMaxTokenLength) tooLong();
        advance(k + 1);
        if (host_) host_->onSwitch(static_cast<char>(letter >= 'a' && letter <= 'z' ? letter - 32 : letter), p[j + 1] == '+');
        return kFailed;
      }
    }
    bool include = (letter | 0x20) == 'i';
    if ((include || (letter | 0x20) == 'r') && p[j + 1] == ' ') {  // rules 85, 86
      const char* close = static_cast<const char*>(std::memchr(p + j + 1, '}', current_->text.size() - current_->pos - j - 1));
      size_t span = close ? static_cast<size_t>(close - p) + 1 : current_->text.size() - current_->pos;
      if (span >= kMaxTokenLength) {
        markToken(span);
        tooLong();
      }
      if (close) {
        markToken(span);
        std::string text = directiveText(std::string_view(p, span));
        advance(span);
        if (include) includeDirective(std::move(text));
        else resourceDirective(text);
        return kFailed;
      }
    }
  }
  skipBraceComment();
  return kFailed;
}

void Lexer::skipBraceComment() {
  Source& s = *current_;
  const char* p = s.text.data() + s.pos;
  const char* close = static_cast<const char*>(std::memchr(p, '}', s.text.size() - s.pos));
  // The comment ends at `}` or, unterminated, with the source.
  advance(close ? static_cast<size_t>(close - p) + 1 : s.text.size() - s.pos);
}

void Lexer::includeDirective(std::string name) {
  std::string found;
  if (isRegularFile(name)) found = name;
  else if (std::string alt = directoryOf(current_->fileName) + name; isRegularFile(alt)) found = alt;
  std::string path = found.empty() ? std::string() : fullPath(found);
  // A file that is already open would include itself without end.
  bool open = !path.empty() && path == current_->fileName;
  for (const auto& src : includes_) open = open || src->fileName == path;
  auto source = std::make_unique<Source>();
  if (open) {
    diagnostics_.error(formatMessage(msg::RecursiveInclude, {name}));
    return;
  }
  if (path.empty() || !readSourceFile(path, source->text)) {
    diagnostics_.error(formatMessage(msg::CannotOpenFile, {name}));
    return;
  }
  source->fileName = path;
  source->pos = programStart(source->text);
  if (host_) host_->onIncludeFile(path);
  includes_.push_back(std::move(current_));
  current_ = std::move(source);
}

void Lexer::resourceDirective(const std::string& name) {
  bool hasDirectory = name.find('/') != std::string::npos;
  std::string path = name;
  if (!(hasDirectory && (name[0] == '/' || name.find(':') != std::string::npos || isRegularFile(name))))
    path = directoryOf(current_->fileName) + name;
  if (!isRegularFile(path)) {
    diagnostics_.error(formatMessage(msg::CannotFindResource, {path}));
    return;
  }
  if (host_) host_->onResourceFile(path);
}

}  // namespace kx
