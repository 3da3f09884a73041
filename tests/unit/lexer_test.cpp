// The scanner: token rules and their priorities, literal values, positions,
// directives, includes and the lexical messages.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "compiler/lexer.h"
#include "compiler/parser_tables.h"
#include "vm/errors.h"

using namespace kx;
namespace tok = kx::grammar::tok;

namespace {

// Scans a whole source into "NAME(value)@line:col" words; lexical failures
// appear as "!".  Diagnostics go to `errors`.
struct Scan {
  // Every diagnostic raised during a scan lands here through `diagnostics`; messages() and the
  // error counts in the tests read it back.
  TKXErrors errors;
  Diagnostics diagnostics{errors};
  // The host callbacks fill these in the order the directives are met, so tests can compare whole
  // vectors.
  std::vector<std::string> switches, resources;

  // Forwards the lexer's directive callbacks into the owning Scan; `scan` is only set in the
  // constructor body, so no callback may arrive before that.
  struct Host : LexerHost {
    Scan* scan;
    void onSwitch(char letter, bool on) override { scan->switches.push_back(std::string(1, letter) + (on ? "+" : "-")); }
    void onResourceFile(const std::string& path) override { scan->resources.push_back(path); }
  } host;
  // Declared after `diagnostics` and `host` because it is built from them; members are constructed
  // in declaration order, so moving this line up would hand the lexer unconstructed objects.
  Lexer lexer{diagnostics, &host};

  Scan() {
    host.scan = this;
    // Makes reported messages take their line and column from the lexer, which is what the
    // "@line:col" part of messages() shows.
    diagnostics.setPositionSource(&lexer);
  }

  // Each token becomes one word and words are joined by single blanks, e.g. "x := 1" gives
  // "IDENT(x) ASSIGN INTCONST(1)". The guard caps the loop at 1000 fetches so a lexer that never
  // returns End fails the comparison instead of hanging.
  std::string run(std::string_view source, bool positions = false, std::string fileName = "t.kxs") {
    lexer.start(source, std::move(fileName));
    std::ostringstream out;
    for (int guard = 0; guard < 1000; ++guard) {
      SemValue v;
      int t = lexer.next(v);
      if (t == tok::End) break;
      // The blank is written before the "!" too, so failed fetches are spaced like real tokens.
      if (!out.str().empty()) out << ' ';
      if (t == Lexer::kFailed) {
        out << '!';
        // A failed fetch prints no value and no position, even with `positions` on.
        continue;
      }
      out << grammar::kSymbolNames[t];
      if (t == tok::IDENT || t == tok::STRCONST) out << '(' << v.text << ')';
      if (t == tok::INTCONST || t == tok::CHARCONST || t == tok::BOOLCONST) out << '(' << v.i << ')';
      // Printed as double with default stream formatting, so 1.5e3 shows as "1500" and 2E-2 as
      // "0.02".
      if (t == tok::REALCONST) out << '(' << static_cast<double>(v.r) << ')';
      if (positions) out << '@' << v.line << ':' << v.column;
    }
    return out.str();
  }

  // Entries are "Message@line:col" joined by '|'; with no diagnostics the result is "", which the
  // error tables compare against directly.
  std::string messages() const {
    std::string out;
    for (const TKXErrorRec& e : errors.items())
      out += (out.empty() ? "" : "|") + e.Message + "@" + std::to_string(e.Line) + ":" + std::to_string(e.Column);
    return out;
  }
};

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array, not a
    // literal.
    char pattern[] = "/tmp/kx_lexer_XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string write(const std::string& name, const std::string& text) const {
    // Binary mode keeps byte-order marks, CR bytes and zero bytes exactly as given; the temporary
    // stream is closed at the end of this statement, so the file is complete before its path is
    // returned.
    std::ofstream(path / name, std::ios::binary) << text;
    return (path / name).string();
  }
};

}  // namespace

