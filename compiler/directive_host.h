// What the directives of a source change during a compilation: switch
// letters set or clear bits of the options word ({$W} also turns the recording
// of warnings on or off, {$S} sets the machine's KeepSymbols flag) and
// resource files go to the process's current machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/diagnostics.h"
#include "compiler/lexer.h"

namespace kx {

class TKXVM;

class CompilerDirectives : public LexerHost {
 public:
  // `options` is the compiler's options word; `machine` may be null; the
  // paths of included files are appended to `sources` when it is given.
  CompilerDirectives(uint16_t& options, TKXVM* machine, Diagnostics* diagnostics,
                     std::vector<std::string>* sources = nullptr)
      : options_(options), machine_(machine), diagnostics_(diagnostics), sources_(sources) {}

  void onSwitch(char letter, bool on) override;
  void onResourceFile(const std::string& path) override;
  void onIncludeFile(const std::string& path) override {
    if (sources_) sources_->push_back(path);
  }

 private:
  uint16_t& options_;
  TKXVM* machine_;
  Diagnostics* diagnostics_;
  std::vector<std::string>* sources_;
};

}  // namespace kx
