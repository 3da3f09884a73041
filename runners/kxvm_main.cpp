// kxvm: compiles or loads a program and runs it.
#include <cstdio>
#include <cstring>

#include "classes/registry.h"
#include "vm/vm.h"

int main(int argc, char** argv) {
  kx::classes::registerClasses();
  if (argc < 2) {
    std::printf("Kestrix Virtual Machine %s\n", kx::kVersionText);
    return 0;
  }
  std::fprintf(stderr, "kxvm: compiling is not available yet: %s\n", argv[1]);
  return 2;
}