// Every case gets a fresh Scan so diagnostics do not carry over, and every case must leave zero
// diagnostics; the "!" words in the member-name cases are failed fetches that report nothing.
TEST(Lexer, TokenRulesAndPriorities) {
  struct Case {
    std::string_view source;
    const char* tokens;
  } cases[] = {
      {"BeGiN begin1 _begin END", "BEGIN IDENT(begin1) IDENT(_begin) END"},
      {"pascal External", "EXTERNAL EXTERNAL"},
      {"true FALSE True1", "BOOLCONST(1) BOOLCONST(0) IDENT(True1)"},
      // After `.` and a letter the word is a member name, except is/as.
      {"x.end x.Type x . \tbegin", "IDENT(x) DOT IDENT(end) IDENT(x) DOT IDENT(Type) IDENT(x) DOT ! ! IDENT(begin)"},
      {"x.is x.As x.isx", "IDENT(x) DOT IS IDENT(x) DOT AS IDENT(x) DOT IDENT(isx)"},
      {"x.\nend x.5 x._end", "IDENT(x) DOT END IDENT(x) DOT INTCONST(5) IDENT(x) DOT IDENT(_end)"},
      {"'It''s' '''' '' 'a' 'ab' '\t'", "STRCONST(It's) CHARCONST(39) STRCONST() CHARCONST(97) STRCONST(ab) STRCONST(\t)"},
      {"'''''' 'a''b'", "STRCONST('') STRCONST(a'b)"},
      {"'Line'#13#10'next'", "STRCONST(Line) CHARCONST(13) CHARCONST(10) STRCONST(next)"},
      {"#65#66 #$41 #$ff", "CHARCONST(65) CHARCONST(66) CHARCONST(65) CHARCONST(255)"},
      {"1.5e3 2E-2 7e5 1.x", "REALCONST(1500) REALCONST(0.02) REALCONST(700000) INTCONST(1) DOT IDENT(x)"},
      {"1..5 1e 1e+x", "INTCONST(1) DOTDOT INTCONST(5) INTCONST(1) IDENT(e) INTCONST(1) IDENT(e) PLUS IDENT(x)"},
      {"$FF $ffffffff 2147483647 007", "INTCONST(255) INTCONST(-1) INTCONST(2147483647) INTCONST(7)"},
      {"a...b (.)", "IDENT(a) ELLIPSIS IDENT(b) LPAREN DOT RPAREN"},
      {":= <= <> >= ++ -- += -= < > = : + - * / ? @ [ ] , ;",
       "ASSIGN LE NE GE INCR DECR PLUSEQ MINUSEQ LT GT EQ COLON PLUS MINUS STAR SLASH QUESTION AT LBRACKET RBRACKET "
       "COMMA SEMI"},
      {"a // c\nb { x\n } c {$ O-} d {$O -} e {$Ifoo} f", "IDENT(a) IDENT(b) IDENT(c) IDENT(d) IDENT(e) IDENT(f)"},
      {"a // end", "IDENT(a)"},
      {"a { never closed", "IDENT(a)"},
      {std::string_view("a\0b", 3), "IDENT(a)"},  // a zero byte ends the file
      {"x := 'a\rb'\r\ny", "IDENT(x) ASSIGN STRCONST(ab) IDENT(y)"},
      {"\f\tx", "IDENT(x)"},
  };
  for (const Case& c : cases) {
    Scan scan;
    EXPECT_EQ(scan.run(c.source), c.tokens) << c.source;
    EXPECT_EQ(scan.errors.Count(), 0) << c.source << ": " << scan.messages();
  }
}

