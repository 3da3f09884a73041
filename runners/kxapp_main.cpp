// kxapp: the stub of standalone programs (logic in kxapp_cli.cpp).
#include "runners/kxapp_cli.h"

int main(int argc, char** argv) { return kx::kxapp::main(argc, argv); }
