// Calls the compiler shapes itself: stdcall externals (arguments rotated so
// that the first ends on top), late-bound members of automation objects,
// Variants loaded where scalars are wanted, and the warnings about locals
// used before they are assigned.  Listings are compared exactly; stdcall
// calls also run against the native test module.
#include <gtest/gtest.h>

#include "classes/classes.h"
#include "code_listing.h"
#include "compiler/compiler.h"
#include "vm/assembler.h"
#include "vm/machine.h"
#include "vm/strings.h"

namespace kx {
namespace {

// Result of one compile: the success flag, the disassembly of the machine's code area and the
// diagnostics, one per line as "E <line>: <message>" or "W <line>: <message>".
struct Compiled {
  bool ok;
  std::string code;  // disassembly, one instruction a line
  std::string errors;
};

Compiled compile(TKXVM& vm, const std::string& source, uint16_t options = kOptOptimize) {
  TKXCompiler compiler;
  compiler.AttachMachine(&vm);
  compiler.SetOptions(options);
  bool ok = compiler.CompileText(source, "test.kxs");
  Compiled c{ok, disassemble(vm.memory(), size_t(vm.CodeSize)), ""};
  for (const TKXErrorRec& e : compiler.Errors().items())
    c.errors += (e.Kind ? "W " : "E ") + std::to_string(e.Line) + ": " + e.Message + "\n";
  return c;
}

// Every call through this overload shares one static machine. The exact listings below only match
// if each compile writes its code again from offset 0.
Compiled compile(const std::string& source, uint16_t options = kOptOptimize) {
  static TKXVM vm;
  return compile(vm, source, options);
}

using test::lines;

// What the compiler relies on from StdLib, for sources compiled without it.
const std::string kVariantDecls =
    "type TVariantValue = union AsInteger: Integer; AsReal: Real; end;\n"
    "  Variant = record VType: Integer; Value: TVariantValue; end;\n"
    "procedure VarCast(V: Pointer; Dest: Pointer; TypeCode: Integer); external;\n";
// Adds COleObject, which declares __Exec from Variant to Variant, and CServer, derived from it.
// CPlain has no __Exec. Undeclared members such as o.Open or s.Count compile on the first two,
// while on CPlain they are errors.
const std::string kAutomationDecls = kVariantDecls +
                                     "type COleObject = object function __Exec(Arg: Variant): Variant; end;\n"
                                     "  CServer = object(COleObject) function Known: Integer; end;\n"
                                     "  CPlain = object procedure M; property P(I: Integer): Integer; end;\n";

// name labels a failing case, options are the compiler flags and code is the expected listing
// built with lines().
struct ListingCase {
  const char* name;
  std::string source;
  uint16_t options;
  std::string code;
};

// EXPECT rather than ASSERT, so a failing case still lets the later cases in the list report.
void expectListings(std::initializer_list<ListingCase> cases) {
  for (const ListingCase& c : cases) {
    Compiled r = compile(c.source, c.options);
    EXPECT_TRUE(r.ok) << c.name << "\n" << r.errors;
    EXPECT_EQ(r.code, c.code) << c.name;
  }
}

// In the try/finally case the finally block ends with JUMPFREL done. The 0 pushed on the normal
// path skips RERAISE and the -1 pushed by the handler reaches it. In the and case DUPTOP keeps a
// copy of a: when a is false that copy is the stored value and b is never pushed.
TEST(CompilerCalls, StatementListings) {
  expectListings({
      {"try finally: the handler enters with -1, the normal path with 0",
       "var x: Integer; begin try x := 1 finally x := 2 end end.", kOptOptimize,
       lines({"ALLOC 0", "SALLOC 0", "TRY handler", "GLOBAL 0", "SETC 1", "ENDTRY normal", "handler: EXCEPT",
              "PUSHC -1", "JUMPREL finally", "normal: PUSHC 0", "finally: GLOBAL 0", "SETC 2", "JUMPFREL done",
              "RERAISE", "done: HALT 0"})},
      {"and short-circuits behind the left operand",
       "var a, b, c: Boolean; begin c := a and b end.", kOptOptimize,
       lines({"ALLOC 0", "SALLOC 0", "GLOBAL 8", "PUSHGLB 0", "DUPTOP", "JUMPFREL store", "PUSHGLB 4", "AND",
              "store: POP", "HALT 0"})},
      {"and evaluates both sides under CompleteBoolEval",
       "var a, b, c: Boolean; begin c := a and b end.", uint16_t(kOptOptimize | kOptCompleteBoolEval),
       lines({"ALLOC 0", "SALLOC 0", "GLOBAL 8", "PUSHGLB 0", "PUSHGLB 4", "AND", "POP", "HALT 0"})},
  });
}

// q(1) SAVEs the procedure address while its argument is pushed and LOADs it back before CALLADR.
// The Char case stores 'x' and 'y' into one-byte locals 3 and 4, copies the four bytes at 4 to
// local 8, then pushes that address and 1, the highest index of two elements. The const Variant
// case builds three cells, 12 bytes matching the Variant record, and passes the temporary's
// address.
TEST(CompilerCalls, CallListings) {
  expectListings({
      {"a procedural value without parameters stays on the stack",
       "type TP = procedure; TQ = procedure(a: Integer); var p: TP; q: TQ; begin p; q(1) end.", kOptOptimize,
       lines({"ALLOC 0", "SALLOC 0", "PUSHGLB 0", "CALLADR", "PUSHGLB 4", "SAVE", "PUSHC 1", "LOAD", "CALLADR",
              "HALT 0"})},
      {"a TArray record passes its four cells like any record",
       "type TArray = record ElemType, Dims, Count: Integer; Data: Pointer; end;\n"
       "procedure S(A: TArray); external 'ss'; var t: TArray; begin S(t) end.",
       kOptOptimize, lines({"ALLOC 0", "SALLOC 0", "GLOBAL 0", "APUSH 16", "PROC 4", "HALT 0"})},
      {"Char elements are packed into a temporary that is pushed whole",
       "procedure C(const a: array of Char); external 'cc'; begin C(['x', 'y']) end.", kOptOptimize,
       lines({"ALLOC 8", "SALLOC 0", "PUSHC 120", "PUSHC 121", "LOCAL 3", "APOPR 1", "LOCAL 4", "APOPR 1",
              "LOCAL 4", "APUSH 4", "LOCAL 8", "APOPR 4", "LOCAL 8", "PUSHC 1", "PROC 4", "HALT 0"})},
      {"a scalar for a const Variant goes through a temporary",
       kVariantDecls + "procedure C(const v: Variant); external 'cc'; begin C(5) end.", kOptOptimize,
       lines({"ALLOC 12", "SALLOC 0", "PUSHC 5", "PUSHC 0", "XCHG", "PUSHC 0", "LOCAL 12", "APOPR 12", "LOCAL 12",
              "PROC 4", "HALT 0"})},
  });
}

// Traced for F(1, 2.5, 3): 1 is pushed, then the 8-byte 2.5 moves below those 4 bytes (APOPSTK 8,
// 4), then 3 moves below 12 bytes (APOPSTK 4, 12). This leaves the first argument on top. S pushes
// its string result slot last and moves it below the 8 bytes of arguments. D(7) pushes its
// defaults 2 and 3 and rotates them exactly as written arguments.
TEST(CompilerCalls, StdcallListings) {
  const std::string decls =
      "function F(a: Integer; b: Real; c: Integer): Integer; stdcall 'ff' in 'mm';\n"
      "function S(a, b: Integer): string; stdcall 'ss' in 'mm';\n"
      "function D(a: Integer; b: Integer = 2; c: Real = 3): Integer; stdcall 'dd' in 'mm';\n"
      "procedure One(a: Integer); stdcall 'one' in 'mm';\n"
      "var x: Integer; t: string;\n";
  expectListings({
      {"each argument after the first moves below the earlier ones", decls + "begin x := F(1, 2.5, 3) end.",
       kOptOptimize,
       lines({"ALLOC 0", "SALLOC 0", "GLOBAL 0", "ALLOC 0", "PUSHC 1", "FPUSHC 2.5", "APOPSTK 8, 4", "PUSHC 3",
              "APOPSTK 4, 12", "FUNC 4", "POP", "HALT 0"})},
      {"the result slot goes deepest", decls + "begin t := S(1, 2) end.", kOptOptimize,
       lines({"ALLOC 0", "SALLOC 4", "STRING 0", "ALLOC 0", "PUSHC 1", "PUSHC 2", "APOPSTK 4, 4", "LOCALSTR 0",
              "APOPSTK 4, 8", "PROC 4", "LOCALSTR 0", "SPUSH", "SPOP", "HALT 0"})},
      {"each default takes its own parameter's place", decls + "begin x := D(7) end.", kOptOptimize,
       lines({"ALLOC 0", "SALLOC 0", "GLOBAL 0", "ALLOC 0", "PUSHC 7", "PUSHC 2", "APOPSTK 4, 4", "FPUSHC 3",
              "APOPSTK 8, 8", "FUNC 4", "POP", "HALT 0"})},
      {"one argument needs no rotation", decls + "begin One(5) end.", kOptOptimize,
       lines({"ALLOC 0", "SALLOC 0", "PUSHC 5", "PROC 4", "HALT 0"})},
  });
}

// Each late-bound call pushes the object and SAVEs it, then pushes the member name. Every argument
// is built as a 12-byte Variant, so two arguments fill 24 bytes. Next come the block address, the
// highest index and the put flag, then the result slot, and LOAD restores the object before PROC.
// Open(1, 'x') gives index 1 and flag 0. Count gives block 0, index -1 and flag 0. Cells(2) := 5
// gives index 1 and flag -1.
TEST(CompilerCalls, LateBoundListings) {
  const std::string decls = kAutomationDecls + "var o: COleObject; s: CServer; v: Variant; i: Integer;\n";
  expectListings({
      {"a method call with arguments", decls + "begin o.Open(1, 'x') end.", kOptOptimize,
       lines({"ALLOC 36", "SALLOC 4", "PUSHGLB 0", "SAVE", "SPUSHC 0, \"Open\"", "PUSHC 1", "PUSHC 0", "XCHG",
              "PUSHC 0", "PUSHC 120", "PUSHC 0", "XCHG", "PUSHC 1", "LOCAL 24", "APOPR 24", "LOCAL 24", "PUSHC 1",
              "PUSHC 0", "LOCAL 36", "LOAD", "PROC 4", "HALT 0"})},
      {"a property read without arguments, on a derived class", decls + "begin v := s.Count end.", kOptOptimize,
       lines({"ALLOC 12", "SALLOC 4", "GLOBAL 8", "PUSHGLB 4", "SAVE", "SPUSHC 0, \"Count\"", "PUSHC 0",
              "PUSHC -1", "PUSHC 0", "LOCAL 12", "LOAD", "PROC 4", "LOCAL 12", "AMOVE 12", "HALT 0"})},
      {"a property assignment passes the value last with the put flag", decls + "begin o.Cells(2) := 5 end.",
       kOptOptimize,
       lines({"ALLOC 36", "SALLOC 4", "PUSHGLB 0", "SAVE", "SPUSHC 0, \"Cells\"", "PUSHC 2", "PUSHC 0", "XCHG",
              "PUSHC 0", "PUSHC 5", "PUSHC 0", "XCHG", "PUSHC 0", "LOCAL 24", "APOPR 24", "LOCAL 24", "PUSHC 1",
              "PUSHC -1", "LOCAL 36", "LOAD", "PROC 4", "HALT 0"})},
      {"a Variant holding an object", decls + "begin v.Quit end.", kOptOptimize,
       lines({"ALLOC 12", "SALLOC 4", "PUSHGLB 12", "SAVE", "SPUSHC 0, \"Quit\"", "PUSHC 0", "PUSHC -1",
              "PUSHC 0", "LOCAL 12", "LOAD", "PROC 4", "HALT 0"})},
  });
}

// Each Variant operand becomes a VarCast call with the Variant's address, a temporary and a type
// code; the converted temporary is then read as the scalar. v + 1 and v < 2 pass 0 with a 4-byte
// temporary. v * i, stored to a Real, passes 3 with an 8-byte temporary and converts i with ITOF.
TEST(CompilerCalls, VariantsLoadedAsScalars) {
  const std::string decls = kVariantDecls + "var v: Variant; i: Integer; r: Real;\n";
  expectListings({
      {"an operand converts to the expected type", decls + "begin i := v + 1 end.", kOptOptimize,
       lines({"ALLOC 4", "SALLOC 0", "GLOBAL 12", "GLOBAL 0", "LOCAL 4", "PUSHC 0", "PROC 4", "PUSHLOC 4",
              "PUSHC 1", "ADD", "POP", "HALT 0"})},
      {"a comparison converts to the other operand's type", decls + "begin r := 1.5; if v < 2 then i := 1 end.",
       kOptOptimize,
       lines({"ALLOC 4", "SALLOC 0", "GLOBAL 16", "FSETC 1.5", "GLOBAL 0", "LOCAL 4", "PUSHC 0", "PROC 4",
              "PUSHLOC 4", "PUSHC 2", "LT", "JUMPF done", "GLOBAL 12", "SETC 1", "done: HALT 0"})},
      {"the left operand's conversion goes behind its code", decls + "begin r := v * i end.", kOptOptimize,
       lines({"ALLOC 8", "SALLOC 0", "GLOBAL 16", "GLOBAL 0", "LOCAL 8", "PUSHC 3", "PROC 4", "LOCAL 8", "FPUSH",
              "PUSHGLB 12", "ITOF", "FMUL", "FPOP", "HALT 0"})},
  });
}

// The argument of o.Open(a) is an array, so it cannot be converted to the Variant that __Exec
// takes. p.P without an index and p.P(1, 2) both miss its single parameter.
TEST(CompilerCalls, MemberTargetsAndArguments) {
  const std::string decls = kAutomationDecls +
                            "var o: COleObject; p: CPlain; i: Integer; a: array[1..2] of Integer;\n"
                            "procedure Q(x: Integer = 0); begin end;\n";
  struct Case {
    std::string body;
    std::string error;
  } cases[] = {
      {"p.M := 1", "Cannot assign a value to procedure or function"},
      {"Q := 1", "Cannot assign a value to non-variable"},
      {"p.P := 1", "Improper number of arguments of function 'CPlain.P'"},
      {"p.P(1, 2) := 1", "Improper number of arguments of function 'CPlain.P'"},
      {"p.Missing", "Undefined member 'Missing' of class 'CPlain'"},
      {"o.Open(a)", "Expected argument of type 'Variant' in call of 'COleObject.__Exec'"},
      {"i := p.M[1]", "Object members cannot be used here"},
  };
  // Matches the message as a substring, because other errors may follow it.
  for (const Case& c : cases) {
    Compiled r = compile(decls + "begin " + c.body + " end.");
    EXPECT_FALSE(r.ok) << c.body;
    EXPECT_NE(r.errors.find(c.error), std::string::npos) << c.body << "\n" << r.errors;
  }
  // A property with its index and a record field indexed as a target or a value.
  Compiled ok = compile(decls +
                        "type TR = record f: array[1..3] of Integer; end; var r: TR;\n"
                        "begin p.P(1) := 2; r.f[2] := 5; i := r.f[2] + r.f[i] end.");
  EXPECT_TRUE(ok.ok) << ok.errors;
}

// Inc, dec, ++ and += read the variable before writing it, so they warn. So do element writes to a
// never-assigned array or string. A record field read, a read after an assignment and a for
// counter do not warn.
TEST(CompilerCalls, WarningsAboutUnassignedLocals) {
  const std::string decls =
      "type TR = record a: Integer; end; C = object procedure M; end;\n"
      "var g: Integer;\n";
  struct Case {
    const char* locals;
    const char* body;
    const char* warning;  // "" for none
  } cases[] = {
      {"x: Integer", "g := x", "Value of variable 'x' may be undefined"},
      {"s: string", "g := length(s)", "Value of variable 's' may be undefined"},
      {"a: array[1..3] of Integer", "a[1] := 1", "Value of variable 'a' may be undefined"},
      {"s: string", "s[1] := 'x'", "Value of variable 's' may be undefined"},
      {"x: Integer", "inc(x)", "Value of variable 'x' may be undefined"},
      {"x: Integer", "x++", "Value of variable 'x' may be undefined"},
      {"x: Integer", "x += g", "Value of variable 'x' may be undefined"},
      {"x: Integer", "dec(x, 2)", "Value of variable 'x' may be undefined"},
      {"o: C", "o.M", "Object 'o' may be not created"},
      {"o: C", "if o = nil then g := 1", "Object 'o' may be not created"},
      {"r: TR", "g := r.a", ""},
      {"x: Integer", "x := 1; g := x", ""},
      {"x: Integer", "for x := 1 to 2 do g := x", ""},
  };
  // Each body runs inside procedure P, so the names in locals are locals of P and not globals.
  for (const Case& c : cases) {
    const std::string source =
        decls + "procedure P; var " + c.locals + "; begin " + c.body + " end; begin P end.";
    Compiled r = compile(source, uint16_t(kOptOptimize | kOptWarnings));
    EXPECT_EQ(r.errors.find("E "), std::string::npos) << c.body << "\n" << r.errors;
    // An empty warning checks that "may be" appears nowhere, which covers both the undefined-value
    // message and the not-created message.
    if (*c.warning) EXPECT_NE(r.errors.find(c.warning), std::string::npos) << c.body << "\n" << r.errors;
    else EXPECT_EQ(r.errors.find("may be"), std::string::npos) << c.body << "\n" << r.errors;
  }
}

// stdcall externals of a native module receive their arguments in
// declaration order, defaults in their own places.
TEST(CompilerCalls, StdcallModuleFunctionsRun) {
  classes::registerClasses();
  // KX_TEST_MODULE gives the native module the externals are bound to, so a declaration names its
  // functions with 'in'.
  const std::string module = KX_TEST_MODULE;
  const std::string source =
      "function Add3(a: Integer; b: Integer = 2; c: Integer = 3): Integer; stdcall 'kx_add3' in '" + module +
      "';\n"
      "function Scale(x: Real; factor: Integer): Real; stdcall 'kx_scale' in '" + module +
      "';\n"
      "function Sum(const a: array of Integer): Integer; stdcall 'kx_sum' in '" + module +
      "';\n"
      "function Greet(name: string): string; stdcall 'kx_greet' in '" + module +
      "';\n"
      "function Plain3(a, b, c: Integer): Integer; external 'kx_add3' in '" + module +
      "';\n"
      "var r1, r2, r3, r4, r5, r6: Integer; x: Real; s: string;\n"
      "begin r1 := Add3(1, 2, 3); r2 := Add3(4); r3 := Add3(5, 6); x := Scale(1.5, 4);\n"
      "  r4 := Sum([1, 2, 3, 4]); s := Greet('kx'); r5 := Plain3(7, 8, 9); r6 := Add3(Add3(1), 1) end.";
  // A machine of its own, since this one is linked and executed.
  TKXVM vm;
  Compiled c = compile(vm, source);
  ASSERT_TRUE(c.ok) << c.errors;
  vm.Link();
  vm.Execute(0, nullptr, 0);
  // Reads a 4-byte Integer at a byte offset into the data area. r1 to r6 lie at 0 to 20 and x lies
  // at 24.
  auto global = [&](int32_t offset) { return mem::load<int32_t>(vm.dataStart() + Addr(offset)); };
  // The expected numbers show the three arguments in declaration order: Add3(1, 2, 3) gives 123,
  // and Add3(4) gives 423 with the defaults 2 and 3.
  EXPECT_EQ(global(0), 123);
  EXPECT_EQ(global(4), 423);
  EXPECT_EQ(global(8), 563);
  // r4 is Sum([1, 2, 3, 4]), which is 10. The next value is r5, from the plain external Plain3(7,
  // 8, 9), and it keeps the same order, 789.
  EXPECT_EQ(global(12), 10);
  EXPECT_EQ(global(16), 789);
  // Add3(1) is 123 with both defaults, so Add3(123, 1) with c = 3 gives 12313.
  EXPECT_EQ(global(20), 12313);
  EXPECT_EQ(mem::load<double>(vm.dataStart() + 24), 6.0);
  EXPECT_EQ(str::view(vm.strings()[0]), "hello, kx");
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

// Every prefix of a program using late binding, stdcall and Variant loads,
// and the same text with bytes knocked out, compiles to a result.
TEST(CompilerCalls, DamagedSourcesOfTheseCallsCompileToAResult) {
  const std::string program =
      kAutomationDecls +
      "function F(a: Integer; b: Real = 1; c: string = 'x'): string; stdcall 'ff' in 'mm';\n"
      "type TP = procedure; TR = record f: array[1..3] of Integer; end;\n"
      "var o: COleObject; s: CServer; v: Variant; i: Integer; p: TP; r: TR; t: string;\n"
      "procedure Q; var l: Integer; w: Variant; begin inc(l); w.Go(l, 's'); l := w + l end;\n"
      "begin\n"
      "  o.Visible := True; o.Cells(1, 2) := v; v := o.Documents.Add(F(1), 2.5);\n"
      "  i := s.Count + v * 2; t := F(i, v, t); r.f[2] := i; i := r.f[i]; v.Quit; p; s.Known\n"
      "end.\n";
  // One machine and one compiler serve every compile below, so each compile starts from whatever
  // state the previous one left.
  TKXVM vm;
  TKXCompiler compiler;
  compiler.AttachMachine(&vm);
  for (uint16_t options : {uint16_t(kOptOptimize | kOptWarnings), uint16_t(kOptAutoInit | kOptCompleteBoolEval)}) {
    compiler.SetOptions(options);
    // The intact program must compile only under the first option set. The second set is only
    // exercised for crashes.
    if (options & kOptWarnings) {
      bool ok = compiler.CompileText(program, "p.kxs");
      std::string errors;
      for (const TKXErrorRec& e : compiler.Errors().items()) errors += e.Message + "\n";
      ASSERT_TRUE(ok) << errors;
    }
    // Results are ignored; the test fails only by crashing or hanging. Prefixes grow two bytes at
    // a time.
    for (size_t n = 0; n <= program.size(); n += 2) compiler.CompileText(std::string_view(program).substr(0, n), "p.kxs");
    for (size_t i = 0; i < program.size(); i += 3) {
      std::string damaged = program;
      // Removes 1 to 4 bytes. For example, at i = 6 it removes 3 bytes.
      damaged.erase(i, 1 + i % 4);
      compiler.CompileText(damaged, "p.kxs");
    }
  }
}

}  // namespace
}  // namespace kx

#include "classes/object_model.h"
#include "compiler/external_shape.h"
#include "vm/native.h"

namespace kx {
namespace {

// The cells a late-bound call leaves (member name, argument block, highest
// index, put flag, result slot, object) are the ones the native __Exec of
// both StdLib classes removes.
TEST(CompilerCalls, LateBoundCallsFitTheNativeExec) {
  classes::registerClasses();
  TKXVM vm;
  TKXCompiler compiler;
  compiler.AttachMachine(&vm);
  // Links StdLib, so that COleObject and COleControl and their __Exec declarations are in scope.
  compiler.SetOptions(kOptLinkStdLib | kOptOptimize);
  ASSERT_TRUE(compiler.CompileText("begin end.", "t.kxs"));
  for (const char* cls : {"COleObject", "COleControl"}) {
    TKXIdentifier* exec = compiler.Scopes().FindMember(cls, "__Exec");
    ASSERT_NE(exec, nullptr) << cls;
    // The cell count the compiler derives from the declaration must equal the count the native
    // entry pops, and the call must be a PROC with a result slot.
    TExternalShape shape = ExternalShape(*exec, compiler.Scopes());
    const classes::ClassInfo* info = classes::findClass(cls);
    ASSERT_NE(info, nullptr) << cls;
    const NativeEntry& entry = nativeEntry(info->findMethod("__Exec"));
    EXPECT_EQ(shape.Cells, 6) << cls;
    EXPECT_EQ(entry.cells, shape.Cells) << cls;
    EXPECT_EQ(entry.kind, CallKind::ResultSlot) << cls;
    EXPECT_EQ(shape.CallOp, Op::PROC) << cls;
  }
}

}  // namespace
}  // namespace kx