// Each bad token is dropped as one "!" and reported at the column where it began, e.g. "#256" in
// "a #256 b" starts at column 3.
TEST(Lexer, LexicalErrorsDropTheTokenAndAreReportedWhereItStarts) {
  struct Case {
    const char* source;
    const char* tokens;
    const char* messages;
  } cases[] = {
      {"a #256 b", "IDENT(a) ! IDENT(b)", "Bad character code@1:3"},
      {"#99999999999", "!", "Bad character code@1:1"},
      {"2147483648 $100000000", "! !", "Out of numbers range@1:1|Out of numbers range@1:12"},
      {"1e5000 1e-5000", "! REALCONST(0)", "Out of numbers range@1:1"},
      {"x := 'abc\ny", "IDENT(x) ASSIGN ! IDENT(y)", "Unterminated string@1:6"},
      // At the end of the file a quote starts no literal at all.
      {"x 'abc", "IDENT(x) ! IDENT(abc)", "Unknown symbol: '@1:3"},
      {"} ! \" % & \\ ^ ` | ~ # $",
       "! ! ! ! ! ! ! ! ! ! ! !",
       "Unknown symbol: }@1:1|Unknown symbol: !@1:3|Unknown symbol: \"@1:5|Unknown symbol: %@1:7|"
       "Unknown symbol: &@1:9|Unknown symbol: \\@1:11|Unknown symbol: ^@1:13|Unknown symbol: `@1:15|"
       "Unknown symbol: |@1:17|Unknown symbol: ~@1:19|Unknown symbol: #@1:21|Unknown symbol: $@1:23"},
      {"\x7f\xff\x01", "! ! !", "Unknown symbol: \x7f@1:1|Unknown symbol: \xff@1:2|Unknown symbol: \x01@1:3"},
      // Blanks between `.` and a member name are failed fetches without a message.
      {"a.  b", "IDENT(a) DOT ! ! IDENT(b)", ""},
  };
  for (const Case& c : cases) {
    Scan scan;
    EXPECT_EQ(scan.run(c.source), c.tokens) << c.source;
    EXPECT_EQ(scan.messages(), c.messages) << c.source;
  }
}

// The boundary is 254 characters per token: 254 letters, a quoted string of 252 plus two quotes,
// and "//" plus 252 pass. One character more throws a hard error. The "x " prefix puts each long
// token at column 3, which is where the message is expected.
TEST(Lexer, TokenLengthLimit) {
  for (const std::string& ok : {std::string(254, 'a'), "'" + std::string(252, 'x') + "'", "//" + std::string(252, 'x')}) {
    Scan scan;
    EXPECT_NO_THROW(scan.run(ok));
    EXPECT_EQ(scan.errors.Count(), 0);
  }
  for (const std::string& bad : {std::string(255, 'a'), "'" + std::string(254, 'x') + "'", "//" + std::string(253, 'x'),
                                 std::string(255, '1'), "{$I " + std::string(260, 'x') + "}"}) {
    Scan scan;
    // The message must already be recorded when the exception leaves run(), since messages() is
    // read afterwards.
    EXPECT_THROW(scan.run("x " + bad), EKXCompilerHardError) << bad.substr(0, 4);
    EXPECT_EQ(scan.messages(), "Too long symbol@1:3");
  }
}

TEST(Lexer, PositionsCountTabsAndLines) {
  Scan scan;
  scan.lexer.setTabWidth(4);
  EXPECT_EQ(scan.run("a\n  bb\tc\r\n\r\n   'x'", true),
            "IDENT(a)@1:1 IDENT(bb)@2:3 IDENT(c)@2:9 CHARCONST(120)@4:4");
}

