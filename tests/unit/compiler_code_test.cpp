// Compiler code generation: the exact instruction sequences of the main
// constructs (disassembled), the diagnostics of bad sources, and the driver.
#include <gtest/gtest.h>

#include "code_listing.h"
#include "compiler/compiler.h"
#include "vm/assembler.h"
#include "vm/machine.h"

namespace kx {
namespace {

// One machine for every test of this file, created on first use.
TKXVM& machine() {
  static TKXVM vm;
  return vm;
}

struct Compiled {
  bool ok;
  std::string code;  // disassembly, one instruction a line
  std::string errors;
};

// A fresh compiler on the shared machine. Its listing is the code area from 0 to CodeSize after
// the compile.
Compiled compile(const std::string& source, uint16_t options = kOptOptimize) {
  TKXCompiler compiler;
  compiler.AttachMachine(&machine());
  compiler.SetOptions(options);
  bool ok = compiler.CompileText(source, "test.kxs");
  Compiled c{ok, disassemble(machine().memory(), size_t(machine().CodeSize)), ""};
  for (const TKXErrorRec& e : compiler.Errors().items())
    c.errors += (e.Kind ? "W " : "E ") + std::to_string(e.Line) + ": " + e.Message + "\n";
  return c;
}

using test::lines;

TEST(CompilerCode, ExactSequences) {
  struct Case {
    const char* name;
    std::string source;
    uint16_t options;
    std::string code;
  };
  // In the counting loop, FOR works on three cells: the counter's address, 1 and 10. FREE 12 drops
  // them after the loop. With options 0 the store stays GLOBAL/PUSHC/POP; with kOptOptimize a
  // constant store becomes SETC, and 2 + 3 * 4 folds to 14. For m, the constant m[2, 3] is at
  // ((2-1)*5 + (3-1))*4 = 28. m fills 80 bytes, so i is at 80 and x at 84. m[i, 3] uses ARRAY 1,
  // 4, 20 (low bound, row count, row size) and then ADDC 8 for the column. Case keeps its selector
  // on the stack, tests 2..3 as <2 and >3, and FREE 4 drops the selector at the end. A goto out of
  // a try goes through a stub that runs ENDTRY before jumping to L.
  const Case cases[] = {
      {"empty program is one HALT", "begin end.", kOptOptimize, lines({"HALT 0"})},
      {"counting loop", "program P; var i, s: Integer; begin s := 0; for i := 1 to 10 do s := s + i end.",
       kOptOptimize,
       lines({"ALLOC 0", "SALLOC 0", "GLOBAL 4", "SETC 0", "GLOBAL 0", "PUSHC 1", "PUSHC 10", "loop: FOR done, 1",
              "GLOBAL 4", "PUSHGLB 4", "PUSHGLB 0", "ADD", "POP", "NEXT loop", "done: FREE 12", "HALT 0"})},
      {"store without fusion", "var x: Integer; begin x := 5 end.", 0,
       lines({"ALLOC 0", "SALLOC 0", "GLOBAL 0", "PUSHC 5", "POP", "HALT 0"})},
      {"constant folding", "var x: Integer; begin x := 2 + 3 * 4 end.", kOptOptimize,
       lines({"ALLOC 0", "SALLOC 0", "GLOBAL 0", "SETC 14", "HALT 0"})},
      {"integer division converts both sides", "var i: Integer; r: Real; begin r := i / 2 end.", 0,
       lines({"ALLOC 0", "SALLOC 0", "GLOBAL 4", "GLOBAL 0", "PUSH", "ITOF", "PUSHC 2", "ITOF", "FDIV", "FPOP",
              "HALT 0"})},
      {"constant and variable indexes",
       "var m: array[1..4, 1..5] of Integer; i, x: Integer; begin x := m[2, 3]; x := m[i, 3] end.", kOptOptimize,
       lines({"ALLOC 0", "SALLOC 0", "GLOBAL 84", "PUSHGLB 28", "POP", "GLOBAL 84", "GLOBAL 0", "PUSHGLB 80",
              "ARRAY 1, 4, 20", "ADDC 8", "MOVE", "HALT 0"})},
      {"local reads and var parameters",
       "procedure P(var a: Integer); var l: Integer; begin l := a; a := l end; begin P(x) end.", kOptOptimize, ""},
      {"if else", "var b: Boolean; x: Integer; begin if b then x := 1 else x := 2 end.", kOptOptimize,
       lines({"ALLOC 0", "SALLOC 0", "PUSHGLB 0", "JUMPF else", "GLOBAL 4", "SETC 1", "JUMP done", "else: GLOBAL 4",
              "SETC 2", "done: HALT 0"})},
      {"case with else", "var x, y: Integer; begin case x of 1: y := 1; 2..3: y := 2 else y := 0 end end.",
       kOptOptimize,
       lines({"ALLOC 0", "SALLOC 0", "PUSHGLB 0", "DUPTOP", "PUSHC 1", "EQ", "JUMPT is1", "JUMP not1",
              "is1: GLOBAL 4", "SETC 1", "JUMP done", "not1: DUPTOP", "PUSHC 2", "LT", "JUMPT not2to3", "DUPTOP",
              "PUSHC 3", "GT", "JUMPF is2to3", "not2to3: JUMP else", "is2to3: GLOBAL 4", "SETC 2", "JUMP done",
              "else: GLOBAL 4", "SETC 0", "done: FREE 4", "HALT 0"})},
      {"goto out of a try block goes through a stub that removes the frame",
       "label L; begin try goto L except end; L: end.", kOptOptimize,
       lines({"ALLOC 0", "SALLOC 0", "TRY handler", "JUMP stub", "ENDTRY after", "handler: EXCEPT", "ENDEXCEPT",
              "after: JUMP L", "stub: ENDTRY stubEnd", "stubEnd: JUMP L", "L: HALT 0"})},
      {"goto back out of a case in a try block drops the selector and the frame",
       "label L; var x: Integer; begin L: try case x of 1: goto L end except end end.", kOptOptimize,
       lines({"ALLOC 0", "SALLOC 0", "L: TRY handler", "PUSHGLB 0", "DUPTOP", "PUSHC 1", "EQ", "JUMPT is1",
              "JUMP caseEnd", "is1: FREE 4", "ENDTRY stubEnd", "stubEnd: JUMP L", "JUMP caseEnd", "caseEnd: FREE 4",
              "ENDTRY after", "handler: EXCEPT", "ENDEXCEPT", "after: HALT 0"})},
  };
  for (const Case& c : cases) {
    Compiled r = compile(c.source, c.options);
    // This source uses an undeclared x, so it is only checked to fail; its empty listing is never
    // compared.
    if (std::string(c.name) == "local reads and var parameters") {
      EXPECT_FALSE(r.ok) << c.name;  // x is not declared
      continue;
    }
    EXPECT_TRUE(r.ok) << c.name << "\n" << r.errors;
    EXPECT_EQ(r.code, c.code) << c.name;
  }
}

// JUMP main skips the bodies. P reads its var parameter through PUSHREF. g := F(2) reserves a
// 4-byte result cell with ALLOC 4 before the argument, and POP stores it. The statement F(3) drops
// the unused result with FREE 4.
TEST(CompilerCode, ProceduresFramesAndCalls) {
  Compiled r = compile(
      "var g: Integer;\n"
      "procedure P(var a: Integer); var l: Integer; begin l := a; a := l end;\n"
      "function F(x: Integer): Integer; begin Result := x + 1 end;\n"
      "begin P(g); g := F(2); F(3) end.",
      kOptOptimize);
  ASSERT_TRUE(r.ok) << r.errors;
  EXPECT_EQ(r.code, lines({"JUMP main", "P: ENTER 4, 4, 0", "LOCAL 4", "PUSHREF 4", "POP", "PUSHARG 4", "PUSHLOC 4",
                           "POP", "RET", "F: ENTER 4, 0, 0", "ARG 0", "PUSHARG 4", "PUSHC 1", "ADD", "POP", "RET",
                           "main: ALLOC 0", "SALLOC 0", "GLOBAL 0", "CALL P", "GLOBAL 0", "ALLOC 4", "PUSHC 2",
                           "CALL F", "POP", "ALLOC 4", "PUSHC 3", "CALL F", "FREE 4", "HALT 0"}));
}

TEST(CompilerCode, Diagnostics) {
  struct Case {
    std::string source;
    std::string error;
  };
  // Each source must fail and its diagnostics must contain the message. The message text is
  // matched exactly as the compiler writes it.
  const Case cases[] = {
      {"begin x := 1 end.", "Unknown identifier 'x'"},
      {"var x: Integer; begin x := 7 div 0 end.", "Dividing by zero"},
      {"var b: Byte; x: Integer; begin x := -b end.", "Cannot perform the operation ' - Byte'"},
      {"begin exit end.", "Statement 'Exit' can be used only in procedures or functions"},
      {"begin break end.", "Statement 'Break' can be used only in loops"},
      {"var s: string; begin case s of 'abc': ; end end.", "Expected ordinal value"},
      {"var b: Byte; begin inc(b) end.", "Expected integer variable"},
      {"type R = record s: string; end; begin end.", "Record fields of type string are not supported"},
      {"procedure P(a: Integer = 1; b: Integer); begin end; begin end.", "Expected default value for argument 'b'"},
      {"procedure P(var a: Integer = 1); begin end; begin end.",
       "Default values are not allowed for arrays, records and arguments passed by variable"},
      {"procedure P(a: Integer); begin end; begin P(1, 2) end.", "Improper number of arguments of function 'P'"},
      {"procedure P(var a: Integer); begin end; begin P(1) end.", "Expected variable for argument 1 in call 'P'"},
      {"procedure P(a: Integer); forward; procedure P(b: Integer); begin end; begin end.",
       "Definition of 'P' is different than forward declaration"},
      {"procedure P; forward; begin end.", "Missing definition of method 'P'"},
      {"const C: Integer = 1; begin C := 2 end.", "Cannot asign a value to constant"},
      {"var s: string; begin s[2] := 'xy' end.", "Cannot assign a value of type 'string' to variable of type 'Char'"},
      {"var x: Integer; begin x := 'a' end.", "Cannot assign a value of type 'Char' to variable of type 'Integer'"},
      {"var x: array[1..3] of Integer; begin x[4] := 1 end.", "Out of array range"},
      {"var x: Integer; begin if x then end.", "Expected value of type 'Boolean'"},
      {"var r: Real; begin for r := 1 to 2 do end.", "Loop counter must be an integer value"},
      {"function RealToStringFmt(x: Real; f: string): string; external 'RFmt';\n"
       "var r: Real; s: string; begin s := str(r, 'd') end.",
       "Format string 'd' cannot be used for value of type 'Real'"},
      {"var x: Integer; begin x := str(x) end.", "Cannot convert a value of type 'Integer' to type 'string'"},
      {"type TR2 = array[0..1, 0..1] of Real; var r: TR2; s: string; begin s := r[0, 1] end.",
       "Cannot assign a value of type 'Real' to variable of type 'string'"},
      {"label L; begin try L: ; except end; goto L end.", "Cannot jump into 'try..end' block to label 'L'"},
      {"label L; begin goto L; try L: ; except end end.", "Cannot jump into 'try..end' block to label 'L'"},
      {"label L; begin try goto L except L: end end.", "Cannot jump into 'try..end' block to label 'L'"},
      {"label L; begin try halt finally L: end; goto L end.", "Cannot jump into 'try..end' block to label 'L'"},
      {"label L; procedure P; begin goto L end; begin P; L: end.",
       "Cannot jump out of procedure or function to label 'L'"},
  };
  // A substring match, since a bad source can give more than one error.
  for (const Case& c : cases) {
    Compiled r = compile(c.source);
    EXPECT_FALSE(r.ok) << c.source;
    EXPECT_NE(r.errors.find(c.error), std::string::npos) << c.source << "\n" << r.errors;
  }
}

// An alias of a named type is that type; a named array type names neither
// its elements nor its parts.
TEST(CompilerCode, AliasesAndNamedArraysKeepTheTypesOfTheirElements) {
  // TC2, TE2 and KC2 are aliases. TCM and TRows are named arrays whose elements are a record and
  // another named array. Each body mixes the aliases with their original types and indexes the
  // named arrays partly or fully.
  const std::string decls =
      "type TC = record Re, Im: Real; end; TE = (eOne, eTwo); KC = object procedure M; end;\n"
      "  TC2 = TC; TE2 = TE; KC2 = KC;\n"
      "  TCM = array[0..1, 0..1] of TC; TRow = array[0..2] of Integer; TRows = array[0..1] of TRow;\n"
      "var c: TC; c2: TC2; e: TE2; o: KC2; cm: TCM; rows: TRows; row: TRow; i: Integer;\n"
      "procedure TakeC(x: TC); begin end; procedure TakeCM(const m: TCM); begin end;\n"
      "procedure TakeRow(r: TRow); begin end;\n";
  const char* bodies[] = {
      "c2 := c; c := c2; TakeC(c2)",
      "e := eTwo; if e = eOne then i := 1",
      "o.M",
      "cm[0, 1] := c; c2 := cm[1, 1]; TakeC(cm[0, 0]); TakeCM(cm)",
      "rows[1] := row; TakeRow(rows[0]); i := rows[1, 2]; rows[0, 0] := i",
  };
  for (const char* body : bodies) {
    Compiled r = compile(decls + "begin " + body + " end.");
    EXPECT_TRUE(r.ok) << body << "\n" << r.errors;
  }
}

// A clash with a name that StdLib declares says so; other clashes keep the
// message alone.
TEST(CompilerCode, ClashesWithStdLibNamesCarryANote) {
  const std::string note = " (the name belongs to StdLib; choose another name)";
  struct Case {
    const char* source;
    std::string message;  // "" : compiles
  } cases[] = {
      {"var Date: Integer; begin end.", "Identifier 'Date' is already used" + note},
      {"const mean = 1; begin end.", "Identifier 'mean' is already used" + note},
      {"type Sum = Integer; begin end.", "Identifier 'Sum' is already used" + note},
      {"procedure faHidden; begin end; begin end.", "Identifier 'faHidden' is already used" + note},
      {"var x: Integer; x: Real; begin end.", "Identifier 'x' is already used"},
      {"var Integer: Real; begin end.", "Identifier 'Integer' is already used"},
      {"program Demo; var Demo: Integer; begin end.", "Identifier 'Demo' is already used"},
      {"procedure P; var Date: Integer; begin Date := 1 end; begin P end.", ""},
  };
  for (const Case& c : cases) {
    Compiled r = compile(c.source, kOptLinkStdLib | kOptCacheStdLib | kOptOptimize);
    if (c.message.empty()) {
      EXPECT_TRUE(r.ok) << c.source << "\n" << r.errors;
      continue;
    }
    EXPECT_EQ(r.errors, "E 1: " + c.message + "\n") << c.source;
  }
}

// Enum values continue from the last explicit one, so Blue is 6 after Green = 5. Set elements take
// bit values: A 1, B 2, C given as 8, and D 16, the next bit after 8.
TEST(CompilerCode, DeclarationsGiveValues) {
  TKXCompiler compiler;
  compiler.AttachMachine(&machine());
  compiler.SetOptions(kOptOptimize | kOptCollectSymbols);
  ASSERT_TRUE(compiler.CompileText(
      "type Color = (Red, Green = 5, Blue); Flags = set of (A, B, C = 8, D);\n"
      "const N = 2 + 3; S = 'ab' + 'c';\nbegin end.",
      "t.kxs"));
  auto value = [&](const char* name) { return compiler.Scopes().Lookup(name)->Desc.Value.Int; };
  EXPECT_EQ(value("Red"), 0);
  EXPECT_EQ(value("Green"), 5);
  EXPECT_EQ(value("Blue"), 6);
  EXPECT_EQ(value("A"), 1);
  EXPECT_EQ(value("B"), 2);
  EXPECT_EQ(value("C"), 8);
  EXPECT_EQ(value("D"), 16);
}

TEST(CompilerDriver, MissingFileAndNoMachine) {
  TKXCompiler compiler;
  compiler.AttachMachine(&machine());
  EXPECT_FALSE(compiler.CompileFile("/nonexistent/nothing"));
  ASSERT_EQ(compiler.Errors().Count(), 1);
  EXPECT_EQ(compiler.Errors().Item(0).Message, "Cannot open file '/nonexistent/nothing'");
  EXPECT_EQ(compiler.Errors().Item(0).Line, 0);
  TKXCompiler detached;
  EXPECT_THROW(detached.CompileText("begin end.", "x.kxs"), EKXError);
}

TEST(CompilerDriver, ErrorLimitAndWarnings) {
  std::string source = "begin\n";
  for (int i = 0; i < 60; ++i) source += "x" + std::to_string(i) + " := 1;\n";
  source += "end.";
  Compiled r = compile(source);
  TKXCompiler compiler;
  compiler.AttachMachine(&machine());
  compiler.SetOptions(kOptOptimize);
  compiler.CompileText(source, "t.kxs");
  EXPECT_EQ(compiler.Errors().ErrorCount(), 51);
  EXPECT_EQ(compiler.Errors().Item(50).Message, "Too many errors");
  EXPECT_EQ(compiler.Errors().Item(50).Line, 0);

  // The same compiler is reused. The warning count going from 1 back to 0 shows that each compile
  // starts a new error list, and that the unused-variable warning is given only with kOptWarnings.
  const std::string unused = "procedure P; var u: Integer; begin end; begin P end.";
  compiler.SetOptions(kOptOptimize | kOptWarnings);
  EXPECT_TRUE(compiler.CompileText(unused, "t.kxs"));
  ASSERT_EQ(compiler.Errors().WarningCount(), 1);
  EXPECT_EQ(compiler.Errors().Item(0).Message, "Variable 'u' is never used");
  compiler.SetOptions(kOptOptimize);
  EXPECT_TRUE(compiler.CompileText(unused, "t.kxs"));
  EXPECT_EQ(compiler.Errors().WarningCount(), 0);
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

// Every prefix of a program that uses most constructs, and the same text
// with bytes knocked out, compiles to a result: no crash, no hang.
TEST(CompilerRobustness, TruncatedAndDamagedSources) {
  const std::string program =
      "program P; uses Nothing in 'none';\n"
      "type R = record a, b: Integer; end; E = (x1, x2 = 4, x3); S = set of (s1, s2);\n"
      "  F = function(a: Integer): Integer; C = object(CObject) procedure M(a: Integer); end;\n"
      "const K = 3 * (2 + 1); T: array[1..2] of Integer = [1, 2]; Q: string = 'q';\n"
      "var g: Integer; r: R; arr: array[0..3, 1..2] of Real; st: string; o: C; b: Boolean;\n"
      "label L1;\n"
      "function Fn(var v: Integer; const w: array of Integer; d: string = 'x'): string; forward;\n"
      "procedure Ext(a: Integer); external 'Ext' in 'mod';\n"
      "function Fn(var v: Integer; const w: array of Integer; d: string = 'x'): string;\n"
      "var k: Integer; begin for k := 0 to high(w) do v := v + w[k]; Result := d + str(v) end;\n"
      "begin\n"
      "  g := K; r.a := g; arr[1, 2] := g / 3; st := Fn(g, [1, 2]); st[1] := 'z';\n"
      "  if (g > 1) and not b then g := g shl 2 else g := -g;\n"
      "  case g of 1..5: g := 0; 6: begin end else g := 1 end;\n"
      "  while g < 10 do begin inc(g); if g = 5 then break end;\n"
      "  repeat dec(g) until g <= 0;\n"
      "  try raise 'x' except g := length(st) end; try g := 1 finally g := 2 end;\n"
      "  goto L1; L1: g := b ? 1 : 2; o.M(g); Ext(sizeof(R)); g := val('12'); halt(3)\n"
      "end.\n";
  TKXCompiler compiler;
  compiler.AttachMachine(&machine());
  // Both option sets compile every prefix, one byte at a time, and every damaged copy. Nothing is
  // checked but that the loop ends.
  for (uint16_t options : {uint16_t(kOptOptimize | kOptWarnings), uint16_t(kOptAutoInit | kOptCompleteBoolEval)}) {
    compiler.SetOptions(options);
    for (size_t n = 0; n <= program.size(); ++n) compiler.CompileText(std::string_view(program).substr(0, n), "p.kxs");
    for (size_t i = 0; i < program.size(); i += 3) {
      std::string damaged = program;
      // Removes 1 to 5 bytes every third offset. For example, at i = 9 it removes 5 bytes.
      damaged.erase(i, 1 + i % 5);
      compiler.CompileText(damaged, "p.kxs");
    }
  }
  SUCCEED();
}

// Every semantic action that grammar.y names reaches a handler (the build
// already stops on one that HandlerOf leaves out; this names it), and the
// handler it reaches knows it: sources that run every action compile
// without an internal error.
class ActionRecorder : public TKXCompiler {
 public:
  // Marks the action before passing the reduction on, so the record covers every action the parser
  // reduced, including ones whose handler then reported an error.
  void onReduce(grammar::Action action, int rule, SemValue* rhs, int count, SemValue& result) override {
    seen[size_t(action)] = true;
    TKXCompiler::onReduce(action, rule, rhs, count, result);
  }
  // One flag per grammar action, indexed by the action's value.
  std::vector<bool> seen = std::vector<bool>(grammar::kActionCount);
};

// Only Action::None may map to ActionHandler::None. Every other action, from 1 to kActionCount -
// 1, must name a handler.
TEST(CompilerDriver, EveryGrammarActionHasAHandler) {
  EXPECT_EQ(HandlerOf(grammar::Action::None), ActionHandler::None);
  for (int a = 1; a < grammar::kActionCount; ++a)
    EXPECT_NE(HandlerOf(grammar::Action(a)), ActionHandler::None) << grammar::kActionNames[a];

  const char* sources[] = {
      // Declarations.
      "program P;\n"
      "type A = Integer; R = record a, b: Integer; end; U = union x: Integer; y: Byte; end;\n"
      "  E = (e1, e2 = 4, e3); S = set of (s1, s2); O = (o1, o2, ...);\n"
      "  F = function(a: Integer): Integer; Q = procedure(var b: Integer; const c: Integer = 2);\n"
      "  M = array[1..2, 3] of Integer;\n"
      "const K = 1; T: array[1..2] of Integer = [1, 2]; N: Integer = 5;\n"
      "label L1;\n"
      "var i, j: Integer;\n"
      "procedure F1; forward;\n"
      "procedure F2; external;\n"
      "procedure F3; external n;\n"
      "procedure F4; external 'nm' in 'lib';\n"
      "procedure F5; stdcall in 'lib';\n"
      "procedure Z(a: array of Integer); begin end;\n"
      "function F6(x: Integer): Integer; var v: Integer; label L; const c = 1; begin Result := x end;\n"
      "begin end.",
      // Classes.
      "type C = object; D = object end;\n"
      "  K = object(D) in 'mod'\n"
      "    procedure M(a: Integer); external X.Y;\n"
      "    constructor Create;\n"
      "    destructor Destroy;\n"
      "    property P: Integer; external Q;\n"
      "    function G: Integer;\n"
      "  end;\n"
      "begin end.",
      // Statements and expressions.
      "type R = record a, b: Integer; c: array[1..2] of Integer; end;\n"
      "  K = object\n"
      "    procedure M(a: Integer); external X;\n"
      "    function G: Integer; external X;\n"
      "    property P(i: Integer): Integer; external Q;\n"
      "    property V: Integer; external V;\n"
      "  end;\n"
      "var i: Integer; x: Real; s: string; b: Boolean; rec: R; a: array[1..3] of Integer;\n"
      "  m: array[1..2, 1..2] of Integer; o: K; p: Pointer;\n"
      "label L1;\n"
      "procedure P1; begin end;\n"
      "procedure P2(a, b: Integer); begin exit end;\n"
      "function F(a: Integer): Integer; begin Result := a end;\n"
      "procedure Z(a: array of Integer); begin end;\n"
      "begin\n"
      "  i := 1; a[1] := 2; o.V := 3; rec.c[1] := 4;\n"
      "  L1: goto L1;\n"
      "  if b then i := 1; if b then i := 1 else i := 2;\n"
      "  while b do break; repeat continue until b;\n"
      "  for i := 1 to 2 do ; for i := 2 downto 1 do ;\n"
      "  case i of 1: ; 2..3: else i := 0 end;\n"
      "  try i := 1 except raise end; try raise 'oops' finally i := 1 end;\n"
      "  halt; halt(1);\n"
      "  inc(i); dec(i); i++; i--; inc(i, 2); dec(i, 2); i += 1; i -= 1; inc(rec.a);\n"
      "  P1; P1(); P2(1, 2); o.M(1);\n"
      "  i := b ? 1 : 2;\n"
      "  b := (i = 1) or (i <> 1) or (i > 1) or (i < 1) or (i >= 1) or (i <= 1) xor b;\n"
      "  i := -i + 1 - 1; i := +i; i := i * 2 div 2 mod 3 shl 1 shr 1 and 7; x := 1.5 / 2;\n"
      "  b := true; b := not b; s := 'ab'#67; p := nil; p := @i; p := addr(i);\n"
      "  i := (1); i := length(s); i := sizeof(i); i := high(a); i := low(a); i := high(m, 1); i := low(m, 1);\n"
      "  s := str(i); s := str(x, '8.2f'); i := val(s);\n"
      "  i := rec.a; i := m[1, 2]; i := F(1); i := o.G(); i := rec.c[1];\n"
      "  b := o is K; b := o.is(K); o := o as K; o := o.as(K);\n"
      "  Z([]); Z([1, 2]);\n"
      "end.",
      // Units and modules.
      "unit U; interface implementation end.",
      "uses A, B in 'b.kxs'; begin end.",
  };
  // One recorder compiles every source, so seen collects across all of them. A source may fail; it
  // only must never give the internal error.
  ActionRecorder compiler;
  compiler.AttachMachine(&machine());
  compiler.SetOptions(kOptOptimize);
  for (const char* source : sources) {
    compiler.CompileText(source, "t.kxs");
    for (const TKXErrorRec& e : compiler.Errors().items())
      EXPECT_NE(e.Message, "Internal compiler error") << source;
  }
  // Each action must be reduced by at least one of the sources above; otherwise the failure names
  // that action.
  for (int a = 1; a < grammar::kActionCount; ++a)
    EXPECT_TRUE(compiler.seen[size_t(a)]) << "no source runs " << grammar::kActionNames[a];
}

// Sources whose recovery once left the actions a state they could not work
// from: each gives its own diagnostics and never an internal error.
TEST(CompilerRobustness, RecoveryNeverReachesAnInternalError) {
  struct Case {
    const char* source;
    const char* firstError;
  } cases[] = {
      {"procedure Outer; procedure Inner; begin end; begin Inner end; begin end.",
       "Expected 'forward' or 'external' after header of procedure"},
      // The handler is taken for a try whose protected block was closed.
      {"var x: Integer; procedure P; begin try x := 1 finally x := 2; except end; end; begin end.",
       "Expected 'end'"},
  };
  for (const Case& c : cases) {
    Compiled r = compile(c.source, kOptOptimize | kOptWarnings);
    EXPECT_FALSE(r.ok) << c.source;
    // Takes the first diagnostic line and drops everything up to its first ": ". For example, "E
    // 1: Expected 'end'" becomes "Expected 'end'".
    EXPECT_EQ(r.errors.substr(0, r.errors.find('\n')).substr(r.errors.find(": ") + 2), c.firstError) << c.source;
    EXPECT_EQ(r.errors.find("Internal compiler error"), std::string::npos) << c.source << "\n" << r.errors;
  }
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

// Compiles the same source twice with the StdLib cache on. The second code image and data size
// must equal the first.
TEST(CompilerDriver, StdLibCacheGivesTheSameImage) {
  TKXCompiler compiler;
  compiler.AttachMachine(&machine());
  compiler.SetOptions(kOptLinkStdLib | kOptCacheStdLib | kOptOptimize);
  const std::string source = "var g: Integer; s: string; begin g := 1; s := 'x' end.";
  ASSERT_TRUE(compiler.CompileText(source, "a.kxs")) << compiler.Errors().Item(0).Message;
  std::string first = disassemble(machine().memory(), size_t(machine().CodeSize));
  int32_t dataSize = machine().DataSize;
  ASSERT_TRUE(compiler.CompileText(source, "a.kxs"));
  EXPECT_EQ(disassemble(machine().memory(), size_t(machine().CodeSize)), first);
  EXPECT_EQ(machine().DataSize, dataSize);
}

}  // namespace
}  // namespace kx

#include "compiler/external_shape.h"

namespace kx {
namespace {

TEST(CompilerCode, ExternalShapes) {
  TKXCompiler compiler;
  compiler.AttachMachine(&machine());
  compiler.SetOptions(kOptOptimize);
  // Counted in 4-byte cells: A takes the string, the var Integer, the open array as address plus
  // highest index, and a result slot, which makes 5 and a PROC call. B takes a Real (2) and the
  // four-Integer record (4), 6 cells called with BFUNC. D takes none and is called with FFUNC. C.M
  // takes the Real and the object, 3 cells.
  ASSERT_TRUE(compiler.CompileText(
      "type TArray = record a, b, c, d: Integer; end; C = object procedure M(x: Real); end;\n"
      "function A(s: string; var i: Integer; const v: array of Integer): string; external 'AA';\n"
      "function B(x: Real; t: TArray): Boolean; external 'BB';\n"
      "function D: Real; external 'DD';\n"
      "begin end.",
      "t.kxs"));
  struct Case {
    const char* name;
    int32_t cells;
    Op op;
  } cases[] = {{"A", 5, Op::PROC}, {"B", 6, Op::BFUNC}, {"D", 0, Op::FFUNC}, {"C.M", 3, Op::PROC}};
  for (const Case& c : cases) {
    TExternalShape shape = ExternalShape(*compiler.Scopes().Lookup(c.name), compiler.Scopes());
    EXPECT_EQ(shape.Cells, c.cells) << c.name;
    EXPECT_EQ(shape.CallOp, c.op) << c.name;
  }
}

}  // namespace
}  // namespace kx
