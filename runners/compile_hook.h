// The one place where the runner compiles a source file.
//
// compileFile compiles file into vm (which it clears first).  On failure it
// returns false with the text the runner shows: "Compilation errors:" and
// one line per diagnostic, built by formatCompilationErrors.
#pragma once

#include <string>
#include <vector>

namespace kx {
class TKXVM;

bool compileFile(TKXVM& vm, const std::string& file, std::string& errorText);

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

}  // namespace kx