// A byte-order mark and a `#!` first line are not program text; the lines
// after them keep their numbers, in the main source and in included files.
TEST(Lexer, ByteOrderMarkAndInterpreterLineAreSkipped) {
  struct Case {
    std::string_view source;
    const char* tokens;
    const char* messages;
  } cases[] = {
      {"\xEF\xBB\xBF" "a b\nc", "IDENT(a)@1:1 IDENT(b)@1:3 IDENT(c)@2:1", ""},
      {"#!/usr/bin/env kxvm\nbegin\n  x", "BEGIN@2:1 IDENT(x)@3:3", ""},
      {"\xEF\xBB\xBF#!kxvm -x 'q\n\ny", "IDENT(y)@3:1", ""},
      {"#!kxvm", "", ""},
      {"\xEF\xBB\xBF", "", ""},
      // Only at the very start.
      {"a\n#!x", "IDENT(a)@1:1 ! ! IDENT(x)@2:3", "Unknown symbol: #@2:1|Unknown symbol: !@2:2"},
      {" #!x", "! ! IDENT(x)@1:4", "Unknown symbol: #@1:2|Unknown symbol: !@1:3"},
  };
  for (const Case& c : cases) {
    Scan scan;
    EXPECT_EQ(scan.run(c.source, true), c.tokens) << c.source;
    EXPECT_EQ(scan.messages(), c.messages) << c.source;
  }
  TempDir dir;
  dir.write("inner.kxs", "\xEF\xBB\xBF#!not a program\ni1");
  std::string main = dir.write("main.kxs", "#!kxvm\nm1 {$I inner.kxs}\n m2");
  std::string source;
  ASSERT_TRUE(Lexer::readSourceFile(main, source));
  Scan scan;
  EXPECT_EQ(scan.run(source, true, main), "IDENT(m1)@2:1 IDENT(i1)@2:1 IDENT(m2)@3:2");
  EXPECT_EQ(scan.errors.Count(), 0) << scan.messages();
}

// After pushBack of the keyword's text, the next fetch returns the same keyword at the same
// column, 4, because "a" and two blanks come first. The fetch after that moves on to "b".
TEST(Lexer, KeywordPushbackScansTheSameTokenAgain) {
  Scan scan;
  scan.lexer.start("a  Except b", "t.kxs");
  SemValue v;
  scan.lexer.next(v);
  ASSERT_EQ(scan.lexer.next(v), tok::EXCEPT);
  EXPECT_EQ(scan.lexer.tokenText(), "Except");
  scan.lexer.pushBack(scan.lexer.tokenText());
  ASSERT_EQ(scan.lexer.next(v), tok::EXCEPT);
  EXPECT_EQ(v.column, 4);
  EXPECT_EQ(scan.lexer.next(v), tok::IDENT);
}

TEST(Lexer, SwitchDirectives) {
  Scan scan;
  EXPECT_EQ(scan.run("{$W-}a{ $o+ }{$I+}{$R-}{$_+}{$ A-}{$B -}{$Cx}b"), "IDENT(a) IDENT(b)");
  EXPECT_EQ(scan.switches, (std::vector<std::string>{"W-", "O+", "I+", "R-", "_+"}));
  EXPECT_TRUE(scan.resources.empty());
  EXPECT_EQ(scan.errors.Count(), 0);
}

TEST(Lexer, IncludesNestAndKeepTheirOwnPositions) {
  TempDir dir;
  dir.write("inner.kxs", "i1\n  i2");
  dir.write("outer.kxs", "o1 {$I 'inner.kxs'} o2\n{$i inner.kxs}");
  std::string main = dir.write("main.kxs", "m1\n {$I outer.kxs} m2\n{$I missing.kxs} m3");
  std::string source;
  ASSERT_TRUE(Lexer::readSourceFile(main, source));

  Scan scan;
  scan.lexer.start(source, main);
  std::vector<std::string> seen;
  // v.clear() between fetches keeps one token's text from showing up on the next.
  for (SemValue v; scan.lexer.next(v) != tok::End; v.clear()) {
    // currentFileName() names the file of the token just read; filename() drops the temporary
    // folder so the expected strings stay fixed.
    std::string file = std::filesystem::path(scan.lexer.currentFileName()).filename().string();
    seen.push_back(v.text + "@" + file + ":" + std::to_string(v.line) + ":" + std::to_string(v.column));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"m1@main.kxs:1:1", "o1@outer.kxs:1:1", "i1@inner.kxs:1:1",
                                            "i2@inner.kxs:2:3", "o2@outer.kxs:1:21", "i1@inner.kxs:1:1",
                                            "i2@inner.kxs:2:3", "m2@main.kxs:2:17", "m3@main.kxs:3:18"}));
  ASSERT_EQ(scan.errors.Count(), 1);
  TKXErrorRec e = scan.errors.Item(0);
  EXPECT_EQ(e.Message, "Cannot open file 'missing.kxs'");
  EXPECT_EQ(e.FileName, main);
  EXPECT_EQ(e.Line, 3);
  EXPECT_EQ(e.Column, 1);
  // Depth 0 after End shows that every included file was popped again.
  EXPECT_EQ(scan.lexer.includeDepth(), 0u);
}

