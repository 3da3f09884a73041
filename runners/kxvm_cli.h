// The kxvm command line (see kxvm -help and docs/kxvm.1).
#pragma once

#include <string>

namespace kx::kxvm {

std::string bannerText();  // "Kestrix Virtual Machine 1.00" and a line break
std::string limitsText();  // the table of the machine's limits
std::string usageText();  // the short usage of a bare kxvm and of a wrong option
std::string helpText();

// Memory of a machine's fixed areas in whole kilobytes, by the 32-bit layout.
int machineKilobytes();

// Which runner is running: kxvm, which hands programs that need windows to
// kxvm-gui (runners/gui_handover.h), or kxvm-gui itself.
enum class Runner { Console, Graphical };

int main(int argc, char** argv, Runner runner = Runner::Console);

}  // namespace kx::kxvm
