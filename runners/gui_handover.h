// Handing a program over to the graphical runner.
//
// kxvm and kxapp link their C++ runtime and ICU statically and never load
// Qt, so console programs start as fast as they did before windows arrived.
// A program whose externals this runner cannot bind (the dialogs, later the
// window classes) is run by kxvm-gui instead, which links Qt and registers
// the graphical library: kxvm passes the compiled image through a memory
// file and replaces itself with kxvm-gui by exec, with the same arguments,
// environment and status file.  kxvm -build picks the kxapp-gui stub for
// such a program in the same way.
#pragma once

#include <optional>
#include <string>

namespace kx {
class TKXVM;
}

namespace kx::runner {

// Whether vm (compiled or loaded, not yet linked) calls an external that no
// library of this process binds; module functions do not count (they are
// bound by the machine, in every runner).
bool needsGraphicalRunner(const TKXVM& vm);

// The program file beside the running one, e.g. "kxvm-gui" beside kxvm.
std::string besideSelf(const std::string& name);

// Replaces this process with kxvm-gui run with argv.  image, when given,
// is the compiled program (KXVM_HANDOVER_IMAGE names the memory file that
// holds it); source, when given, is a source read from standard input
// (KXVM_HANDOVER_SOURCE), for the positions of run-time errors.  Returns
// only on failure, with EKXVMError.
[[noreturn]] void handOverToGraphicalRunner(char** argv, const std::string& statusFile,
                                            const std::optional<std::string>& image,
                                            const std::optional<std::string>& source);

// In kxvm-gui: the program kxvm handed over, read from its memory file and
// removed from the environment; nullopt when kxvm-gui was started by hand.
struct HandedProgram {
  std::string image;
  std::optional<std::string> source;
};
std::optional<HandedProgram> takeHandedProgram();

}  // namespace kx::runner
