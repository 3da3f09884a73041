// Compiling for the runner: a compiler with the runner's options (LinkStdLib
// and Optimize) compiles the source straight into the machine.
#include "runners/compile_hook.h"

#include <cstring>

#include "compiler/compiler.h"
#include "compiler/messages.h"
#include "compiler/stdlib_cache_file.h"
#include "vm/image.h"
#include "vm/machine.h"

namespace kx {
namespace {

// The text is compiled when the source carries it, otherwise the file is read by the compiler.
// Success needs both a true result and an empty error list, since errors can be recorded even when
// the call itself returns true.
bool compile(TKXCompiler& compiler, TKXVM& vm, uint16_t options, const SourceRef& source) {
  compiler.AttachMachine(&vm);
  compiler.SetOptions(options);
  compiler.SetStdLibCacheDirectory(stdlib_cache::defaultDirectory());
  bool ok = source.text ? compiler.CompileText(*source.text, source.fileName) : compiler.CompileFile(source.fileName);
  return ok && !compiler.HasErrors();
}

}  // namespace

// On failure only entries of kind kError become diagnostics; every other kind of entry is dropped
// from the text.
bool compileSource(TKXVM& vm, const SourceRef& source, std::string& errorText) {
  TKXCompiler compiler;
  if (compile(compiler, vm, kRunnerOptions, source)) return true;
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

// Only offsets strictly between 0 and CodeSize are looked up. The source is compiled once into
// scratch and its code bytes are compared with those that ran; then it is compiled again into the
// same scratch machine, stopping at the offset. The first error carrying StopMark with a positive
// line gives the position. Any exception means no position.
std::optional<CompileDiagnostic> sourcePositionOf(const TKXVM& ran, const SourceRef& source, int32_t offset) {
  if (offset <= 0 || offset >= ran.CodeSize) return std::nullopt;
  try {
    TKXVM scratch;
    {
      TKXCompiler again;
      if (!compile(again, scratch, kRunnerOptions, source) || scratch.CodeSize != ran.CodeSize ||
          std::memcmp(scratch.memory(), ran.memory(), size_t(ran.CodeSize)) != 0)
        return std::nullopt;
    }
    TKXCompiler upTo;
    upTo.SetStopAddress(offset);
    // The result of this compile is ignored; only its error list is searched for the stop mark.
    compile(upTo, scratch, kRunnerOptions | kOptStopAtAddress, source);
    for (const TKXErrorRec& e : upTo.Errors().items())
      if (e.Message == msg::StopMark && e.Line > 0) return CompileDiagnostic{e.FileName, e.Line, e.Column, ""};
  } catch (const std::exception&) {
    // No position rather than a second failure on top of the first.
  }
  return std::nullopt;
}

}  // namespace kx
