// StdLib against the libraries: every external that the declaration files
// name must be bound by an export or a published method, and every one of
// them must be described in docs/library.md.
//
// A small scanner reads the declarations the way the compiler binds them
// (plain externals by their external name, class members as Class.Method
// or Class.__Constructor); module functions ("in 'lib'") are not checked.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "classes/classes.h"
#include "classes/object_model.h"
#include "vm/link.h"
#include "vm/native.h"

using namespace kx;
namespace fs = std::filesystem;

namespace {

// The libraries register their exports and classes (once per process).
struct Library {
  Library() { classes::registerClasses(); }
};

struct Token {
  enum Kind { Ident, String, Symbol } kind;
  std::string text;
  int line;
};

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(uint8_t(c)));
  return s;
}

// Identifiers, string literals and single-character symbols ("..", ":="
// and the like are not needed here); comments are dropped.
std::vector<Token> scan(const std::string& src) {
  std::vector<Token> out;
  int line = 1;
  for (size_t i = 0; i < src.size();) {
    char c = src[i];
    if (c == '\n') ++line;
    if (std::isspace(uint8_t(c))) { ++i; continue; }
    if (c == '{') { for (; i < src.size() && src[i] != '}'; ++i) line += src[i] == '\n'; ++i; continue; }
    if (c == '(' && i + 1 < src.size() && src[i + 1] == '*') {
      size_t e = src.find("*)", i + 2);
      for (size_t k = i; k < std::min(e, src.size()); ++k) line += src[k] == '\n';
      i = e == std::string::npos ? src.size() : e + 2;
      continue;
    }
    if (c == '/' && i + 1 < src.size() && src[i + 1] == '/') { i = src.find('\n', i); if (i == std::string::npos) i = src.size(); continue; }
    if (c == '\'') {
      size_t e = src.find('\'', i + 1);
      if (e == std::string::npos) e = src.size();
      out.push_back({Token::String, src.substr(i + 1, e - i - 1), line});
      i = e + 1;
      continue;
    }
    if (std::isalpha(uint8_t(c)) || c == '_') {
      size_t e = i;
      while (e < src.size() && (std::isalnum(uint8_t(src[e])) || src[e] == '_')) ++e;
      out.push_back({Token::Ident, src.substr(i, e - i), line});
      i = e;
      continue;
    }
    out.push_back({Token::Symbol, std::string(1, c), line});
    ++i;
  }
  return out;
}

struct External {
  std::string file;
  int line;
  std::string declared;  // the script's name (Class.Member for members)
  std::string bound;     // the name Link looks up
  bool method;
  std::vector<Token> header;  // from the name to the ";" that ends the header
  std::string kind;           // procedure, function, constructor, destructor, property
};

class Reader {
 public:
  Reader(std::string file, std::vector<Token> t) : file_(std::move(file)), t_(std::move(t)) {}

  std::vector<External> run() {
    while (i_ < t_.size()) {
      if (isWord("object") && i_ >= 2 && t_[i_ - 1].text == "=" && t_[i_ - 2].kind == Token::Ident) {
        std::string cls = t_[i_ - 2].text;
        ++i_;
        if (!isSym(";")) classBody(cls);
        continue;
      }
      if (isWord("procedure") || isWord("function")) {
        routine();
        continue;
      }
      ++i_;
    }
    return std::move(found_);
  }

 private:
  bool isWord(const char* w) const { return i_ < t_.size() && t_[i_].kind == Token::Ident && lower(t_[i_].text) == w; }
  bool isSym(const char* s) const { return i_ < t_.size() && t_[i_].kind == Token::Symbol && t_[i_].text == s; }

  // Skips a header up to its ";" outside parentheses and brackets.
  std::vector<Token> skipHeader() {
    int depth = 0;
    size_t from = i_;
    for (; i_ < t_.size(); ++i_) {
      const std::string& s = t_[i_].text;
      if (t_[i_].kind != Token::Symbol) continue;
      if (s == "(" || s == "[") ++depth;
      if (s == ")" || s == "]") --depth;
      if (s == ";" && depth == 0) {
        ++i_;
        return {t_.begin() + long(from), t_.begin() + long(i_ - 1)};
      }
    }
    return {};
  }

  void routine() {
    std::string kind = lower(t_[i_].text);
    ++i_;
    if (i_ >= t_.size()) return;
    Token name = t_[i_];
    std::vector<Token> header = skipHeader();
    if (!isWord("external")) return;  // a body or a forward declaration
    ++i_;
    std::string bound = name.text;
    if (i_ < t_.size() && (t_[i_].kind == Token::String || (t_[i_].kind == Token::Ident && lower(t_[i_].text) != "in"))) bound = t_[i_++].text;
    if (isWord("in")) return;  // a module function
    bool method = bound.find('.') != std::string::npos;
    found_.push_back({file_, name.line, name.text, bound, method, header, kind});
  }

