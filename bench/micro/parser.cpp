// Lexer and parser throughput on a generated source (syntax check: no
// semantic actions).  The figure to watch is lines/s.
#include <benchmark/benchmark.h>

#include <string>

#include "compiler/lexer.h"
#include "compiler/parser_tables.h"
#include "compiler/syntax_check.h"

namespace {

// A program of about `procedures` x 20 lines mixing declarations,
// expressions, calls, control statements and comments.
std::string generateSource(int procedures, int* lines) {
  // Three header lines, so the count starts at 3.
  std::string s = "program Bench;\nconst Limit = 100;\ntype TPoint = record x, y: Integer; end;\n";
  *lines = 3;
  for (int p = 0; p < procedures; ++p) {
    std::string n = std::to_string(p);
    // Each procedure adds 19 lines, the blank one included, and its number keeps the function
    // names distinct; 10,000 procedures give 3 + 190,000 + 3 = 190,006 lines.
    s += "function Work" + n + "(a, b: Integer; var c: Real): Integer;\n"
         "var i, j: Integer; s: string;\n"
         "begin\n"
         "  // accumulate a little arithmetic\n"
         "  Result := 0;\n"
         "  for i := 1 to Limit do\n"
         "  begin\n"
         "    j := (a * i + b) div 3 - i mod 7;\n"
         "    if (j > 10) and (j < 1000) then Result += j else Result -= 1;\n"
         "    c := c * 1.5e0 + a / 2.25;\n"
         "  end;\n"
         "  s := 'value ' + IntToStr(Result) + #13#10;\n"
         "  while a > 0 do dec(a);\n"
         "  repeat inc(b, 2) until b >= 100;\n"
         "  case a of 0: s := 'zero'; 1..9: s := 'digit'; else s := 'many'; end;\n"
         "  try List.Items[a] := s; Point.x := List.Count; except WriteLn(ErrMessage); end;\n"
         "  { a brace comment } WriteLn(s, Result, c);\n"
         "end;\n"
         "\n";
    *lines += 19;
  }
  // R, List and Point are never declared: the text only has to be syntactically valid.
  s += "begin\n  WriteLn(Work0(1, 2, R));\nend.\n";
  *lines += 3;
  return s;
}

void BM_SyntaxCheck(benchmark::State& state) {
  int lines = 0;
  // The source is built outside the timed loop, so only the check is measured.
  std::string source = generateSource(static_cast<int>(state.range(0)), &lines);
  kx::TKXErrors errors;
  for (auto _ : state) {
    bool ok = kx::syntaxCheckText(source, "bench.kxs", errors);
    if (!ok) state.SkipWithError("the generated source has errors");
    benchmark::DoNotOptimize(ok);
  }
  // Lines of one run times iterations over elapsed time: 190,006 lines in 50 ms is about 3.8
  // million lines/s.
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_SyntaxCheck)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_LexerOnly(benchmark::State& state) {
  int lines = 0;
  std::string source = generateSource(static_cast<int>(state.range(0)), &lines);
  kx::TKXErrors errors;
  kx::Diagnostics diagnostics(errors);
  // One lexer is built and restarted on the same source by start in every iteration.
  kx::Lexer lexer(diagnostics);
  for (auto _ : state) {
    lexer.start(source, "bench.kxs");
    kx::SemValue v;
    int count = 0;
    while (lexer.next(v) != kx::grammar::tok::End) ++count;
    benchmark::DoNotOptimize(count);
  }
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LexerOnly)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
