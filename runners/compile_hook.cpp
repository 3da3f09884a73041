// Compiling for the runner.  Until the compiler is connected here, every
// compilation fails with a plain message.
#include "runners/compile_hook.h"

#include "vm/image.h"
#include "vm/machine.h"

namespace kx {

bool compileFile(TKXVM& vm, const std::string& file, std::string& errorText) {
  (void)file;
  vm.Clear();
  errorText = "compiling is not available yet";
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
