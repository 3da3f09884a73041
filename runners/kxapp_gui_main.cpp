// kxapp-gui: the stub of standalone programs that use windows.
#include "gui/gui.h"
#include "sql/sql.h"
#include "runners/kxapp_cli.h"

int main(int argc, char** argv) {
  kx::sql::registerExports();
  kx::sql::setApplicationStarter(kx::gui::startApplication);
  kx::gui::registerExports();
  return kx::kxapp::main(argc, argv);
}
