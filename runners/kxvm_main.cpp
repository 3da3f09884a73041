// kxvm: compiles or loads a program and runs it.
#include <cstdio>
#include <cstring>

#include "compiler/syntax_check.h"
#include "vm/vm.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("Kestrix Virtual Machine %s\n", kx::kVersionText);
    return 0;
  }
  // -syntax FILE: check the syntax only; one line per diagnostic, exit 2 on errors.
  if (argc >= 3 && std::strcmp(argv[1], "-syntax") == 0) {
    kx::TKXErrors errors;
    bool ok = kx::syntaxCheck(argv[2], errors);
    for (const kx::TKXErrorRec& e : errors.items()) std::printf("%s\n", kx::formatDiagnosticLine(e).c_str());
    return ok ? 0 : 2;
  }
  std::fprintf(stderr, "kxvm: compiling is not available yet: %s\n", argv[1]);
  return 2;
}
