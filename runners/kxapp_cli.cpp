// The standalone stub: find the appended image, load it, run it.
#include "runners/kxapp_cli.h"

#include <filesystem>
#include <istream>
#include <memory>

#include "runners/run_program.h"
#include "vm/embedded_image.h"
#include "vm/errors.h"
#include "vm/machine.h"

namespace kx::kxapp {
namespace {

// The program as started when that names its file, else (found through
// PATH) the executable's own path.
std::string ownPath(int argc, char** argv) {
  std::string started = argc > 0 && argv[0] ? argv[0] : "";
  if (started.find('/') != std::string::npos) return started;
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? started : self.string();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 0 && argv[0]) embedded::setExecutableFallback(argv[0]);
  // As under kxvm: ParamStr(0) is the program, ParamStr(1) its first argument.
  runner::storeScriptParams(ownPath(argc, argv), argc > 1 ? argc - 1 : 0, argv + 1);
  std::unique_ptr<embedded::RangeBuf> buf;
  embedded::Trailer trailer = embedded::openOwnImage(buf);
  if (trailer == embedded::Trailer::None) return 0;  // the stub itself
  TKXVM vm;
  try {
    // A trailer that is there but wrong is a program damaged since it was
    // built: as unreadable as an image cut short, and said so.
    if (trailer == embedded::Trailer::Damaged) throw EKXVMError("Cannot load source for virtual machine");
    std::istream in(buf.get());
    vm.LoadFromStream(in, true);
  } catch (const std::exception& e) {
    return runner::loadFailure(e, kCaption).status;
  }
  buf.reset();
  return runner::run(vm, kCaption).status;
}

}  // namespace kx::kxapp
