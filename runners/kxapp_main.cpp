// kxapp: the stub of standalone programs; runs the image stored in itself.
#include "vm/vm.h"

int main() { return 0; }
