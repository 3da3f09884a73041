// The instruction set: one table of every opcode, its mnemonic and its
// operand kind.  The interpreter, the assembler and disassembler, the
// compiler's emitter and the listing all read this table; nothing else
// spells out an opcode number.
//
// An instruction is one opcode byte followed by its operands, unaligned and
// little-endian.  The operand kind fixes the length:
//
//   kind 0  no operand                                   1 byte
//   kind 1  one int32                                    5 bytes
//   kind 2  two int32                                    9 bytes
//   kind 3  three int32                                  13 bytes
//   kind 4  int32 slot, int32 length L, L bytes, a 0     10 + L bytes
//   kind 5  one 64-bit IEEE double                       9 bytes
//
// Bytes 125..255 are not instructions.
#pragma once

#include <cstdint>
#include <string_view>

namespace kx {

// X(number, mnemonic, kind)
#define KX_OPCODES(X) \
  X(0, HALT, 1)       \
  X(1, NOP, 0)        \
  X(2, ALLOC, 1)      \
  X(3, FREE, 1)       \
  X(4, SALLOC, 1)     \
  X(5, SFREE, 1)      \
  X(6, JUMP, 1)       \
  X(7, JUMPADR, 0)    \
  X(8, JUMPT, 1)      \
  X(9, JUMPF, 1)      \
  X(10, JUMPREL, 1)   \
  X(11, JUMPTREL, 1)  \
  X(12, JUMPFREL, 1)  \
  X(13, CALL, 1)      \
  X(14, CALLADR, 0)   \
  X(15, ENTER, 3)     \
  X(16, RET, 0)       \
  X(17, PROC, 1)      \
  X(18, FUNC, 1)      \
  X(19, FFUNC, 1)     \
  X(20, PUSHC, 1)     \
  X(21, FPUSHC, 5)    \
  X(22, SPUSHC, 4)    \
  X(23, GLOBAL, 1)    \
  X(24, LOCAL, 1)     \
  X(25, STRING, 1)    \
  X(26, LOCALSTR, 1)  \
  X(27, ARG, 1)       \
  X(28, STACK, 1)     \
  X(29, PUSH, 0)      \
  X(30, FPUSH, 0)     \
  X(31, SPUSH, 0)     \
  X(32, APUSH, 1)     \
  X(33, ASPUSH, 1)    \
  X(34, POP, 0)       \
  X(35, FPOP, 0)      \
  X(36, SPOP, 0)      \
  X(37, APOP, 1)      \
  X(38, ASPOP, 1)     \
  X(39, POPR, 0)      \
  X(40, FPOPR, 0)     \
  X(41, SPOPR, 0)     \
  X(42, APOPR, 1)     \
  X(43, ASPOPR, 1)    \
  X(44, SARGPOP, 2)   \
  X(45, AMOVE, 1)     \
  X(46, ASMOVE, 1)    \
  X(47, ARRAY, 3)     \
  X(48, AXCHG, 2)     \
  X(49, DUPTOP, 0)    \
  X(50, FDUPTOP, 0)   \
  X(51, XCHG, 0)      \
  X(52, FXCHG, 0)     \
  X(53, NOT, 0)       \
  X(54, AND, 0)       \
  X(55, OR, 0)        \
  X(56, XOR, 0)       \
  X(57, SHL, 0)       \
  X(58, SHR, 0)       \
  X(59, VARINC, 0)    \
  X(60, VARDEC, 0)    \
  X(61, NEG, 0)       \
  X(62, ADD, 0)       \
  X(63, SUB, 0)       \
  X(64, MUL, 0)       \
  X(65, DIV, 0)       \
  X(66, MOD, 0)       \
  X(67, EQ, 0)        \
  X(68, LT, 0)        \
  X(69, GT, 0)        \
  X(70, FNEG, 0)      \
  X(71, FADD, 0)      \
  X(72, FSUB, 0)      \
  X(73, FMUL, 0)      \
  X(74, FDIV, 0)      \
  X(75, FEQ, 0)       \
  X(76, FLT, 0)       \
  X(77, FGT, 0)       \
  X(78, SADD, 1)      \
  X(79, SEQ, 0)       \
  X(80, SLT, 0)       \
  X(81, SGT, 0)       \
  X(82, SGETCH, 0)    \
  X(83, SPUTCH, 0)    \
  X(84, SLENGTH, 0)   \
  X(85, BNORM, 0)     \
  X(86, ITOF, 0)      \
  X(87, CHTOS, 1)     \
  X(88, FOR, 2)       \
  X(89, NEXT, 1)      \
  X(90, TRY, 1)       \
  X(91, ENDTRY, 1)    \
  X(92, EXCEPT, 0)    \
  X(93, ENDEXCEPT, 0) \
  X(94, RAISE, 0)     \
  X(95, RERAISE, 0)   \
  X(96, SAVE, 0)      \
  X(97, LOAD, 0)      \
  X(98, CLEAR, 1)     \
  X(99, SCLEAR, 1)    \
  X(100, PUSHLOC, 1)  \
  X(101, PUSHGLB, 1)  \
  X(102, PUSHARG, 1)  \
  X(103, PUSHREF, 1)  \
  X(104, PUSHCFL, 1)  \
  X(105, BFUNC, 1)    \
  X(106, PSHCLR, 0)   \
  X(107, APOPSTK, 2)  \
  X(108, VARADDC, 1)  \
  X(109, VARADD, 0)   \
  X(110, VARSUB, 0)   \
  X(111, ADDC, 1)     \
  X(112, MOVE, 0)     \
  X(113, FMOVE, 0)    \
  X(114, SETC, 1)     \
  X(115, FSETC, 5)    \
  X(116, ANDC, 1)     \
  X(117, POPMSK, 1)   \
  X(118, DYNARR, 1)   \
  X(119, BYPUSH, 0)   \
  X(120, WPUSH, 0)    \
  X(121, BYPOP, 0)    \
  X(122, WPOP, 0)     \
  X(123, BYMOVE, 0)   \
  X(124, WMOVE, 0)

enum class Op : uint8_t {
#define KX_OP_ENUM(n, name, kind) name = n,
  KX_OPCODES(KX_OP_ENUM)
#undef KX_OP_ENUM
};

inline constexpr int kOpCount = 125;

// Operand kinds.
enum OperandKind : uint8_t {
  kNoOperand = 0,
  kInt1 = 1,
  kInt2 = 2,
  kInt3 = 3,
  kSlotText = 4,
  kReal = 5,
};

struct OpInfo {
  const char* mnemonic;
  uint8_t kind;
};

// Indexed by opcode.  The table is listed in opcode order, which the
// static_assert below keeps honest.
inline constexpr OpInfo kOpInfo[kOpCount] = {
#define KX_OP_INFO(n, name, kind) {#name, kind},
    KX_OPCODES(KX_OP_INFO)
#undef KX_OP_INFO
};

namespace detail {
constexpr bool opcodesInOrder() {
  int expected = 0;
  bool ok = true;
#define KX_OP_CHECK(n, name, kind) ok = ok && (n == expected++) && (kind <= 5);
  KX_OPCODES(KX_OP_CHECK)
#undef KX_OP_CHECK
  return ok && expected == kOpCount;
}
}  // namespace detail
static_assert(detail::opcodesInOrder(), "opcode table must list 0..124 in order");

inline constexpr bool isOpcode(uint8_t byte) { return byte < kOpCount; }

// Length of an instruction of the given kind; for kind 4 the text length L
// must be added.
inline constexpr int instructionLength(uint8_t kind) {
  constexpr int lengths[6] = {1, 5, 9, 13, 10, 9};
  return kind <= 5 ? lengths[kind] : 0;
}

inline constexpr const OpInfo& opInfo(Op op) { return kOpInfo[static_cast<uint8_t>(op)]; }
inline constexpr const char* mnemonic(Op op) { return opInfo(op).mnemonic; }

// Jumps whose operand is a distance from the jumping instruction's first
// byte rather than a code offset.
inline constexpr bool isRelativeJump(Op op) {
  return op == Op::JUMPREL || op == Op::JUMPTREL || op == Op::JUMPFREL;
}

// The opcode with this mnemonic (exact, upper case); false when none.
inline bool opcodeByMnemonic(std::string_view name, Op& op) {
  for (int i = 0; i < kOpCount; ++i)
    if (name == kOpInfo[i].mnemonic) {
      op = static_cast<Op>(i);
      return true;
    }
  return false;
}

}  // namespace kx
