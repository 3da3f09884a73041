// The parse driver: accepted language, pseudo-token messages, recovery,
// limits and the hook for semantic actions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/messages.h"
#include "compiler/parser.h"
#include "compiler/syntax_check.h"
#include "vm/errors.h"

using namespace kx;

namespace {

// "line:col message" for each diagnostic.
std::vector<std::string> check(std::string_view source, bool* ok = nullptr) {
  TKXErrors errors;
  // The text is checked under the file name "t.kxs"; each recorded diagnostic becomes one
  // "line:col message" string, in the order it was recorded.
  bool result = syntaxCheckText(source, "t.kxs", errors);
  if (ok) *ok = result;
  std::vector<std::string> out;
  for (const TKXErrorRec& e : errors.items())
    out.push_back(std::to_string(e.Line) + ":" + std::to_string(e.Column) + " " + e.Message);
  return out;
}

using Lines = std::vector<std::string>;

// Uses every construct the grammar accepts in one program; AcceptsTheWholeLanguage expects it to
// produce no diagnostic at all.
const char* const kFullProgram = R"(program Demo;
uses Foo, Bar in 'bar.kxs';
label L1, L2;
const
  N = 10;
  S: string = 'abc';
  A: array[1..3] of Integer = [1, 2, [3]];
type
  TPoint = record x, y: Integer; end;
  TBoth = union i: Integer; r: Real end;
  TArr = array[1..10, 0..N] of Integer;
  TColor = (Red, Green = 5, ..., Blue);
  TSet = set of (One, Two);
  TProc = procedure(x: Integer);
  TFunc = function: Integer;
  CForward = object;
  CEmpty = object end;
  CList = object(CObject) in 'lists'
    constructor Create(n: Integer); external Make;
    destructor Destroy;
    procedure Add(s: string); external CList.Add;
    function Get(i: Integer): string;
    property Count: Integer;
    property Items(i: Integer): string;
  end;
var
  i, j: Integer;
  r: Real;
function Sum(a, b: Integer; var c: Real; const d: array of Integer = [1, 2]): Integer;
var k: Integer;
begin
  Result := a + b * (c - 1.5e3) div 2 shl 1 - a;
  if a > b then exit else Result := -a;
end;
procedure Ext(x: Integer); external 'Foo' in 'lib.so';
procedure Std; stdcall;
procedure Fwd; forward;
begin
  for i := 1 to 10 do begin j += i; j++; j--; j -= 1 end;
  for i := 10 downto 1 do ;
  while (i > 0) and not b do dec(i);
  repeat inc(i, 2); inc(j) until i >= 10;
  case i of
    1, 2: WriteLn('a'#13#10'b');
    3..5: ;
    L1: goto L2;
  else
    WriteLn(str(r, '%.2f'), str(1), val('1'), length(s), sizeof(i), high(a), low(a, 1), addr(i));
  end;
  L2: try
    x.y.z := obj.End(1, [1, 2], []);
    list.Items[3] := 4;
    list.Items(3) := 4;
    a[1, 2] := b[3].c;
    a := b ? c : d;
    p := @Sum;
    if obj.is(CList) and (obj is CList) then raise Exception.Create('x');
    f(x).g(y).h := nil;
    o := obj.as(CList).Get(1); o := obj as CList;
  except
    WriteLn(ErrMessage); raise
  end;
  try i := 1; finally i := 2; continue; break end;
  halt(1); halt
end.
)";

}  // namespace

TEST(Parser, AcceptsTheWholeLanguage) {
  bool ok = false;
  EXPECT_EQ(check(kFullProgram, &ok), Lines{});
  EXPECT_TRUE(ok);
  // A unit with interface and implementation sections, a unit with no sections, and a bare main
  // block with no header are all accepted.
  const char* unit = "unit U; interface uses A; const X = 1; procedure P; forward; "
                     "implementation var v: Integer; procedure P; begin end; end.";
  EXPECT_EQ(check(unit, &ok), Lines{});
  EXPECT_TRUE(ok);
  EXPECT_EQ(check("unit U; end.", &ok), Lines{});
  EXPECT_EQ(check("begin end.", &ok), Lines{});  // no header
  EXPECT_TRUE(ok);
}

