// The compiler's options word and the switch directives that change it.
#pragma once

#include <cstdint>

namespace kx {

enum CompilerOption : uint16_t {
  kOptLinkStdLib = 1 << 0,          // L: link StdLib before the program
  kOptCacheStdLib = 1 << 1,         // keep the linked StdLib for later compilations
  kOptWritableConsts = 1 << 2,      // C: typed constants are assignable
  kOptCompleteBoolEval = 1 << 3,    // B: `and` evaluates both sides
  kOptOptimize = 1 << 4,            // O: peephole fusions
  kOptCollectSymbols = 1 << 5,      // top-level declarations go to the symbol list
  kOptAutoInit = 1 << 6,            // A: clear locals and Result at entry
  kOptWarnings = 1 << 7,            // W: warnings are recorded
  kOptStopAtAddress = 1 << 8,       // stop with "#" at the stop address
  kOptU = 1 << 9,                   // U: settable, no effect
  kOptCaptureMemberType = 1 << 10,  // stop with "#" and a type name at the capture position
};

// The options of the runner: L and O.
inline constexpr uint16_t kRunnerOptions = kOptLinkStdLib | kOptOptimize;

// The option bit of a switch letter (upper case), 0 for letters without one.
// `S` is not an option bit: it sets the machine's KeepSymbols flag.
constexpr uint16_t switchOption(char letter) {
  switch (letter) {
    case 'A': return kOptAutoInit;
    case 'B': return kOptCompleteBoolEval;
    case 'C': return kOptWritableConsts;
    case 'L': return kOptLinkStdLib;
    case 'O': return kOptOptimize;
    case 'U': return kOptU;
    case 'W': return kOptWarnings;
    default: return 0;
  }
}

}  // namespace kx
