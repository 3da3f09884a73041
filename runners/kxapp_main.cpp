// kxapp: the stub of standalone programs; runs the image stored in itself.
#include "classes/registry.h"
#include "vm/vm.h"

int main() {
  kx::classes::registerClasses();
  return 0;
}
