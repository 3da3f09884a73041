// Expected code of the compiler tests, written with labels for the targets
// of jumps, calls and try frames ("JUMPF done" ... "done: HALT 0") so that a
// listing states which instruction a jump reaches, not at which offset it
// lies.  The text is assembled at offset 0 and disassembled again, which
// gives the form that the disassembly of compiled code is compared in.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "vm/assembler.h"

namespace kx::test {

inline std::string lines(std::initializer_list<const char*> instructions) {
  std::string text;
  for (const char* i : instructions) text += std::string(i) + "\n";
  std::vector<uint8_t> code = assemble(text);
  return disassemble(code.data(), code.size());
}

}  // namespace kx::test