// Each case lacks one token, and the message sits at the token where it was expected; in "begin
// while x a := 1 end." the 'a' at column 15 stands where 'do' belongs, and "begin end" reports
// column 10, one past the last character.
TEST(Parser, MissingTokensAreNamed) {
  struct Case {
    const char* source;
    Lines expected;
  } cases[] = {
      {"begin while x a := 1 end.", {"1:15 Missing 'do'"}},
      {"begin if x > 0 a := 1; b := 2 end.", {"1:16 Missing 'then'"}},
      {"type T = set (a, b); begin end.", {"1:14 Missing 'of'"}},
      {"begin for i := 1 5 do ; end.", {"1:18 Missing 'to' or 'downto'"}},
      {"begin for i = 1 to 2 do ; end.", {"1:13 Expected operator ':='"}},
      {"begin x 5; end.", {"1:9 Expected operator ':='"}},
      {"begin x := ; end.", {"1:12 Expected constant, variable or function"}},
      {"var x: ; begin end.", {"1:8 Missing name of type"}},
      {"var : Integer; begin end.", {"1:5 Expected identifier"}},
      {"var x Integer; begin end.", {"1:7 Missing ':' after identifier"}},
      {"begin inc i); end.", {"1:11 Missing open bracket"}},
      {"begin x := (1 + 2; end.", {"1:18 Missing close bracket"}},
      {"begin x := a[1; end.", {"1:15 Missing ']'"}},
      {"const x 5; begin end.", {"1:9 Expected operator '='"}},
      {"begin end", {"1:10 Missing full stop"}},
      {"begin f(1, 2; end.", {"1:13 Missing comma or close bracket"}},
      {"var x: Integer begin end.", {"1:16 Missing semicolon"}},
      {"type T = record a: Integer; end\nvar x: Integer; begin end.", {"2:1 Missing semicolon"}},
      {"begin x := 1 y := 2 end.", {"1:14 Missing operator or semicolon"}},
      {"begin repeat a := 1; end.", {"1:22 Expected 'until'"}},
      {"begin try a := 1 end end.", {"1:18 Expected 'except' or 'finally'"}},
      {"begin a := 1; except end.", {"1:15 Expected 'end'"}},
      {"end.", {"1:1 Bad header of the module"}},
      {"type T = object(CBase) end; begin end.", {"1:24 Expected declaration of procedure or function"}},
      // Recorded without recovery: the rest compiles without another message.
      {"procedure P; procedure Q; begin end; begin x := end.",
       {"1:14 Expected 'forward' or 'external' after header of procedure",
        "1:49 Expected constant, variable or function"}},
  };
  // The lists are compared exactly, so an extra message from poor recovery also fails the case.
  for (const Case& c : cases) EXPECT_EQ(check(c.source), c.expected) << c.source;
}

// After an error the parser skips to a synchronising token, usually ';', and goes on, so each
// independent error gives one message and the skipped tokens give none.
TEST(Parser, RecoveryReportsEachIndependentErrorOnce) {
  struct Case {
    const char* source;
    Lines expected;
  } cases[] = {
      // One message, and the statements after it are still checked.
      {"begin\n if x > 0 a := 1;\n b := 2;\n c := ;\nend.",
       {"2:11 Missing 'then'", "4:7 Expected constant, variable or function"}},
      // Tokens skipped while recovering give no further "Syntax error"; `;` resets.
      {"begin x := a.as 5 6 7 ); y := b.as 8; end.", {"1:17 Syntax error", "1:36 Syntax error"}},
      // The same inside declarations: each `error ;` production resynchronises.
      {"type A = ; B = 1 2; var x: ; y: 3 4; begin end.",
       {"1:10 Missing name of type", "1:16 Missing name of type", "1:28 Missing name of type",
        "1:33 Missing name of type"}},
      {"begin a := 1; except b := 2 end.", {"1:15 Expected 'end'"}},
      {"begin end. x", {"1:12 Syntax error"}},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.source), c.expected) << c.source;
}

