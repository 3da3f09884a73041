// kxvm-gui: kxvm with the graphical library, for programs that use windows
// (kxvm hands them over, see runners/gui_handover.h).
#include "gui/gui.h"
#include "runners/kxvm_cli.h"

int main(int argc, char** argv) {
  kx::gui::registerExports();
  return kx::kxvm::main(argc, argv, kx::kxvm::Runner::Graphical);
}
