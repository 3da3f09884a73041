// kxvm: compiles or loads a program and runs it (logic in kxvm_cli.cpp).
#include "runners/kxvm_cli.h"

int main(int argc, char** argv) { return kx::kxvm::main(argc, argv); }