TEST(Parser, NestingDeeperThanTheStackIsAnError) {
  auto nested = [](int depth) {
    return "begin x := " + std::string(depth, '(') + "1" + std::string(depth, ')') + "; end.";
  };
  bool ok = true;
  // 300 nested brackets fit on the parser stack; 1100 overflow it, which fails the check with
  // exactly one message; the limit lies somewhere in between.
  EXPECT_EQ(check(nested(300), &ok), Lines{});
  EXPECT_TRUE(ok);
  Lines deep = check(nested(1100), &ok);
  EXPECT_FALSE(ok);
  ASSERT_EQ(deep.size(), 1u);
  EXPECT_NE(deep[0].find("Compiler stack overflow"), std::string::npos);
}

TEST(Parser, StopsAfterFiftyErrors) {
  std::string source = "begin\n";
  for (int i = 0; i < 60; ++i) source += "x := ;\n";
  source += "end.";
  Lines lines = check(source);
  ASSERT_EQ(lines.size(), 51u);
  EXPECT_EQ(lines[49], "51:6 Expected constant, variable or function");
  EXPECT_EQ(lines[50], "0:0 Too many errors");
}

// The six '!' run from column 12 to 17; the sixth unknown symbol in a row turns the token into the
// end of input, so the expression is then reported as missing at column 17.
TEST(Parser, LexicalFailuresInARowEndTheInputAfterSix) {
  // Five unknown symbols are skipped and the statement goes on; the sixth
  // turns the token into the end of the input.
  EXPECT_EQ(check("begin x := !!!!! 1; end.").size(), 5u);
  Lines six = check("begin x := !!!!!! 1; end.");
  ASSERT_EQ(six.size(), 7u);
  EXPECT_EQ(six[5], "1:17 Unknown symbol: !");
  EXPECT_EQ(six[6], "1:17 Expected constant, variable or function");
  // Blanks after a `.` count as silent failures.
  EXPECT_EQ(check("begin a.     b := 1; end."), Lines{});
  EXPECT_EQ(check("begin a.      b := 1; end."), Lines{"1:14 Expected identifier"});
}

// A 300-character identifier stops the parse at once: "Too long symbol" is the only message, so
// the later "z := ;" is never reported, and the check fails.
TEST(Parser, TooLongSymbolStopsTheParse) {
  bool ok = true;
  EXPECT_EQ(check("begin x := 1; " + std::string(300, 'y') + " := 2; z := ; end.", &ok), Lines{"1:15 Too long symbol"});
  EXPECT_FALSE(ok);
}

namespace {

// Records the actions it sees; fails on the integer 13.
class RecordingSemantics : public ParserSemantics {
 public:
  explicit RecordingSemantics(Diagnostics& d) : diagnostics_(d) {}
  void onReduce(grammar::Action action, int, SemValue* rhs, int count, SemValue& result) override {
    std::string name = grammar::kActionNames[static_cast<int>(action)];
    if (action == grammar::Action::IntegerConstant && rhs[0].i == 13) diagnostics_.fail("Thirteen");
    if (action == grammar::Action::IntegerConstant) name += "(" + std::to_string(rhs[0].i) + ")";
    if (action == grammar::Action::NameRef) name += "(" + rhs[0].text + ")";
    if (action == grammar::Action::IfCondition || action == grammar::Action::WhileCondition)
      name += "/" + std::to_string(count);
    seen.push_back(name);
    // Gives each reduction's value its position in the log.
    result.i = static_cast<int32_t>(seen.size());
  }
  std::vector<std::string> seen;

