// Switch and resource directives applied to the compiler's state.
#include "compiler/directive_host.h"

#include "compiler/options.h"
#include "vm/machine.h"

namespace kx {

void CompilerDirectives::onSwitch(char letter, bool on) {
  if (letter == 'S') {
    if (machine_) machine_->KeepSymbols = on;
    return;
  }
  uint16_t bit = switchOption(letter);
  if (!bit) return;  // unknown letters are ignored
  options_ = static_cast<uint16_t>(on ? options_ | bit : options_ & ~bit);
  if (bit == kOptWarnings && diagnostics_) diagnostics_->setWarnings(on);
}

// The resources belong to the program being compiled: the compiler's own
// machine, or the process's when none is attached.
void CompilerDirectives::onResourceFile(const std::string& path) {
  if (TKXVM* vm = machine_ ? machine_ : TKXVM::current()) vm->AddResourceFile(path);
}

}  // namespace kx
