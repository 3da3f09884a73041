// kxvm-gui: kxvm with the graphical and database libraries, for programs
// that use windows or databases
// (kxvm hands them over, see runners/gui_handover.h).
#include "gui/gui.h"
#include "sql/sql.h"
#include "runners/kxvm_cli.h"

int main(int argc, char** argv) {
  kx::sql::registerExports();
  kx::sql::setApplicationStarter(kx::gui::startApplication);
  kx::gui::registerExports();
  return kx::kxvm::main(argc, argv, kx::kxvm::Runner::Graphical);
}
