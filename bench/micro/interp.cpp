// Interpreter throughput on assembled loops: integer arithmetic, calls,
// array indexing, counting loops and real arithmetic.  The "instr" counter
// is the time per executed instruction (an inverted rate, in seconds).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "vm/assembler.h"
#include "vm/vm.h"

using namespace kx;

namespace {

// Each loop script runs this many passes, and N is the same number as text, spliced into the PUSHC
// that every loop test compares against.
constexpr int kIterations = 1000000;
const std::string N = std::to_string(kIterations);

// Assembles the source once, copies it to the start of the VM memory and runs one TKXVM from
// offset 0 in every timed iteration. The counter holds the instructions of one whole run; the rate
// flag multiplies it by the iterations and divides by the time, and kInvert turns that into
// seconds per instruction: 16 × 1,000,000 instructions in 40 ms give 2.5 ns.
void runLoop(benchmark::State& state, const std::string& source, int instructionsPerIteration) {
  TKXVM vm;
  std::vector<uint8_t> code = assemble(source);
  std::memcpy(vm.memory(), code.data(), code.size());
  vm.CodeSize = int32_t(code.size());
  vm.DataSize = 8192;
  for (auto _ : state) benchmark::DoNotOptimize(vm.Execute(0, nullptr, 0));
  state.counters["instr"] = benchmark::Counter(double(kIterations) * instructionsPerIteration,
                                               benchmark::Counter::kIsIterationInvariantRate |
                                                   benchmark::Counter::kInvert);
}

// 16 per pass: four for the test against N, nine for the body, three for the increment and the
// jump back.
void IntegerArithmetic(benchmark::State& state) {
  runLoop(state,
          "ENTER 0, 8, 0\nLOCAL 4\nSETC 0\nLOCAL 8\nSETC 0\n"
          "loop: PUSHLOC 4\nPUSHC " + N + "\nLT\nJUMPF done\n"
          "LOCAL 8\nPUSHLOC 8\nPUSHLOC 4\nPUSHC 3\nMUL\nADD\nPUSHC 7\nXOR\nPOP\n"
          "LOCAL 4\nVARINC\nJUMP loop\n"
          "done: HALT 0",
          16);
}

// 19 per pass: the 13 lines of the loop plus the six of f, which runs once per pass.
void Calls(benchmark::State& state) {
  runLoop(state,
          "ENTER 0, 8, 0\nLOCAL 4\nSETC 0\n"
          "loop: PUSHLOC 4\nPUSHC " + N + "\nLT\nJUMPF done\n"
          "ALLOC 4\nPUSHLOC 4\nCALL f\nLOCAL 8\nXCHG\nPOP\n"
          "LOCAL 4\nVARINC\nJUMP loop\n"
          "done: HALT 0\n"
          "f: ENTER 4, 0, 0\nARG 0\nPUSHARG 4\nADDC 1\nPOP\nRET",
          19);
}

// ANDC 1023 folds the counter into 0..1023 before it indexes the global array.
void ArrayAccess(benchmark::State& state) {
  runLoop(state,
          "ENTER 0, 8, 0\nLOCAL 4\nSETC 0\nLOCAL 8\nSETC 0\n"
          "loop: PUSHLOC 4\nPUSHC " + N + "\nLT\nJUMPF done\n"
          "LOCAL 8\nPUSHLOC 8\nGLOBAL 0\nPUSHLOC 4\nANDC 1023\nARRAY 0, 1023, 4\nPUSH\nADD\nPOP\n"
          "LOCAL 4\nVARINC\nJUMP loop\n"
          "done: HALT 0",
          16);
}

// Seven per pass, FOR through NEXT; the three pushes before FOR run once and are left out of the
// count.
void CountingLoop(benchmark::State& state) {
  runLoop(state,
          "ENTER 0, 8, 0\nLOCAL 8\nSETC 0\n"
          "LOCAL 4\nPUSHC 1\nPUSHC " + N + "\n"
          "for: FOR exit, 1\nLOCAL 8\nPUSHLOC 8\nPUSHLOC 4\nADD\nPOP\nNEXT for\n"
          "exit: FREE 12\nHALT 0",
          7);
}

// 15 per pass: four for the test, eight for the real update, three for the increment and jump.
void RealArithmetic(benchmark::State& state) {
  runLoop(state,
          "ENTER 0, 16, 0\nLOCAL 4\nSETC 0\nLOCAL 16\nFSETC 0\n"
          "loop: PUSHLOC 4\nPUSHC " + N + "\nLT\nJUMPF done\n"
          "LOCAL 16\nLOCAL 16\nFPUSH\nFPUSHC 0.5\nFMUL\nFPUSHC 0.25\nFADD\nFPOP\n"
          "LOCAL 4\nVARINC\nJUMP loop\n"
          "done: HALT 0",
          15);
}

// A call-back pattern: many short runs (stack sets come from the cache).
void ShortRuns(benchmark::State& state) {
  // Only the procedure f of Calls is assembled, and each timed iteration calls it once with a
  // fresh copy of the argument.
  TKXVM vm;
  std::vector<uint8_t> code = assemble("ENTER 4, 0, 0\nARG 0\nPUSHARG 4\nADDC 1\nPOP\nRET");
  std::memcpy(vm.memory(), code.data(), code.size());
  vm.CodeSize = int32_t(code.size());
  int32_t arg = 1;
  for (auto _ : state) {
    int32_t a = arg;
    benchmark::DoNotOptimize(CallScriptProc(&vm, 0, &a, 0));
  }
}

BENCHMARK(IntegerArithmetic)->Unit(benchmark::kMillisecond);
BENCHMARK(Calls)->Unit(benchmark::kMillisecond);
BENCHMARK(ArrayAccess)->Unit(benchmark::kMillisecond);
BENCHMARK(CountingLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(RealArithmetic)->Unit(benchmark::kMillisecond);
BENCHMARK(ShortRuns);

}  // namespace

BENCHMARK_MAIN();
