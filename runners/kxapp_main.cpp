// kxapp: the stub of standalone programs (logic in kxapp_cli.cpp).
#include "classes/registry.h"
#include "runners/kxapp_cli.h"

int main(int argc, char** argv) {
  kx::classes::registerClasses();
  return kx::kxapp::main(argc, argv);
}