 private:
  Diagnostics& diagnostics_;
};

// The members are built in declaration order, so errors exists before the diagnostics that write
// to it, and the lexer and semantics share those diagnostics; the position source is set before
// the lexer starts, so messages carry lexer positions.
struct ParseRun {
  TKXErrors errors;
  Diagnostics diagnostics{errors};
  Lexer lexer{diagnostics};
  RecordingSemantics semantics{diagnostics};
  Parser::Result result;

  explicit ParseRun(std::string_view source) {
    diagnostics.setPositionSource(&lexer);
    lexer.start(source, "t.kxs");
    Parser parser(lexer, diagnostics, &semantics);
    result = parser.parse();
  }
};

}  // namespace

// The mid-rule actions IfCondition, IfElse and WhileStart fire before the parts of their
// statements that follow them, and IfCondition/2 and WhileCondition/3 show the right-hand side
// counts.
TEST(Parser, SemanticActionsRunInSourceOrderWithMidRulePoints) {
  ParseRun run("begin if a then b := 1 else c; while d do ; f(2, 3) end.");
  EXPECT_EQ(run.result, Parser::Result::Accepted);
  std::vector<std::string> expected{
      "NoProgramHeader", "NoUses", "MainBlockStart",
      "NameRef(a)", "NameDesignator", "ValueOf", "IfCondition/2",
      "NameRef(b)", "AssignTarget", "IntegerConstant(1)", "AssignName", "IfElse",
      "NameRef(c)", "NoCallArgs", "CallName", "IfElseEnd", "StatementSeparator",
      "WhileStart", "NameRef(d)", "NameDesignator", "ValueOf", "WhileCondition/3", "WhileEnd", "StatementSeparator",
      "NameRef(f)", "CallOpen", "ArgumentStart", "IntegerConstant(2)", "ArgumentFirst",
      "ArgumentStart", "IntegerConstant(3)", "ArgumentNext", "CallArgs", "CallName", "ProgramEnd"};
  EXPECT_EQ(run.semantics.seen, expected);
}

TEST(Parser, AFailedActionRecoversWithoutASyntaxError) {
  // The first 13 is at column 12; after the failed action the junk "a.as 5" is skipped without a
  // syntax error, the second 13 fails at column 28, and the third statement's "a.as;" gives a real
  // syntax error at column 41.
  ParseRun run("begin x := 13 a.as 5; y := 13; z := a.as; end.");
  EXPECT_EQ(run.result, Parser::Result::Accepted);
  std::vector<std::string> messages;
  for (const TKXErrorRec& e : run.errors.items()) messages.push_back(std::to_string(e.Column) + " " + e.Message);
  EXPECT_EQ(messages, (std::vector<std::string>{"12 Thirteen", "28 Thirteen", "41 Syntax error"}));
}

TEST(Parser, HardErrorsPropagateFromUsedModules) {
  TKXErrors errors;
  Diagnostics diagnostics(errors);
  Lexer lexer(diagnostics);
  diagnostics.setPositionSource(&lexer);
  lexer.start("end.", "u.kxs");
  Parser parser(lexer, diagnostics);
  // With hard errors propagated, the bad header of "end.", which a plain check records as "Bad
  // header of the module", is thrown as EKXCompilerHardError instead.
  parser.setPropagateHardErrors(true);
  EXPECT_THROW(parser.parse(), EKXCompilerHardError);
}

TEST(SyntaxCheck, MissingFileIsReportedWithoutPosition) {
  TKXErrors errors;
  // The earlier entry shows that the missing-file message is appended after existing errors, as
  // item 1, with no line.
  errors.Add("earlier", "", TKXErrors::kError, 0, 0);
  EXPECT_FALSE(syntaxCheck("/nonexistent/x.kxs", errors));
  ASSERT_EQ(errors.Count(), 2);
  EXPECT_EQ(errors.Item(1).Message, "Cannot open file '/nonexistent/x.kxs'");
  EXPECT_EQ(errors.Item(1).Line, 0);
}
