// kxvm: compiles or loads a program and runs it (logic in kxvm_cli.cpp).
#include "classes/registry.h"
#include "runners/kxvm_cli.h"

int main(int argc, char** argv) {
  kx::classes::registerClasses();
  return kx::kxvm::main(argc, argv);
}
