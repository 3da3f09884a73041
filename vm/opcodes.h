// The instruction set: one table of every opcode, its mnemonic, its operand
// kind, its stack effect and what it does.  The interpreter, the assembler
// and disassembler, the compiler's emitter, the listing and the instruction
// table of docs/interpreter.md all follow this table; nothing else spells
// out an opcode number.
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

// X(number, mnemonic, kind, stack effect, meaning)
//
// The stack effect shows the cells an instruction takes and leaves, the top
// of the stack rightmost ("a v --" pops a value and the address below it).
// Letters: a d e addresses, v w x integers, f a flag (-1 or 0), r q p Reals
// (two cells each), s t u string references, c a character, i an index, h
// and l bounds, o a code offset, ret a return offset; "bytes" stands for the
// operand's byte count rounded up to whole cells, "args" for the cells a
// native function takes, "frame" for a TRY frame.  "varies" where the
// operands decide.  In the meanings the operands are n, m and k in order
// (x for a Real operand; n and the text for kind 4).
#define KX_OPCODES(X) \
  X(0, HALT, 1,       "--",             "end the run with n as its result") \
  X(1, NOP, 0,        "--",             "do nothing") \
  X(2, ALLOC, 1,      "-- bytes",       "reserve n bytes on the value stack, not cleared") \
  X(3, FREE, 1,       "bytes --",       "drop n bytes from the value stack") \
  X(4, SALLOC, 1,     "--",             "reserve n bytes of string slots on the string stack") \
  X(5, SFREE, 1,      "--",             "give back n bytes of string slots (their strings are not released)") \
  X(6, JUMP, 1,       "--",             "jump to code offset n") \
  X(7, JUMPADR, 0,    "o --",           "jump to code offset o") \
  X(8, JUMPT, 1,      "v --",           "jump to n when v is not 0") \
  X(9, JUMPF, 1,      "v --",           "jump to n when v is 0") \
  X(10, JUMPREL, 1,   "--",             "jump n bytes from this instruction") \
  X(11, JUMPTREL, 1,  "v --",           "jump n bytes from this instruction when v is not 0") \
  X(12, JUMPFREL, 1,  "v --",           "jump n bytes from this instruction when v is 0") \
  X(13, CALL, 1,      "-- ret",         "push the offset of the next instruction and jump to n") \
  X(14, CALLADR, 0,   "o -- ret",       "call code offset o: the return offset replaces it") \
  X(15, ENTER, 3,     "varies",         "open a call frame: n bytes of arguments, m of locals, k of string slots") \
  X(16, RET, 0,       "varies",         "close the call frame, drop its arguments and return (to 0: the run ends)") \
  X(17, PROC, 1,      "args --",        "call native procedure n (8 x index + 4); it takes its arguments") \
  X(18, FUNC, 1,      "args -- v",      "call native function n; push its integer result") \
  X(19, FFUNC, 1,     "args -- r",      "call native function n; push its Real result") \
  X(20, PUSHC, 1,     "-- n",           "push the constant n") \
  X(21, FPUSHC, 5,    "-- r",           "push the Real constant x") \
  X(22, SPUSHC, 4,    "-- s",           "keep the text in the procedure's string slot at n and push it") \
  X(23, GLOBAL, 1,    "-- a",           "push the address of global data at byte n") \
  X(24, LOCAL, 1,     "-- a",           "push the address n bytes below the frame's localBase") \
  X(25, STRING, 1,    "-- a",           "push the address n bytes into the global string slots") \
  X(26, LOCALSTR, 1,  "-- a",           "push the address n bytes into the procedure's string slots") \
  X(27, ARG, 1,       "-- a",           "push the address n bytes below the frame's argBase") \
  X(28, STACK, 1,     "-- a",           "push the address n bytes above the top of the stack") \
  X(29, PUSH, 0,      "a -- v",         "load the integer at a") \
  X(30, FPUSH, 0,     "a -- r",         "load the Real at a") \
  X(31, SPUSH, 0,     "a -- s",         "load the string reference in slot a") \
  X(32, APUSH, 1,     "a -- bytes",     "load n bytes from a, padded with zeros to whole cells") \
  X(33, ASPUSH, 1,    "a -- bytes",     "load n bytes of string slots from a (references not counted)") \
  X(34, POP, 0,       "a v --",         "store v at a") \
  X(35, FPOP, 0,      "a r --",         "store r at a") \
  X(36, SPOP, 0,      "a s --",         "assign s to string slot a (counted)") \
  X(37, APOP, 1,      "a bytes --",     "store n bytes at a") \
  X(38, ASPOP, 1,     "a bytes --",     "assign n bytes of string references to the slots at a") \
  X(39, POPR, 0,      "v a --",         "store v at a") \
  X(40, FPOPR, 0,     "r a --",         "store r at a") \
  X(41, SPOPR, 0,     "s a --",         "assign s to string slot a") \
  X(42, APOPR, 1,     "bytes a --",     "store n bytes at a") \
  X(43, ASPOPR, 1,    "bytes a --",     "assign n bytes of string references to the slots at a") \
  X(44, SARGPOP, 2,   "--",             "assign the string in ARG m to the procedure's string slot at n") \
  X(45, AMOVE, 1,     "d a --",         "copy n bytes from a to d") \
  X(46, ASMOVE, 1,    "d a --",         "assign n bytes of string slots from a to d") \
  X(47, ARRAY, 3,     "a i -- e",       "address of element i of the array at a: bounds n..m, k bytes an element") \
  X(48, AXCHG, 2,     "varies",         "reverse the order of the blocks of m bytes in the top n bytes") \
  X(49, DUPTOP, 0,    "v -- v v",       "duplicate the top cell") \
  X(50, FDUPTOP, 0,   "r -- r r",       "duplicate the top Real") \
  X(51, XCHG, 0,      "v w -- w v",     "swap the top two cells") \
  X(52, FXCHG, 0,     "r q -- q r",     "swap the top two Reals") \
  X(53, NOT, 0,       "v -- w",         "bitwise not") \
  X(54, AND, 0,       "v w -- x",       "bitwise and") \
  X(55, OR, 0,        "v w -- x",       "bitwise or") \
  X(56, XOR, 0,       "v w -- x",       "bitwise exclusive or") \
  X(57, SHL, 0,       "v w -- x",       "shift v left by w mod 32") \
  X(58, SHR, 0,       "v w -- x",       "shift v right by w mod 32, zeros in") \
  X(59, VARINC, 0,    "a --",           "add 1 to the integer at a") \
  X(60, VARDEC, 0,    "a --",           "subtract 1 from the integer at a") \
  X(61, NEG, 0,       "v -- w",         "negate, wrapping") \
  X(62, ADD, 0,       "v w -- x",       "add, wrapping") \
  X(63, SUB, 0,       "v w -- x",       "subtract, wrapping") \
  X(64, MUL, 0,       "v w -- x",       "multiply, wrapping") \
  X(65, DIV, 0,       "v w -- x",       "divide, rounding towards 0; by 0, or -2147483648 by -1, fails") \
  X(66, MOD, 0,       "v w -- x",       "remainder of DIV, with the sign of v") \
  X(67, EQ, 0,        "v w -- f",       "v = w as a flag (-1 or 0)") \
  X(68, LT, 0,        "v w -- f",       "v < w, signed") \
  X(69, GT, 0,        "v w -- f",       "v > w, signed") \
  X(70, FNEG, 0,      "r -- q",         "negate a Real") \
  X(71, FADD, 0,      "r q -- p",       "add Reals (NaN and overflow fail)") \
  X(72, FSUB, 0,      "r q -- p",       "subtract Reals") \
  X(73, FMUL, 0,      "r q -- p",       "multiply Reals") \
  X(74, FDIV, 0,      "r q -- p",       "divide Reals (division by 0 fails)") \
  X(75, FEQ, 0,       "r q -- f",       "r = q (NaN fails)") \
  X(76, FLT, 0,       "r q -- f",       "r < q") \
  X(77, FGT, 0,       "r q -- f",       "r > q") \
  X(78, SADD, 1,      "s t -- u",       "concatenate, the result kept in the procedure's string slot at n") \
  X(79, SEQ, 0,       "s t -- f",       "strings equal") \
  X(80, SLT, 0,       "s t -- f",       "s before t in the collation order") \
  X(81, SGT, 0,       "s t -- f",       "s after t in the collation order") \
  X(82, SGETCH, 0,    "a i -- c",       "character i (from 1) of the string in slot a") \
  X(83, SPUTCH, 0,    "a i c --",       "set character i of the string in slot a (copied first when shared)") \
  X(84, SLENGTH, 0,   "s -- v",         "length of s in bytes") \
  X(85, BNORM, 0,     "v -- f",         "0 stays 0, anything else becomes -1") \
  X(86, ITOF, 0,      "v -- r",         "integer to Real") \
  X(87, CHTOS, 1,     "c -- s",         "one-character string of c (0 stays the empty string), kept in the string slot at n") \
  X(88, FOR, 2,       "a v l -- a v l", "store v at a; run the body when v has not passed l (m the step, 1 or -1), else jump to n") \
  X(89, NEXT, 1,      "a v l -- a v l", "add the step of the FOR at n to v and jump to it") \
  X(90, TRY, 1,       "-- frame",       "push a TRY frame whose handler follows the EXCEPT at n") \
  X(91, ENDTRY, 1,    "varies",         "drop the innermost TRY frame and all above it, jump to n") \
  X(92, EXCEPT, 0,    "--",             "marks a handler's start; running it is an invalid instruction") \
  X(93, ENDEXCEPT, 0, "--",             "end the innermost running handler") \
  X(94, RAISE, 0,     "s --",           "raise an error with message s (inside a handler, empty re-raises)") \
  X(95, RERAISE, 0,   "--",             "inside a handler, raise its error again; elsewhere nothing") \
  X(96, SAVE, 0,      "v --",           "move the top cell to the save stack") \
  X(97, LOAD, 0,      "-- v",           "move the save stack's top cell back") \
  X(98, CLEAR, 1,     "a --",           "set n bytes at a to 0") \
  X(99, SCLEAR, 1,    "a --",           "release and clear n bytes of string slots at a") \
  X(100, PUSHLOC, 1,  "-- v",           "push the integer of LOCAL n") \
  X(101, PUSHGLB, 1,  "-- v",           "push the integer of GLOBAL n") \
  X(102, PUSHARG, 1,  "-- v",           "push the integer of ARG n") \
  X(103, PUSHREF, 1,  "-- v",           "push the integer at the address in ARG n") \
  X(104, PUSHCFL, 1,  "-- r",           "push the constant n as a Real") \
  X(105, BFUNC, 1,    "args -- f",      "call native function n; push its result as a flag") \
  X(106, PSHCLR, 0,   "a -- v",         "load the integer at a and set it to 0") \
  X(107, APOPSTK, 2,  "varies",         "move the top n bytes of the stack above the m bytes under them") \
  X(108, VARADDC, 1,  "a --",           "add n to the integer at a") \
  X(109, VARADD, 0,   "a v --",         "add v to the integer at a") \
  X(110, VARSUB, 0,   "a v --",         "subtract v from the integer at a") \
  X(111, ADDC, 1,     "v -- w",         "add n, wrapping") \
  X(112, MOVE, 0,     "d a --",         "copy the integer at a to d") \
  X(113, FMOVE, 0,    "d a --",         "copy the Real at a to d") \
  X(114, SETC, 1,     "a --",           "store n at a") \
  X(115, FSETC, 5,    "a --",           "store the Real x at a") \
  X(116, ANDC, 1,     "v -- w",         "bitwise and with n") \
  X(117, POPMSK, 1,   "a v --",         "store the bits of v that n selects at a, keeping the others") \
  X(118, DYNARR, 1,   "a h i -- e",     "address of element i of the dynamic array at a: bounds 0..h, n bytes an element") \
  X(119, BYPUSH, 0,   "a -- v",         "load the byte at a") \
  X(120, WPUSH, 0,    "a -- v",         "load the 16-bit word at a") \
  X(121, BYPOP, 0,    "a v --",         "store the low byte of v at a") \
  X(122, WPOP, 0,     "a v --",         "store the low 16 bits of v at a") \
  X(123, BYMOVE, 0,   "d a --",         "copy the byte at a to d") \
  X(124, WMOVE, 0,    "d a --",         "copy the 16-bit word at a to d")

enum class Op : uint8_t {
#define KX_OP_ENUM(n, name, ...) name = n,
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
  const char* stackEffect;
  const char* meaning;
};

// Indexed by opcode.  The table is listed in opcode order, which the
// static_assert below keeps honest.
inline constexpr OpInfo kOpInfo[kOpCount] = {
#define KX_OP_INFO(n, name, kind, effect, meaning) {#name, kind, effect, meaning},
    KX_OPCODES(KX_OP_INFO)
#undef KX_OP_INFO
};

namespace detail {
constexpr bool opcodesInOrder() {
  int expected = 0;
  bool ok = true;
#define KX_OP_CHECK(n, name, kind, ...) ok = ok && (n == expected++) && (kind <= 5);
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