  void classBody(const std::string& cls) {
    if (i_ < t_.size() && t_[i_].text == "(") i_ += 3;  // (Parent)
    if (isWord("in")) return;                           // members of another module
    while (i_ < t_.size() && !isWord("end")) {
      std::string kind = lower(t_[i_].text);
      ++i_;
      if (i_ >= t_.size()) return;
      Token name = t_[i_];
      std::vector<Token> header = skipHeader();
      std::string bound = (kind == "constructor" || kind == "destructor") ? "__" + name.text : name.text;
      if (isWord("external")) {
        ++i_;
        std::string x = t_[i_++].text;
        if (isSym(".")) { ++i_; x += "." + t_[i_++].text; }
        if (isSym(";")) ++i_;
        bound = x;
      }
      if (kind == "property") {
        found_.push_back({file_, name.line, cls + "." + name.text, cls + ".Get" + bound, true, {}, kind});
        found_.push_back({file_, name.line, cls + "." + name.text, cls + ".Set" + bound, true, {}, kind});
      } else {
        if (bound.find('.') == std::string::npos) bound = cls + "." + bound;
        found_.push_back({file_, name.line, cls + "." + name.text, bound, true, header, kind});
      }
    }
    ++i_;
  }

  std::string file_;
  std::vector<Token> t_;
  size_t i_ = 0;
  std::vector<External> found_;
};

fs::path unitsDir() {
  const char* dir = std::getenv("KX_UNITS_DIR");
  return dir && *dir ? fs::path(dir) : fs::path(KX_SOURCE_UNITS_DIR);
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<External> declaredExternals() {
  std::vector<External> all;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(unitsDir() / "stdlib"))
    if (e.path().extension() == ".inc") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& p : files) {
    auto found = Reader(p.filename().string(), scan(readFile(p))).run();
    all.insert(all.end(), found.begin(), found.end());
  }
  return all;
}

bool methodExists(const std::string& bound) {
  size_t dot = bound.find('.');
  const classes::ClassInfo* info = classes::findClass(std::string_view(bound).substr(0, dot));
  return info && info->findMethod(std::string_view(bound).substr(dot + 1)) != 0;
}

// The cells of one parameter or result type, by the calling convention.
int32_t cellsOf(const std::string& type) {
  static const std::pair<const char*, int32_t> kWide[] = {
      {"real", 2}, {"tdatetime", 2}, {"variant", 3}, {"tarray", 4}, {"tsafepointer", 2},
      {"tcomplex", 4}, {"trect", 4}, {"tpoint", 2}};
  for (auto& [name, cells] : kWide)
    if (lower(type) == name) return cells;
  return 1;
}

bool takesResultSlot(const std::string& type) {
  // Strings, records and arrays come back through a slot; TMD5Digest is the
  // one array type a StdLib function returns.
  for (const char* t : {"string", "variant", "tarray", "tsafepointer", "tcomplex", "trect", "tpoint", "tmd5digest"})
    if (lower(type) == t) return true;
  return false;
}

// The cells an external's call removes and its call kind, as the compiler
// derives them from the declaration.
struct CallShape {
  int32_t cells = 0;
  CallKind kind = CallKind::Proc;
};

CallShape shapeOf(const External& e) {
  CallShape shape;
  const std::vector<Token>& h = e.header;
  size_t i = 1;  // after the name
  if (i < h.size() && h[i].text == "(") {
    ++i;
    while (i < h.size() && h[i].text != ")") {
      std::string mode;
      if (lower(h[i].text) == "var" || lower(h[i].text) == "const") mode = lower(h[i++].text);
      int32_t names = 0;
      while (i < h.size() && h[i].text != ":") names += h[i++].kind == Token::Ident;
      ++i;  // ":"
      bool open = i < h.size() && lower(h[i].text) == "array";
      if (open) i += 2;  // "array of"
      std::string type = i < h.size() ? h[i++].text : "";
      int32_t each = open ? 2 : mode == "var" ? 1 : (mode == "const" && cellsOf(type) > 2) ? 1 : cellsOf(type);
      shape.cells += names * each;
      int depth = 0;
      for (; i < h.size(); ++i) {  // a default value
        if (h[i].text == "(" || h[i].text == "[") ++depth;
        if (h[i].text == "]" || (h[i].text == ")" && depth > 0)) { --depth; continue; }
        if (depth == 0 && (h[i].text == ";" || h[i].text == ")")) break;
      }
      if (i < h.size() && h[i].text == ";") ++i;
    }
    ++i;
  }
  if (e.method) shape.cells += 1;  // the object
  if (i < h.size() && h[i].text == ":") {
    std::string result = h[i + 1].text;
    if (takesResultSlot(result)) {
      shape.cells += 1;
      shape.kind = CallKind::ResultSlot;
    } else if (cellsOf(result) == 2) {
      shape.kind = CallKind::FFunc;
    } else {
      shape.kind = lower(result) == "boolean" ? CallKind::BFunc : CallKind::Func;
    }
  }
  return shape;
}

