// What the directives of a source change during a compilation: switch
// letters set or clear bits of the options word ({$W} also turns the recording
// of warnings on or off, {$S} sets the machine's KeepSymbols flag) and
// resource files go to the process's current machine.
#pragma once

#include <cstdint>

#include "compiler/diagnostics.h"
#include "compiler/lexer.h"

namespace kx {

class TKXVM;

class CompilerDirectives : public LexerHost {
 public:
  // `options` is the compiler's options word; `machine` may be null.
  CompilerDirectives(uint16_t& options, TKXVM* machine, Diagnostics* diagnostics)
      : options_(options), machine_(machine), diagnostics_(diagnostics) {}

  void onSwitch(char letter, bool on) override;
  void onResourceFile(const std::string& path) override;

 private:
  uint16_t& options_;
  TKXVM* machine_;
  Diagnostics* diagnostics_;
};

}  // namespace kx