// The repeated include is dropped and reported at its directive's column 3, while the text around
// it still scans. With two files, second.kxs opens once and its include of first.kxs is the one
// refused.
TEST(Lexer, AFileThatIncludesItselfIsNotOpenedAgain) {
  TempDir dir;
  std::string self = dir.write("self.kxs", "a {$I self.kxs} b");
  std::string source;
  ASSERT_TRUE(Lexer::readSourceFile(self, source));
  Scan scan;
  EXPECT_EQ(scan.run(source, false, std::filesystem::canonical(self).string()), "IDENT(a) IDENT(b)");
  EXPECT_EQ(scan.messages(), "Recursive include of file 'self.kxs'@1:3");
  // The same through another file: the loop is named, not a missing file.
  std::string first = dir.write("first.kxs", "c {$I second.kxs} d");
  dir.write("second.kxs", "e {$I first.kxs} f");
  ASSERT_TRUE(Lexer::readSourceFile(first, source));
  Scan loop;
  EXPECT_EQ(loop.run(source, false, std::filesystem::canonical(first).string()), "IDENT(c) IDENT(e) IDENT(f) IDENT(d)");
  EXPECT_EQ(loop.messages(), "Recursive include of file 'first.kxs'@1:3");
}

// The relative name is looked for in the folder of the file name given to run(). The absolute one
// is kept as is, so both record the same path. The missing quoted name is reported with its full
// resolved path at column 14, where "{$r" starts.
TEST(Lexer, ResourceDirectiveResolvesBesideTheSource) {
  TempDir dir;
  std::string picture = dir.write("pic.bmp", "BM");
  std::string main = (dir.path / "main.kxs").string();
  Scan scan;
  scan.run("{$R pic.bmp} {$r 'none.wav'} {$R " + picture + "}", false, main);
  EXPECT_EQ(scan.resources, (std::vector<std::string>{picture, picture}));
  EXPECT_EQ(scan.messages(), "Cannot find resource '" + (dir.path / "none.wav").string() + "'@1:14");
}

// CR bytes are dropped and the text ends at the zero byte. A folder and /dev/zero both make
// readSourceFile return false.
TEST(Lexer, ReadSourceFileDropsCarriageReturnsAndStopsAtZero) {
  TempDir dir;
  std::string file = dir.write("z.kxs", std::string("a\r\nb\0c", 6));
  std::string text;
  ASSERT_TRUE(Lexer::readSourceFile(file, text));
  EXPECT_EQ(text, "a\nb");
  EXPECT_FALSE(Lexer::readSourceFile(dir.path.string(), text));
  EXPECT_FALSE(Lexer::readSourceFile("/dev/zero", text));
}

TEST(Lexer, RealLiteralsIgnoreTheProcessLocale) {
  const char* previous = setlocale(LC_NUMERIC, nullptr);
  // The string returned by setlocale may be overwritten by later calls, so it is copied before
  // switching.
  std::string saved = previous ? previous : "C";
  bool switched = setlocale(LC_NUMERIC, "de_DE.UTF-8") || setlocale(LC_NUMERIC, "fr_FR.UTF-8");
  Scan scan;
  EXPECT_EQ(scan.run("2.5"), "REALCONST(2.5)");
  // The locale is restored before any skip, so later tests never run under a decimal comma.
  setlocale(LC_NUMERIC, saved.c_str());
  if (!switched) GTEST_SKIP() << "no locale with a decimal comma installed";
}
