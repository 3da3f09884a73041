// The one place where the runner compiles a source.
//
// compileSource compiles into vm (which it clears first).  On failure it
// returns false with the text the runner shows: "Compilation
// errors:" and one line per diagnostic, built by formatCompilationErrors.
//
// sourcePositionOf turns the code offset of a run-time error back into a
// source position: it compiles the source again, and only when that gives
// exactly the code that ran, once more with a stop at the offset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx {
class TKXVM;

// A source as the runner names it: a file, or text read elsewhere (standard
// input) compiled under a name.
struct SourceRef {
  std::string fileName;
  std::optional<std::string> text;
};

bool compileSource(TKXVM& vm, const SourceRef& source, std::string& errorText);

// One diagnostic as the runner reports it.
struct CompileDiagnostic {
  std::string fileName;  // may include a directory; shown without it
  int line = 0;
  int column = 0;
  std::string message;
};

// "Compilation errors:" and, for each diagnostic, a line break and
// "name(line): message" when line and column are known, "name: message"
// when only the file is, else the message alone.
std::string formatCompilationErrors(const std::vector<CompileDiagnostic>& diagnostics);

// Where the instruction at code offset of the program in ran came from: file
// (with its directory), line and column of the token being compiled when the
// code reached the offset.  Empty when source does not compile to ran's code
// (edited since, or not its source at all) or the offset lies beyond it.
std::optional<CompileDiagnostic> sourcePositionOf(const TKXVM& ran, const SourceRef& source, int32_t offset);

}  // namespace kx