TEST(StdLibDeclarations, ScannerFindsWhatTheCompilerBinds) {
  Library lib;
  const char* src =
      "function A(x: Integer = 1; const y: array of Variant = []): string; external;\n"
      "procedure B; external 'Bee';\n"
      "function C(s: string): Integer; external Sea in 'lib';\n"
      "function D: Integer; begin Result := 1; end;\n"
      "type K = object(CObject) constructor Create; function M(a: Integer): Integer;\n"
      "  function N: string; external M; property P: Integer; end;\n";
  auto found = Reader("t", scan(src)).run();
  std::vector<std::string> bound;
  for (const External& e : found) bound.push_back(e.bound);
  EXPECT_EQ(bound, (std::vector<std::string>{"A", "Bee", "K.__Create", "K.M", "K.M", "K.GetP", "K.SetP"}));
}

TEST(StdLibDeclarations, EveryExternalIsBound) {
  Library lib;
  ASSERT_FALSE(unitsDir().empty()) << "KX_UNITS_DIR is not set";
  auto all = declaredExternals();
  ASSERT_GT(all.size(), 50u);
  for (const External& e : all) {
    bool ok = e.method ? methodExists(e.bound) : findExport(e.bound) != 0;
    EXPECT_TRUE(ok) << e.file << "(" << e.line << "): " << e.declared << " is bound to " << e.bound
                    << ", which the libraries do not provide";
  }
}

TEST(StdLibDeclarations, CellsFollowTheCallingConvention) {
  Library lib;
  struct Case {
    const char* decl;
    int32_t cells;
    CallKind kind;
  } cases[] = {
      {"procedure A; external;", 0, CallKind::Proc},
      {"function A(x, y: Integer; r: Real): Boolean; external;", 4, CallKind::BFunc},
      {"function A(s: string = ''; a: array of Variant = []): string; external;", 4, CallKind::ResultSlot},
      {"function A(v: Variant; var c: TComplex; const d: TComplex; t: TArray): Real; external;", 9, CallKind::FFunc},
      {"function A(p: Pointer): Variant; external;", 2, CallKind::ResultSlot},
      {"type K = object function M(a: Char): Integer; end;", 2, CallKind::Func},
  };
  for (const Case& c : cases) {
    auto found = Reader("t", scan(c.decl)).run();
    ASSERT_EQ(found.size(), 1u) << c.decl;
    CallShape shape = shapeOf(found[0]);
    EXPECT_EQ(shape.cells, c.cells) << c.decl;
    EXPECT_EQ(shape.kind, c.kind) << c.decl;
  }
}

// What the compiler will push for each declared external against what the
// bound entry removes.  Constructors, destructors and properties are left to
// the compiler's own tests: their cells depend on how it passes the object.
TEST(StdLibDeclarations, EveryExternalMatchesItsEntry) {
  Library lib;
  ASSERT_FALSE(unitsDir().empty()) << "KX_UNITS_DIR is not set";
  for (const External& e : declaredExternals()) {
    if (e.kind != "procedure" && e.kind != "function") continue;
    // Late-bound members: the compiler pushes the member name, the argument
    // block and the put flag, not the declared parameter (compiler tests).
    if (e.declared.size() >= 8 && lower(e.declared.substr(e.declared.size() - 7)) == ".__exec") continue;
    uint32_t ep = 0;
    if (e.method) {
      size_t dot = e.bound.find('.');
      const classes::ClassInfo* info = classes::findClass(std::string_view(e.bound).substr(0, dot));
      ep = info ? info->findMethod(std::string_view(e.bound).substr(dot + 1)) : 0;
    } else {
      ep = findExport(e.bound);
    }
    if (ep == 0) continue;  // reported by EveryExternalIsBound
    const NativeEntry& entry = nativeEntry(ep);
    CallShape shape = shapeOf(e);
    EXPECT_EQ(entry.cells, shape.cells) << e.file << "(" << e.line << "): " << e.declared;
    // A function may be declared as a procedure only when its entry pushes
    // nothing either.
    EXPECT_EQ(int(entry.kind), int(shape.kind)) << e.file << "(" << e.line << "): " << e.declared;
  }
}

TEST(StdLibDeclarations, EveryExternalIsDocumented) {
  Library lib;
  ASSERT_FALSE(unitsDir().empty()) << "KX_UNITS_DIR is not set";
  std::string doc = readFile(unitsDir().parent_path() / "docs" / "library.md");
  ASSERT_FALSE(doc.empty()) << "docs/library.md is missing";
  for (const External& e : declaredExternals()) {
    // An entry starts with the declaration: "`function Name(", "`procedure Name`"...
    std::string entry = "`" + e.kind + " " + e.declared;
    bool found = false;
    for (size_t at = doc.find(entry); at != std::string::npos && !found; at = doc.find(entry, at + 1)) {
      char next = at + entry.size() < doc.size() ? doc[at + entry.size()] : 0;
      found = next == '(' || next == ':' || next == '`';
    }
    EXPECT_TRUE(found) << e.file << "(" << e.line << "): " << e.declared << " has no entry in docs/library.md";
  }
}

}  // namespace
