// Compiling for the runner: a compiler with the runner's options (LinkStdLib
// and Optimize) compiles the file straight into the machine.
#include "runners/compile_hook.h"

#include "compiler/compiler.h"
#include "compiler/stdlib_cache_file.h"
#include "vm/image.h"
#include "vm/machine.h"

namespace kx {

bool compileFile(TKXVM& vm, const std::string& file, std::string& errorText) {
  TKXCompiler compiler;
  compiler.AttachMachine(&vm);
  compiler.SetOptions(kRunnerOptions);
  compiler.SetStdLibCacheDirectory(stdlib_cache::defaultDirectory());
  if (compiler.CompileFile(file) && !compiler.HasErrors()) return true;
  std::vector<CompileDiagnostic> diagnostics;
  for (const TKXErrorRec& e : compiler.Errors().items())
    if (e.Kind == TKXErrors::kError) diagnostics.push_back({e.FileName, e.Line, e.Column, e.Message});
  errorText = formatCompilationErrors(diagnostics);
  return false;
}

std::string formatCompilationErrors(const std::vector<CompileDiagnostic>& diagnostics) {
  std::string text = "Compilation errors:";
  for (const CompileDiagnostic& d : diagnostics) {
    text += '\n';
    std::string name(image::baseName(d.fileName));
    if (d.line > 0 && d.column > 0)
      text += name + "(" + std::to_string(d.line) + "): " + d.message;
    else if (!d.fileName.empty())
      text += name + ": " + d.message;
    else
      text += d.message;
  }
  return text;
}

}  // namespace kx
