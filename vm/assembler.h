// A small text assembler and disassembler for the instruction set.
//
// Tests write programs with it, the listing prints code with it, and the
// compiler's emitter shares its decoder.  Syntax, one instruction a line:
//
//   loop:  PUSHLOC 4          ; comment
//          JUMPF done         ; a label names a code offset
//          JUMPREL loop       ; relative jumps take the distance automatically
//          SPUSHC 0, "text\n"  ; kind 4: slot and a quoted text
//          FPUSHC 2.5          ; kind 5: a double
//          .byte 200, 1        ; raw bytes (for malformed code)
//          .int -1             ; raw little-endian int32
//   done:  RET
//
// Operands are decimal or 0x hexadecimal integers, labels, or label+N /
// label-N.  Mnemonics are not case-sensitive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vm/opcodes.h"

namespace kx {

class AssemblyError : public std::runtime_error {
 public:
  AssemblyError(int line, const std::string& what)
      : std::runtime_error("line " + std::to_string(line) + ": " + what), line(line) {}
  int line;
};

// Assembles text into bytes that will lie at code offset origin (labels
// resolve to origin + their position).  Raises AssemblyError.
std::vector<uint8_t> assemble(std::string_view text, int32_t origin = 0);

// One decoded instruction.
struct Instruction {
  bool valid = false;       // false: not an opcode, or cut off by the end of the code
  Op op = Op::NOP;
  uint8_t byte = 0;         // the opcode byte as found
  int32_t length = 1;       // bytes taken (1 for an invalid byte)
  int32_t operand[3] = {};  // int operands; kind 4: slot, length
  double real = 0;          // kind 5
  std::string_view text;    // kind 4: the text bytes (without the zero)
};

// Decodes the instruction at code[offset] of a code area of size bytes.
Instruction decodeInstruction(const uint8_t* code, size_t size, size_t offset);

// "MNEMONIC a, b" (texts quoted and escaped; invalid bytes as ".byte N").
std::string formatInstruction(const Instruction& ins);

// The whole code area, one instruction a line; with offsets each line
// starts with the instruction's code offset and a colon-free tab.
// Without offsets the text assembles back to the same bytes.
std::string disassemble(const uint8_t* code, size_t size, bool withOffsets = false, int32_t origin = 0);

}  // namespace kx
