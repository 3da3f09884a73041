// The standalone stub: find the appended image, load it, run it.
#include "runners/kxapp_cli.h"

#include <istream>
#include <memory>

#include "runners/run_program.h"
#include "vm/embedded_image.h"
#include "vm/machine.h"

namespace kx::kxapp {

int main(int argc, char** argv) {
  if (argc > 0 && argv[0]) embedded::setExecutableFallback(argv[0]);
  runner::storeScriptParams(argc, argv);
  std::unique_ptr<embedded::RangeBuf> buf;
  if (!embedded::openOwnImage(buf)) return 0;
  TKXVM vm;
  try {
    std::istream in(buf.get());
    vm.LoadFromStream(in, true);
  } catch (const std::exception& e) {
    return runner::loadFailure(e, kCaption).status;
  }
  buf.reset();
  return runner::run(vm, kCaption).status;
}

}  // namespace kx::kxapp
