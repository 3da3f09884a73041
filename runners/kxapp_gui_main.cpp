// kxapp-gui: the stub of standalone programs that use windows.
#include "gui/gui.h"
#include "runners/kxapp_cli.h"

int main(int argc, char** argv) {
  kx::gui::registerExports();
  return kx::kxapp::main(argc, argv);
}
