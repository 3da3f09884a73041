// The interpreter loop: one handler per opcode and per fused sequence (the
// latter in vm/interpreter_fused.inc), dispatched directly through the cells
// of the decoded code (vm/threaded_code.h).  (Starting and ending runs is in
// vm/execute.cpp.)  The file reads top to bottom: helpers, the macros of
// the loop, the loop.
//
// The registers of a run (IP, SP, the frame bases, string and save stack
// tops, the TRY chain and the handler flag) are locals of interpret(), so
// the compiler keeps them in machine registers.  Every failure is a C++
// exception; the catch at the bottom of the loop either hands it to the
// innermost TRY frame and resumes, or turns it into the run-time error that
// leaves the run.
//
// Nothing in an image is trusted.  Bytes that are not opcodes decode to a
// handler that fails, jump targets are checked before they are taken and a
// step off the code lands on a cell that fails; every pop is checked against the top of
// the value stack and every push against its capacity; every address an
// instruction computes is checked against the committed region before use.
// A malformed image ends with a run-time error or runs on; it cannot reach
// host memory outside the region.
#include <vector>
#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "vm/collation.h"
#include "vm/debug_loop.h"
#include "vm/frame_layout.h"
#include "vm/interpreter.h"
#include "vm/interpreter_loop.h"
#include "vm/machine.h"
#include "vm/native.h"
#include "vm/opcodes.h"
#include "vm/run_control.h"
#include "vm/run_errors.h"
#include "vm/run_state.h"
#include "vm/strings.h"
#include "vm/threaded_code.h"

#if !defined(__GNUC__) && !defined(__clang__)
#error "the interpreter loop needs computed goto (GCC or clang)"
#endif

namespace kx {
namespace {

inline int32_t rd32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void wr32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
inline double rdf(const uint8_t* p) {
  double v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void wrf(uint8_t* p, double v) { std::memcpy(p, &v, 8); }

// Script memory through the checked accessors.
inline int32_t load32(Addr a) { return mem::load<int32_t>(a); }
inline void store32(Addr a, int32_t v) { mem::store<int32_t>(a, v); }

// A string slot at a machine address: aligned and inside the region.
inline void checkSlots(Addr a, uint64_t count) {
  if ((a & 3) || !mem::valid(a, size_t(count * 4))) [[unlikely]]
    throwAccessViolation();
}
// Counted assignment of a borrowed reference.
inline void assignSlot(Addr slot, Addr s) {
  checkSlots(slot, 1);
  str::assignAt(slot, s);
}
// Stores a reference whose count the slot takes over (a new string).
inline void putOwned(Addr slot, Addr s) {
  try {
    checkSlots(slot, 1);
  } catch (...) {
    str::release(s);
    throw;
  }
  Addr old = Addr(load32(slot));
  store32(slot, int32_t(s));
  str::release(old);
}

// One-character strings, shared and never freed, so CHTOS allocates nothing.
Addr oneCharString(uint8_t c) {
  static Addr table[256] = {};
  static std::once_flag once;
  std::call_once(once, [] {
    for (int i = 0; i < 256; ++i) {
      char ch = char(i);
      Addr s = str::make(std::string_view(&ch, 1));
      mem::store<int32_t>(s - 8, -1);  // a negative count: never released
      table[i] = s;
    }
  });
  return table[c];
}

[[noreturn]] void raiseFloatFault(FailureKind kind) {
  switch (kind) {
    case FailureKind::ZeroDivide: throw EZeroDivide(failureMessage(kind));
    case FailureKind::Overflow: throw EOverflow(failureMessage(kind));
    default: throw EInvalidOp(failureMessage(FailureKind::Math));
  }
}

// A non-finite result of x op y: NaN is an invalid operation, an infinity
// from finite operands is an overflow (or a division by zero).  Arithmetic
// on infinities that came from elsewhere is exact and passes.  Returns r,
// so the caller's fast path keeps r in a register instead of saving it
// around the call.
[[gnu::noinline]] double checkFloat(double x, double y, double r, bool division) {
  if (std::isnan(r) || std::isnan(x) || std::isnan(y)) raiseFloatFault(FailureKind::Math);
  if (std::isinf(x) || std::isinf(y)) return r;
  raiseFloatFault(division && y == 0 ? FailureKind::ZeroDivide : FailureKind::Overflow);
}

// ENTER found no room for its frame: the registers it saves are pushes like
// any other ("Stack overflow"), the locals a reservation ("Out of memory").
[[noreturn, gnu::noinline]] void raiseFrameFailure(bool registersFit) {
  if (!registersFit) throwStackOverflow();
  throwOutOfMemory();
}
[[noreturn, gnu::noinline]] void raiseDivByZero() { throw EDivByZero(failureMessage(FailureKind::DivByZero)); }
[[noreturn, gnu::noinline]] void raiseIntOverflow() { throw EIntOverflow(failureMessage(FailureKind::IntOverflow)); }
[[noreturn, gnu::noinline]] void raiseUserError(TKXVM& vm) {
  TKXVM::ErrorRecord rec = vm.error();
  throw EKXVMUserError(runtimeErrorText(rec.message, rec.address), rec.address);
}

// Concatenation for SADD: a new string, or one of the operands when the
// other is empty.  owned tells whether the result carries a fresh count.
Addr concat(Addr s, Addr t, bool& owned) {
  std::string_view a = str::view(s), b = str::view(t);
  owned = false;
  if (a.empty()) return b.empty() ? 0 : t;
  if (b.empty()) return s;
  if (a.size() + b.size() > size_t(str::kMaxLength)) throwOutOfMemory();
  Addr r = str::allocate(a.size() + b.size());
  uint8_t* p = mem::hostUnchecked(r);
  std::memcpy(p, a.data(), a.size());
  std::memcpy(p + a.size(), b.data(), b.size());
  owned = true;
  return r;
}

int compareRefs(Addr s, Addr t) {
  if (s == t) return 0;
  return compareStrings(str::view(s), str::view(t));
}

// Checked access to script memory for the loop, relative to the region's
// base that the loop keeps in a register.  (A copy of the committed top in a
// local costs more than it saves: the loop has no register left for it.)
struct ScriptMemory {
  uint8_t* const base;
  uint8_t* bytes(Addr a, uint64_t len) {
    mem::check(a, len);
    return base + a;
  }
  int32_t ld32(Addr a) { return rd32(bytes(a, 4)); }
  void st32(Addr a, int32_t v) { wr32(bytes(a, 4), v); }
  template <class T>
  T ld(Addr a) {
    T v;
    std::memcpy(&v, bytes(a, sizeof(T)), sizeof(T));
    return v;
  }
  template <class T>
  void st(Addr a, T v) {
    std::memcpy(bytes(a, sizeof(T)), &v, sizeof(T));
  }
};

// Whether a jump target reaches the run's jump limit, which another thread
// may lower at any time (see JUMP_TO).  On x86-64 the limit is read inside
// the comparison itself: a separate atomic load would add an instruction
// to every jump, the hottest path of the loop.  An aligned 32-bit read is
// atomic there, and the statement is volatile, so it is never cached.
inline bool reachesLimit(uint32_t target, const std::atomic<uint32_t>& limit) {
#if defined(__x86_64__)
  static_assert(sizeof(limit) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);
  bool reaches;
  asm volatile("cmpl %[limit], %[target]" : "=@ccae"(reaches) : [target] "r"(target), [limit] "m"(limit));
  return reaches;
#else
  return target >= limit.load(std::memory_order_relaxed);
#endif
}

// One instruction of a budgeted run's allowance; false never (it throws).
inline bool chargeBudget(uint64_t& budget) {
  if (budget-- == 0) throw InstructionBudgetExhausted{};
  return true;
}

// ---- the loop's vocabulary ----
// The macros of interpret(), all of them: they expand inside it and name
// its locals (B, sp, ip, cells, lo, hi, the frame bases, budget), so they
// are undefined again after it.

// The label table's filler: bytes that are not opcodes.
#define I1 &&op_INVALID
#define I4 I1, I1, I1, I1
#define I16 I4, I4, I4, I4
#define I64 I16, I16, I16, I16

// Registers, stack cells and operands, and the steps that end a handler.
#define S(off) (B + sp + (off))
#define GET(off) rd32(S(off))
#define PUT(off, v) wr32(S(off), int32_t(v))
#define NEED(n) \
  if (uint64_t(hi - sp) < uint64_t(n)) [[unlikely]] throwStackUnderflow()
#define ROOM(n) \
  if (uint64_t(sp - lo) < uint64_t(n)) [[unlikely]] throwStackOverflow()
#define ARG1 (ip->a)
#define ARG2 (ip->b)
#define ARG3 (ip->c)
#define OFFSET() uint32_t(ip - cells)
// Jumps check their target, so a jump out of the code fails at the jump.
// Every jump (calls and returns too) is also a check point: the check
// compares with the run's jump limit, which is the code's fetch limit
// until a worker thread's suspend or terminate request lowers it to 0
// (vm/run_control.h); then the jump serves the request first.  So the
// check point costs nothing beyond the bounds check.  A debug run also
// looks for a pause request after a backward jump, with ip on its target.
#define JUMP_TO(offset)                                                       \
  do {                                                                        \
    const uint32_t target_ = uint32_t(offset);                                \
    if (reachesLimit(target_, jumpLimit)) [[unlikely]] {                      \
      if (target_ >= fetchLimit) throwAccessViolation();                      \
      serveRunControl(jumpLimit, fetchLimit);                                 \
    }                                                                         \
    if constexpr (Debug) {                                                    \
      const bool backward_ = target_ <= OFFSET();                             \
      ip = cells + target_;                                                   \
      if (backward_) PAUSE_POINT();                                           \
    } else {                                                                  \
      ip = cells + target_;                                                   \
    }                                                                         \
  } while (0)
// Debug runs only: the state a hook sees, and a stop for a pending pause
// request with ip on the next instruction.
#define STOP_POINT() (StopPoint{OFFSET(), localBase, argBase, lo, hi})
#define PAUSE_POINT()                                                       \
  if constexpr (Debug) {                                                    \
    if (DebugLoop::pauseRequested(*debug)) [[unlikely]]                     \
      if (DebugLoop::pauseAt(*debug, STOP_POINT())) throw DebugRunStopped{}; \
  }
// Stepping off the end of the code lands on a tail cell, whose handler
// blames the instruction that stepped.
#define STEP(len) (ip += (len))
// Common pairs run as one step when the second instruction follows the
// first directly.  The second instruction's own checks run with ip on its
// opcode, so errors and their addresses are those of running the two one
// after the other; a budgeted run is charged for it as for any instruction.
// (A budgeted run without fusion, the tests' reference, runs them apart.)
#define FUSES(opcode) (ip->op == uint8_t(Op::opcode) && (!Budgeted || (fuse && chargeBudget(budget))))
// An address pushed (PUSH_ADDRESS) or left in the top cell (TOP_ADDRESS) by
// the instruction of length len; a following FPUSH (or PUSH, SETC, MOVE
// after TOP_ADDRESS) uses it at once.
#define PUSH_ADDRESS(value, len)                    \
  do {                                              \
    ROOM(4);                                        \
    fused = (value);                                \
    sp -= 4;                                        \
    PUT(0, fused);                                  \
    STEP(len);                                      \
    if (FUSES(FPUSH)) goto top_address_fpush;       \
    DISPATCH();                                     \
  } while (0)
#define TOP_ADDRESS(value, len)                     \
  do {                                              \
    fused = (value);                                \
    PUT(0, fused);                                  \
    STEP(len);                                      \
    if (FUSES(PUSH)) goto top_address_push;         \
    if (FUSES(FPUSH)) goto top_address_fpush;       \
    if (FUSES(SETC)) goto top_address_setc;         \
    if (FUSES(MOVE)) goto top_address_move;         \
    DISPATCH();                                     \
  } while (0)
// A comparison whose operands are popped: its result (cond) goes to a
// following JUMPF, or NOT and JUMPF, or else onto the stack.
#define COMPARED(value)                             \
  do {                                              \
    cond = (value);                                 \
    goto compared;                                  \
  } while (0)
// An integer or Real result for the top cell of the stack, ip on the
// one-byte instruction that made it: a POP or FPOP right after it stores it
// at once.
#define INT_RESULT(value)                           \
  do {                                              \
    iresult = uint32_t(value);                      \
    goto int_result;                                \
  } while (0)
#define REAL_RESULT(value)                          \
  do {                                              \
    fresult = (value);                              \
    goto real_result;                               \
  } while (0)
// x op y as a Real result, checked for faults (x and y in scope).
#define REAL_OPERATION(expr, division)              \
  do {                                              \
    double r_ = (expr);                             \
    if (!std::isfinite(r_)) [[unlikely]]            \
      r_ = checkFloat(x, y, r_, division);          \
    REAL_RESULT(r_);                                \
  } while (0)
// One more instruction of a fused step, for a budgeted run.
#define CHARGE()                 \
  if constexpr (Budgeted) {      \
    chargeBudget(budget);        \
  }
#define BUDGET()                                                   \
  if constexpr (Budgeted) {                                        \
    if (budget-- == 0) throw InstructionBudgetExhausted{};         \
  }

#define DISPATCH()                             \
  do {                                         \
    BUDGET()                                   \
    goto* ip->handler;                         \
  } while (0)
#define OP(name) op_##name:
#define FUSED(name) fuse_##name:
#define NEXT(len)  \
  do {             \
    STEP(len);     \
    DISPATCH();    \
  } while (0)
#define CONTINUE() DISPATCH()

// Integer operations and comparisons on the two top cells.
#define BINARY(expr)                             \
  {                                              \
    NEED(8);                                     \
    uint32_t b = uint32_t(GET(0));               \
    uint32_t a = uint32_t(GET(4));               \
    (void)a, (void)b;                            \
    sp += 4;                                     \
    INT_RESULT(expr);                            \
  }
#define COMPARE(expr)                            \
  {                                              \
    NEED(8);                                     \
    int32_t b = GET(0);                          \
    int32_t a = GET(4);                          \
    sp += 8;                                     \
    COMPARED(expr);                              \
  }
// The same on the two top Reals.
#define FBINARY(expr, division)                  \
  {                                              \
    NEED(16);                                    \
    double y = rdf(S(0)), x = rdf(S(8));         \
    double r = (expr);                           \
    if (!std::isfinite(r)) [[unlikely]]          \
      r = checkFloat(x, y, r, division);         \
    sp += 8;                                     \
    REAL_RESULT(r);                              \
  }
#define FCOMPARE(expr)                           \
  {                                              \
    NEED(16);                                    \
    double y = rdf(S(0)), x = rdf(S(8));         \
    if (std::isunordered(x, y)) [[unlikely]]     \
      raiseFloatFault(FailureKind::Math);        \
    sp += 16;                                    \
    COMPARED(expr);                              \
  }

// Fused sequences (vm/interpreter_fused.inc).  Each runs its
// instructions' checks in order, with ip on the instruction that makes
// them; values passed from one instruction to the next stay in registers
// instead of the stack.

// One instruction of a fused step that pushes a value: its room check, the
// value (declared as name), its store where the instruction would push it
// (room bytes below the stack pointer at the start of the sequence, so
// that later loads and the stack's bytes are those of the instructions one
// by one), the step to the next instruction.
#define PUSHES(room, type, name, expr, len)         \
  ROOM(room);                                       \
  const type name = (expr);                         \
  std::memcpy(S(-(room)), &name, sizeof(type));     \
  STEP(len);                                        \
  CHARGE()
// A value pushed (by loadExpr, an instruction of len bytes) and an integer
// operation on it and the value below.
#define FUSE_BINARY(loadExpr, len, expr)        \
  {                                             \
    PUSHES(4, uint32_t, b, uint32_t(loadExpr), len); \
    NEED(4);                                    \
    const uint32_t a = uint32_t(GET(0));        \
    INT_RESULT(expr);                           \
  }
#define FUSE_DIVISION(loadExpr, len, isDiv)     \
  {                                             \
    PUSHES(4, int32_t, b, (loadExpr), len); \
    NEED(4);                                    \
    const int32_t a = GET(0);                   \
    if (b == 0) raiseDivByZero();               \
    if (b == -1 && a == INT32_MIN) raiseIntOverflow(); \
    INT_RESULT(isDiv ? a / b : a % b);          \
  }
#define FUSE_COMPARE(loadExpr, len, expr)       \
  {                                             \
    PUSHES(4, int32_t, b, (loadExpr), len); \
    NEED(4);                                    \
    const int32_t a = GET(0);                   \
    sp += 4;                                    \
    COMPARED(expr);                             \
  }
// An address (addrExpr, 5 bytes), FPUSH through it, and a Real operation
// on the loaded value and the one below.
#define FUSE_FBINARY(addrExpr, expr, division)  \
  {                                             \
    PUSHES(4, Addr, addr_, (addrExpr), 5); \
    PUSHES(8, double, y, M.ld<double>(addr_), 1); \
    NEED(8);                                    \
    const double x = rdf(S(0));                 \
    REAL_OPERATION(expr, division);             \
  }
// GLOBAL base, a pushed index (indexExpr, 5 bytes) and ARRAY, checked in
// turn: declares element_, the element's address, with ip on the ARRAY.
#define ELEMENT_ADDRESS(indexExpr)              \
    PUSHES(4, Addr, base_, dataStart + uint32_t(ARG1), 5); \
    PUSHES(8, int32_t, i_, (indexExpr), 5); \
    const int32_t low_ = ARG1, high_ = ARG2;    \
    if (i_ < low_ || i_ > high_) throwRangeError(); \
    const Addr element_ = base_ + (uint32_t(i_) - uint32_t(low_)) * uint32_t(ARG3);
// GLOBAL base, a pushed index (indexExpr, 5 bytes) and ARRAY: the element's
// address on top, for a PUSH or FPUSH that follows.
#define FUSE_ELEMENT(indexExpr)                 \
  {                                             \
    ELEMENT_ADDRESS(indexExpr)                  \
    sp -= 4;                                    \
    TOP_ADDRESS(element_, 13);                  \
  }
#define GLB (M.ld32(dataStart + uint32_t(ARG1)))
#define LOC (M.ld32(localBase - uint32_t(ARG1)))
#define ARGV (M.ld32(argBase - uint32_t(ARG1)))
// An address (5 bytes), a value pushed (5 bytes) and a POP: a copy.
#define FUSE_COPY(addrExpr, loadExpr)           \
  {                                             \
    PUSHES(4, Addr, dst_, (addrExpr), 5); \
    PUSHES(8, int32_t, v_, (loadExpr), 5); \
    M.st32(dst_, v_);                           \
    NEXT(1);                                    \
  }
// GLOBAL base, a pushed index, ARRAY, FPUSH of the element and a Real
// operation on it and the value below.
#define FUSE_ELEMENT_FBINARY(indexExpr, expr)   \
  {                                             \
    ELEMENT_ADDRESS(indexExpr)                  \
    wr32(S(-4), int32_t(element_));             \
    STEP(13);                                   \
    CHARGE();                                   \
    const double y = M.ld<double>(element_);    \
    wrf(S(-8), y);                              \
    STEP(1);                                    \
    CHARGE();                                   \
    NEED(8);                                    \
    const double x = rdf(S(0));                 \
    REAL_OPERATION(expr, false);                \
  }
// The Real operand of the FPUSHC (kind 5) under ip.
#define REAL_OPERAND rdf(reinterpret_cast<const uint8_t*>(&ip->a))
// FPUSHC and a Real operation on the constant and the value below.
#define FUSE_FCONST(expr, division)             \
  {                                             \
    PUSHES(8, double, y, REAL_OPERAND, 9);     \
    NEED(8);                                    \
    const double x = rdf(S(0));                 \
    REAL_OPERATION(expr, division);             \
  }
#define FUSE_FCONST_COMPARE(expr)               \
  {                                             \
    PUSHES(8, double, y, REAL_OPERAND, 9);     \
    NEED(8);                                    \
    const double x = rdf(S(0));                 \
    if (std::isunordered(x, y)) [[unlikely]]    \
      raiseFloatFault(FailureKind::Math);       \
    sp += 8;                                    \
    COMPARED(expr);                             \
  }
// Two values pushed (5 bytes each) and compared.
#define FUSE_COMPARE2(load1, load2, expr)       \
  {                                             \
    PUSHES(4, int32_t, a, (load1), 5);    \
    PUSHES(8, int32_t, b, (load2), 5);    \
    COMPARED(expr);                             \
  }
// An address, two values pushed, an operation on them and a POP: v := w op x.
#define FUSE_ASSIGN2(addrExpr, load1, load2, expr) \
  {                                             \
    PUSHES(4, Addr, dst_, (addrExpr), 5); \
    PUSHES(8, uint32_t, a, uint32_t(load1), 5); \
    PUSHES(12, uint32_t, b, uint32_t(load2), 5); \
    const int32_t r_ = int32_t(expr);           \
    wr32(S(-8), r_);                            \
    STEP(1);                                    \
    CHARGE();                                   \
    M.st32(dst_, r_);                           \
    NEXT(1);                                    \
  }
#define KONST (ARG1)
// A value pushed (5 bytes), PUSHC and an operation on the two: one push.
#define FUSE_PUSH_BINARY(loadExpr, expr)        \
  {                                             \
    PUSHES(4, uint32_t, a, uint32_t(loadExpr), 5); \
    PUSHES(8, uint32_t, b, uint32_t(ARG1), 5); \
    sp -= 4;                                    \
    INT_RESULT(expr);                           \
  }
// Two Reals loaded through addresses (5 bytes each, FPUSH after each) and
// an operation on them.
#define FUSE_FBINARY2(addr1, addr2, expr)       \
  {                                             \
    PUSHES(4, Addr, a1_, (addr1), 5);     \
    PUSHES(8, double, x, M.ld<double>(a1_), 1); \
    PUSHES(12, Addr, a2_, (addr2), 5);    \
    PUSHES(16, double, y, M.ld<double>(a2_), 1); \
    sp -= 8;                                    \
    REAL_OPERATION(expr, false);                \
  }
#define GADDR (dataStart + uint32_t(ARG1))
#define LADDR (localBase - uint32_t(ARG1))
// FPUSHC, an address (5 bytes), FPUSH and FMUL: a constant times a Real
// variable, pushed.
#define FUSE_SCALE(addrExpr)                    \
  {                                             \
    PUSHES(8, double, x, REAL_OPERAND, 9);     \
    PUSHES(12, Addr, a_, (addrExpr), 5);  \
    PUSHES(16, double, y, M.ld<double>(a_), 1); \
    sp -= 8;                                    \
    REAL_OPERATION(x * y, false);               \
  }

// Budgeted: counts instructions (tests, fuzzing).  Debug: a debug session's
// run, budgeted and unfused, with breakpoints and pause requests.
template <bool Budgeted, bool Debug>
int64_t interpret(TKXVM& vm, RunStacks& rs, Addr initialSp, Addr resultArea, int32_t start, uint64_t budget,
                  bool fuse, DebugSession* debug) {
  static_assert(Budgeted || !Debug);
  uint8_t* const B = mem::hostUnchecked(0);
  ScriptMemory M{B};
  const uint8_t* const code = B + vm.Memory;
  const uint32_t codeSize = uint32_t(std::clamp(vm.CodeSize, 0, TKXVM::MemoryCapacity));
  // Operands of the last instruction may reach 12 bytes past the code; they
  // must stay readable even when the code fills the whole area.
  const uint32_t fetchLimit = mem::valid(vm.Memory, size_t(codeSize) + 12) ? codeSize
                              : codeSize > 12                              ? codeSize - 12
                                                                           : 0;
  // The jump limit of this run (see JUMP_TO).
  std::atomic<uint32_t> jumpLimit{fetchLimit};
  const RunControl::Run controlled(jumpLimit);
  const Addr dataStart = vm.Memory + codeSize;
  const Addr stringArea = vm.Strings;

  const Addr hi = rs.valueHi;
  const Addr lo = initialSp - rs.valueLo > kValueStackBytes ? initialSp - kValueStackBytes : rs.valueLo;
  const Addr strLo = rs.strLo, strHi = rs.strHi;
  const Addr saveLo = rs.saveLo, saveHi = rs.saveHi;

  static const void* const kLabels[256] = {
#define KX_OP_LABEL(n, name, ...) &&op_##name,
      KX_OPCODES(KX_OP_LABEL)
#undef KX_OP_LABEL
      I64, I64, I1, I1, I1};
  static_assert(sizeof kLabels / sizeof kLabels[0] == 256);
  static const void* const kFused[kFusionCount] = {
#define KX_FUSION_LABEL(name, ...) &&fuse_##name,
      KX_FUSIONS(KX_FUSION_LABEL)
#undef KX_FUSION_LABEL
  };
  const HandlerTable handlerTable{kLabels, &&fell_off, kFused};
  // A budgeted run (tests, fuzzing) decodes afresh: its code changes from
  // run to run.  A debug run's cells are its own, for its breakpoints.
  const std::shared_ptr<const ThreadedCode> threaded =
      Budgeted ? decodeThreaded(code, codeSize, fetchLimit, handlerTable, fuse && !Debug)
               : threadedFor(code, codeSize, fetchLimit, handlerTable);
  const CodeCell* const cells = threaded->cells.get();
  const DebugAttachment attachment{Debug ? debug : nullptr};
  if constexpr (Debug) DebugLoop::attach(*debug, threaded->cells.get(), fetchLimit, kLabels, &&debug_break);
  if (uint32_t(start) >= fetchLimit) {
    // The start itself lies outside the code.
    const int32_t at = start;
    const char* kind = failureMessage(FailureKind::AccessViolation);
    vm.setError(kind, kind, at);
    throw EKXVMError(runtimeErrorText(kind, at), at);
  }

  Addr sp = initialSp;
  Addr argBase = 0, localBase = initialSp;
  Addr strBase = strLo, strTop = strLo, saveTop = saveLo;
  Addr tryChain = 0;
  bool inHandler = false;
  // The exceptions whose handlers are running, innermost last, each with
  // the TRY frame that caught it: a finally part re-raises its own exception
  // whatever handlers ran inside it, and a handler left by a jump or a raise
  // is forgotten when an outer frame catches.
  struct ActiveHandler {
    Addr frame;
    TKXVM::ErrorRecord error;
  };
  std::vector<ActiveHandler> handlers;
  // ip stays on the cell of the instruction being executed until the
  // instruction is done, so a failure finds its address there.  resumeIp is
  // the instruction to blame when a handler lies outside the code.
  const CodeCell* ip = cells + uint32_t(start);
  const CodeCell* resumeIp = ip;
  bool leftCode = false;  // a TRY frame's handler lies outside the code
  Addr fused = 0;     // an address on its way to a fused load
  bool cond = false;  // the result of a comparison on its way to the compared tail
  uint32_t iresult = 0;  // an integer result on its way to the stack or a POP
  double fresult = 0;    // a Real result on its way to the stack or an FPOP


  for (;;) {
    try {
      if (leftCode) [[unlikely]] {
        leftCode = false;
        ip = resumeIp;
        goto bad_ip;
      }
      DISPATCH();

      // ---- run control and stack space ----
      OP(HALT) { return int64_t(ARG1); }
      OP(NOP) { NEXT(1); }
      OP(ALLOC) {
        uint32_t n = uint32_t(ARG1);
        if (sp - lo < n) throwOutOfMemory();
        sp -= n;
        NEXT(5);
      }
      OP(FREE) {
        uint32_t n = uint32_t(ARG1);
        NEED(n);
        sp += n;
        NEXT(5);
      }
      OP(SALLOC) {
        uint32_t n = uint32_t(ARG1);
        if (n & 3) throwInvalidInstruction();
        if (n >= strHi - strTop) throwOutOfMemory();
        strTop += n;
        if (strTop > rs.strHighWater) rs.strHighWater = strTop;
        NEXT(5);
      }
      OP(SFREE) {
        uint32_t n = uint32_t(ARG1);
        if (n & 3) throwInvalidInstruction();
        if (strTop - strLo < n) throwStackUnderflow();
        strTop -= n;
        NEXT(5);
      }
      OP(SAVE) {
        NEED(4);
        if (saveTop >= saveHi) throwOutOfMemory();
        wr32(B + saveTop, GET(0));
        saveTop += 4;
        sp += 4;
        NEXT(1);
      }
      OP(LOAD) {
        if (saveTop <= saveLo) throwStackUnderflow();
        ROOM(4);
        saveTop -= 4;
        sp -= 4;
        PUT(0, rd32(B + saveTop));
        NEXT(1);
      }

      // ---- jumps and calls ----
      OP(JUMP) {
        JUMP_TO(ARG1);
        CONTINUE();
      }
      OP(JUMPADR) {
        NEED(4);
        int32_t t = GET(0);
        sp += 4;
        JUMP_TO(t);
        CONTINUE();
      }
      OP(JUMPT) {
        NEED(4);
        int32_t v = GET(0);
        sp += 4;
        if (v)
          JUMP_TO(ARG1);
        else STEP(5);
        CONTINUE();
      }
      OP(JUMPF) {
        NEED(4);
        int32_t v = GET(0);
        sp += 4;
        if (!v)
          JUMP_TO(ARG1);
        else STEP(5);
        CONTINUE();
      }
      OP(JUMPREL) {
        JUMP_TO(OFFSET() + uint32_t(ARG1));
        CONTINUE();
      }
      OP(JUMPTREL) {
        NEED(4);
        int32_t v = GET(0);
        sp += 4;
        if (v)
          JUMP_TO(OFFSET() + uint32_t(ARG1));
        else STEP(5);
        CONTINUE();
      }
      OP(JUMPFREL) {
        NEED(4);
        int32_t v = GET(0);
        sp += 4;
        if (!v)
          JUMP_TO(OFFSET() + uint32_t(ARG1));
        else STEP(5);
        CONTINUE();
      }
      OP(CALL) {
        ROOM(4);
        sp -= 4;
        PUT(0, OFFSET() + 5);
        JUMP_TO(ARG1);
        CONTINUE();
      }
      OP(CALLADR) {
        NEED(4);
        int32_t t = GET(0);
        PUT(0, OFFSET() + 1);
        JUMP_TO(t);
        CONTINUE();
      }
      OP(ENTER) {
        uint32_t argBytes = uint32_t(ARG1), localBytes = uint32_t(ARG2), strBytes = uint32_t(ARG3);
        NEED(4);  // the return address
        const uint64_t room = sp - lo;
        if (room < uint64_t(CallFrame::kSavedBytes) + localBytes) [[unlikely]]
          raiseFrameFailure(room >= CallFrame::kSavedBytes);
        if (strBytes & 3) throwInvalidInstruction();
        if (strBytes >= strHi - strTop) throwOutOfMemory();
        Addr entry = sp;  // the return address
        sp -= CallFrame::kSavedBytes;
        PUT(CallFrame::kTryChain, tryChain);
        PUT(CallFrame::kArgBase, argBase);
        PUT(CallFrame::kLocalBase, localBase);
        PUT(CallFrame::kStrBase, strBase);
        PUT(CallFrame::kStrTop, strTop);
        strBase = strTop;
        strTop += strBytes;
        if (strTop > rs.strHighWater) rs.strHighWater = strTop;
        argBase = entry + CallFrame::kReturnBytes + argBytes;
        localBase = sp;
        sp -= localBytes;
        STEP(13);
        PAUSE_POINT();
        DISPATCH();
      }
      OP(RET) {
        Addr f = localBase;
        if (f < lo || f > hi || hi - f < CallFrame::kBytes) throwStackUnderflow();
        Addr newStrTop = Addr(rd32(B + f + CallFrame::kStrTop));
        Addr newStrBase = Addr(rd32(B + f + CallFrame::kStrBase));
        Addr newLocal = Addr(rd32(B + f + CallFrame::kLocalBase));
        Addr newArg = Addr(rd32(B + f + CallFrame::kArgBase));
        Addr newTry = Addr(rd32(B + f + CallFrame::kTryChain));
        uint32_t ret = uint32_t(rd32(B + f + CallFrame::kReturnAddress));
        Addr newSp = argBase;
        if (newSp < f + CallFrame::kBytes || newSp > hi) throwAccessViolation();
        if (newStrTop < strLo || newStrTop >= strHi || (newStrTop & 3)) throwAccessViolation();
        strTop = newStrTop;
        strBase = newStrBase;
        localBase = newLocal;
        argBase = newArg;
        tryChain = newTry;
        sp = newSp;
        if (ret == RunFrame::kEndOfRun) {
          int64_t r;
          std::memcpy(&r, B + resultArea, 8);
          return r;
        }
        JUMP_TO(ret);
        CONTINUE();
      }
      OP(PROC) OP(FUNC) OP(FFUNC) OP(BFUNC) {
        uint32_t e = uint32_t(ARG1);
        if ((e & 7) != 4 || (e >> 3) >= uint32_t(vm.ExternalCount)) throwAccessViolation();
        const NativeEntry& entry = nativeEntry(uint32_t(M.ld32(vm.Externals + e)));
        if (!entry.fn) throwAccessViolation();
        NativeCall call{vm, sp};
        NativeResult r = entry.fn(call, entry.data);
        if (call.sp < lo || call.sp > hi) throwAccessViolation();
        sp = call.sp;
        switch (Op(ip->op)) {
          case Op::FUNC:
            ROOM(4);
            sp -= 4;
            PUT(0, uint32_t(r.bits));
            break;
          case Op::BFUNC:
            ROOM(4);
            sp -= 4;
            PUT(0, uint32_t(r.bits) ? -1 : 0);
            break;
          case Op::FFUNC:
            ROOM(8);
            sp -= 8;
            std::memcpy(S(0), &r.bits, 8);
            break;
          default: break;
        }
        NEXT(5);
      }

      // ---- addresses ----
      OP(GLOBAL) { PUSH_ADDRESS(dataStart + uint32_t(ARG1), 5); }
      OP(LOCAL) { PUSH_ADDRESS(localBase - uint32_t(ARG1), 5); }
      OP(STRING) {
        ROOM(4);
        sp -= 4;
        PUT(0, stringArea + uint32_t(ARG1));
        NEXT(5);
      }
      OP(LOCALSTR) {
        ROOM(4);
        sp -= 4;
        PUT(0, strBase + uint32_t(ARG1));
        NEXT(5);
      }
      OP(ARG) { PUSH_ADDRESS(argBase - uint32_t(ARG1), 5); }
      OP(STACK) {
        ROOM(4);
        Addr a = sp + uint32_t(ARG1);
        sp -= 4;
        PUT(0, a);
        NEXT(5);
      }

      // ---- constants and loads ----
      OP(PUSHC) {
        ROOM(4);
        sp -= 4;
        PUT(0, ARG1);
        NEXT(5);
      }
      OP(FPUSHC) {
        ROOM(8);
        sp -= 8;
        std::memcpy(S(0), &ip->a, 8);
        NEXT(9);
      }
      OP(PUSHCFL) {
        ROOM(8);
        sp -= 8;
        wrf(S(0), double(ARG1));
        NEXT(5);
      }
      OP(SPUSHC) {
        int32_t len = ARG2;
        if (len < 0 || uint64_t(OFFSET()) + 10 + uint64_t(len) > codeSize) throwInvalidInstruction();
        ROOM(4);
        const char* text = reinterpret_cast<const char*>(code + OFFSET() + 9);
        std::string_view t(text, strnlen(text, size_t(len)));
        Addr slot = strBase + uint32_t(ARG1);
        checkSlots(slot, 1);
        Addr s = Addr(M.ld32(slot));
        if (str::view(s) != t) {
          putOwned(slot, str::make(t));
          s = Addr(M.ld32(slot));
        }
        sp -= 4;
        PUT(0, s);
        NEXT(10 + len);
      }
      OP(PUSH) OP(SPUSH) {
        NEED(4);
        PUT(0, M.ld32(Addr(GET(0))));
        NEXT(1);
      }
      OP(FPUSH) {
        NEED(4);
        ROOM(4);
        double d = M.ld<double>(Addr(GET(0)));
        sp -= 4;
        wrf(S(0), d);
        NEXT(1);
      }
      OP(BYPUSH) {
        NEED(4);
        PUT(0, M.ld<uint8_t>(Addr(GET(0))));
        NEXT(1);
      }
      OP(WPUSH) {
        NEED(4);
        PUT(0, M.ld<uint16_t>(Addr(GET(0))));
        NEXT(1);
      }
      OP(PUSHLOC) {
        ROOM(4);
        int32_t v = M.ld32(localBase - uint32_t(ARG1));
        sp -= 4;
        PUT(0, v);
        NEXT(5);
      }
      OP(PUSHGLB) {
        ROOM(4);
        int32_t v = M.ld32(dataStart + uint32_t(ARG1));
        sp -= 4;
        PUT(0, v);
        NEXT(5);
      }
      OP(PUSHARG) {
        ROOM(4);
        int32_t v = M.ld32(argBase - uint32_t(ARG1));
        sp -= 4;
        PUT(0, v);
        NEXT(5);
      }
      OP(PUSHREF) {
        ROOM(4);
        int32_t v = M.ld32(Addr(M.ld32(argBase - uint32_t(ARG1))));
        sp -= 4;
        PUT(0, v);
        NEXT(5);
      }
      OP(PSHCLR) {
        NEED(4);
        Addr a = Addr(GET(0));
        int32_t v = M.ld32(a);
        M.st32(a, 0);
        PUT(0, v);
        NEXT(1);
      }
      OP(APUSH) OP(ASPUSH) {
        NEED(4);
        uint32_t n = uint32_t(ARG1);
        uint64_t cells = (uint64_t(n) + 3) & ~uint64_t(3);
        Addr a = Addr(GET(0));
        if (uint64_t(sp + 4 - lo) < cells) throwStackOverflow();
        const uint8_t* src = M.bytes(a, n);
        sp = sp + 4 - uint32_t(cells);
        std::memmove(S(0), src, n);
        std::memset(S(n), 0, size_t(cells - n));
        NEXT(5);
      }

      // ---- stores ----
      OP(POP) {
        NEED(8);
        M.st32(Addr(GET(4)), GET(0));
        sp += 8;
        NEXT(1);
      }
      OP(POPR) {
        NEED(8);
        M.st32(Addr(GET(0)), GET(4));
        sp += 8;
        NEXT(1);
      }
      OP(FPOP) {
        NEED(12);
        std::memcpy(M.bytes(Addr(GET(8)), 8), S(0), 8);
        sp += 12;
        NEXT(1);
      }
      OP(FPOPR) {
        NEED(12);
        std::memcpy(M.bytes(Addr(GET(0)), 8), S(4), 8);
        sp += 12;
        NEXT(1);
      }
      OP(SPOP) {
        NEED(8);
        assignSlot(Addr(GET(4)), Addr(GET(0)));
        sp += 8;
        NEXT(1);
      }
      OP(SPOPR) {
        NEED(8);
        assignSlot(Addr(GET(0)), Addr(GET(4)));
        sp += 8;
        NEXT(1);
      }
      OP(BYPOP) {
        NEED(8);
        M.st<uint8_t>(Addr(GET(4)), uint8_t(GET(0)));
        sp += 8;
        NEXT(1);
      }
      OP(WPOP) {
        NEED(8);
        M.st<uint16_t>(Addr(GET(4)), uint16_t(GET(0)));
        sp += 8;
        NEXT(1);
      }
      OP(APOP) OP(APOPR) {
        uint32_t n = uint32_t(ARG1);
        uint64_t cells = (uint64_t(n) + 3) & ~uint64_t(3);
        NEED(cells + 4);
        bool reversed = Op(ip->op) == Op::APOPR;
        Addr a = Addr(reversed ? GET(0) : GET(uint32_t(cells)));
        const uint8_t* src = reversed ? S(4) : S(0);
        std::memmove(M.bytes(a, n), src, n);
        sp += uint32_t(cells) + 4;
        NEXT(5);
      }
      OP(ASPOP) OP(ASPOPR) {
        uint32_t k = uint32_t(ARG1) >> 2;
        NEED(uint64_t(k) * 4 + 4);
        bool reversed = Op(ip->op) == Op::ASPOPR;
        Addr a = Addr(reversed ? GET(0) : GET(k * 4));
        uint32_t refs = reversed ? 4 : 0;
        checkSlots(a, k);
        // Retain every new reference before releasing any old one: the
        // references are borrowed and may come from the slots overwritten.
        for (uint32_t i = 0; i < k; ++i) str::retain(Addr(GET(refs + 4 * i)));
        for (uint32_t i = 0; i < k; ++i) {
          Addr old = Addr(M.ld32(a + 4 * i));
          M.st32(a + 4 * i, GET(refs + 4 * i));
          str::release(old);
        }
        sp += k * 4 + 4;
        NEXT(5);
      }
      OP(POPMSK) {
        NEED(8);
        Addr a = Addr(GET(4));
        uint32_t mask = uint32_t(ARG1), v = uint32_t(GET(0));
        uint32_t old = uint32_t(M.ld32(a));
        M.st32(a, int32_t((old & ~mask) | (v & mask)));
        sp += 8;
        NEXT(5);
      }
      OP(SETC) {
        NEED(4);
        M.st32(Addr(GET(0)), ARG1);
        sp += 4;
        NEXT(5);
      }
      OP(FSETC) {
        NEED(4);
        std::memcpy(M.bytes(Addr(GET(0)), 8), &ip->a, 8);
        sp += 4;
        NEXT(9);
      }
      OP(CLEAR) {
        NEED(4);
        uint32_t n = uint32_t(ARG1);
        std::memset(M.bytes(Addr(GET(0)), n), 0, n);
        sp += 4;
        NEXT(5);
      }
      OP(SCLEAR) {
        NEED(4);
        uint32_t k = uint32_t(ARG1) >> 2;
        Addr a = Addr(GET(0));
        checkSlots(a, k);
        for (uint32_t i = 0; i < k; ++i) {
          Addr old = Addr(M.ld32(a + 4 * i));
          if (!old) continue;
          M.st32(a + 4 * i, 0);
          str::release(old);
        }
        sp += 4;
        NEXT(5);
      }
      OP(SARGPOP) {
        Addr s = Addr(M.ld32(argBase - uint32_t(ARG2)));
        assignSlot(strBase + uint32_t(ARG1), s);
        NEXT(9);
      }

      // ---- moves: source on top, destination below ----
      OP(MOVE) {
        NEED(8);
        M.st32(Addr(GET(4)), M.ld32(Addr(GET(0))));
        sp += 8;
        NEXT(1);
      }
      OP(FMOVE) {
        NEED(8);
        M.st<double>(Addr(GET(4)), M.ld<double>(Addr(GET(0))));
        sp += 8;
        NEXT(1);
      }
      OP(BYMOVE) {
        NEED(8);
        M.st<uint8_t>(Addr(GET(4)), M.ld<uint8_t>(Addr(GET(0))));
        sp += 8;
        NEXT(1);
      }
      OP(WMOVE) {
        NEED(8);
        M.st<uint16_t>(Addr(GET(4)), M.ld<uint16_t>(Addr(GET(0))));
        sp += 8;
        NEXT(1);
      }
      OP(AMOVE) {
        NEED(8);
        uint32_t n = uint32_t(ARG1);
        const uint8_t* src = M.bytes(Addr(GET(0)), n);
        std::memmove(M.bytes(Addr(GET(4)), n), src, n);
        sp += 8;
        NEXT(5);
      }
      OP(ASMOVE) {
        NEED(8);
        uint32_t k = uint32_t(ARG1) >> 2;
        Addr src = Addr(GET(0)), dst = Addr(GET(4));
        checkSlots(src, k);
        checkSlots(dst, k);
        for (uint32_t i = k; i-- > 0;) str::assignAt(dst + 4 * i, Addr(M.ld32(src + 4 * i)));
        sp += 8;
        NEXT(5);
      }

      // ---- stack shaping ----
      OP(DUPTOP) {
        NEED(4);
        ROOM(4);
        sp -= 4;
        PUT(0, GET(4));
        NEXT(1);
      }
      OP(FDUPTOP) {
        NEED(8);
        ROOM(8);
        sp -= 8;
        std::memcpy(S(0), S(8), 8);
        NEXT(1);
      }
      OP(XCHG) {
        NEED(8);
        int32_t a = GET(4), b = GET(0);
        PUT(4, b);
        PUT(0, a);
        NEXT(1);
      }
      OP(FXCHG) {
        NEED(16);
        std::swap_ranges(S(0), S(8), S(8));
        NEXT(1);
      }
      OP(AXCHG) {
        uint32_t total = uint32_t(ARG1), size = uint32_t(ARG2);
        if (size == 0 || total % size) throwInvalidInstruction();
        NEED(total);
        uint32_t blocks = total / size;
        for (uint32_t i = 0; i < blocks / 2; ++i)
          std::swap_ranges(S(i * size), S(i * size + size), S((blocks - 1 - i) * size));
        NEXT(9);
      }
      OP(APOPSTK) {
        uint32_t a = uint32_t(ARG1), b = uint32_t(ARG2);
        NEED(uint64_t(a) + b);
        std::rotate(S(0), S(a), S(a + b));
        NEXT(9);
      }

      // ---- integer arithmetic and logic ----
      OP(NOT) {
        NEED(4);
        PUT(0, ~GET(0));
        NEXT(1);
      }
      OP(AND) BINARY(a & b)
      OP(OR) BINARY(a | b)
      OP(XOR) BINARY(a ^ b)
      OP(SHL) BINARY(a << (b & 31))
      OP(SHR) BINARY(a >> (b & 31))
      OP(ADD) BINARY(a + b)
      OP(SUB) BINARY(a - b)
      OP(MUL) BINARY(a * b)
      OP(ANDC) {
        NEED(4);
        PUT(0, GET(0) & ARG1);
        NEXT(5);
      }
      OP(ADDC) {
        NEED(4);
        TOP_ADDRESS(uint32_t(GET(0)) + uint32_t(ARG1), 5);
      }
      OP(NEG) {
        NEED(4);
        PUT(0, 0u - uint32_t(GET(0)));
        NEXT(1);
      }
      OP(DIV) OP(MOD) {
        NEED(8);
        int32_t b = GET(0), a = GET(4);
        if (b == 0) raiseDivByZero();
        if (b == -1 && a == INT32_MIN) raiseIntOverflow();
        sp += 4;
        INT_RESULT(Op(ip->op) == Op::DIV ? a / b : a % b);
      }
      OP(VARINC) OP(VARDEC) {
        NEED(4);
        Addr a = Addr(GET(0));
        M.st32(a, int32_t(uint32_t(M.ld32(a)) + (Op(ip->op) == Op::VARINC ? 1u : ~0u)));
        sp += 4;
        NEXT(1);
      }
      OP(VARADDC) {
        NEED(4);
        Addr a = Addr(GET(0));
        M.st32(a, int32_t(uint32_t(M.ld32(a)) + uint32_t(ARG1)));
        sp += 4;
        NEXT(5);
      }
      OP(VARADD) OP(VARSUB) {
        NEED(8);
        Addr a = Addr(GET(4));
        uint32_t v = uint32_t(GET(0));
        uint32_t old = uint32_t(M.ld32(a));
        M.st32(a, int32_t(Op(ip->op) == Op::VARADD ? old + v : old - v));
        sp += 8;
        NEXT(1);
      }
      OP(EQ) COMPARE(a == b)
      OP(LT) COMPARE(a < b)
      OP(GT) COMPARE(a > b)
      OP(BNORM) {
        NEED(4);
        PUT(0, GET(0) ? -1 : 0);
        NEXT(1);
      }

      // ---- real arithmetic ----
      OP(ITOF) {
        NEED(4);
        ROOM(4);
        double d = double(GET(0));
        sp -= 4;
        wrf(S(0), d);
        NEXT(1);
      }
      OP(FNEG) {
        NEED(8);
        wrf(S(0), -rdf(S(0)));
        NEXT(1);
      }
      OP(FADD) FBINARY(x + y, false)
      OP(FSUB) FBINARY(x - y, false)
      OP(FMUL) FBINARY(x * y, false)
      OP(FDIV) FBINARY(x / y, true)
      OP(FEQ) FCOMPARE(x == y)
      OP(FLT) FCOMPARE(x < y)
      OP(FGT) FCOMPARE(x > y)

      // ---- strings ----
      OP(SADD) {
        NEED(8);
        Addr t = Addr(GET(0)), s = Addr(GET(4));
        Addr slot = strBase + uint32_t(ARG1);
        checkSlots(slot, 1);
        bool owned;
        Addr r = concat(s, t, owned);
        if (owned) putOwned(slot, r);
        else str::assignAt(slot, r);
        sp += 4;
        PUT(0, r);
        NEXT(5);
      }
      OP(SEQ) {
        NEED(8);
        int c = compareRefs(Addr(GET(4)), Addr(GET(0)));
        sp += 4;
        PUT(0, c == 0 ? -1 : 0);
        NEXT(1);
      }
      OP(SLT) {
        NEED(8);
        int c = compareRefs(Addr(GET(4)), Addr(GET(0)));
        sp += 4;
        PUT(0, c < 0 ? -1 : 0);
        NEXT(1);
      }
      OP(SGT) {
        NEED(8);
        int c = compareRefs(Addr(GET(4)), Addr(GET(0)));
        sp += 4;
        PUT(0, c > 0 ? -1 : 0);
        NEXT(1);
      }
      OP(SGETCH) {
        NEED(8);
        int32_t i = GET(0);
        Addr s = Addr(M.ld32(Addr(GET(4))));
        int32_t len = str::length(s);
        if (!s || i < 1 || i > len) throwRangeError();
        PUT(4, M.ld<uint8_t>(s + uint32_t(i - 1)));
        sp += 4;
        NEXT(1);
      }
      OP(SPUTCH) {
        NEED(12);
        uint8_t c = uint8_t(GET(0));
        int32_t i = GET(4);
        Addr a = Addr(GET(8));
        checkSlots(a, 1);
        Addr s = Addr(M.ld32(a));
        int32_t len = str::length(s);
        if (!s || i < 1 || i > len) throwRangeError();
        if (str::refCount(s) != 1) {  // shared (or never freed): the variable gets its own copy
          Addr copy = str::make(str::view(s));
          M.st32(a, int32_t(copy));
          str::release(s);
          s = copy;
        }
        M.st<uint8_t>(s + uint32_t(i - 1), c);
        sp += 12;
        NEXT(1);
      }
      OP(SLENGTH) {
        NEED(4);
        PUT(0, str::length(Addr(GET(0))));
        NEXT(1);
      }
      OP(CHTOS) {
        NEED(4);
        int32_t c = GET(0);
        if (c != 0) {
          Addr s = oneCharString(uint8_t(c));
          assignSlot(strBase + uint32_t(ARG1), s);
          PUT(0, s);
        }
        NEXT(5);
      }

      // ---- arrays ----
      OP(ARRAY) {
        NEED(8);
        int32_t i = GET(0), low = ARG1, high = ARG2;
        if (i < low || i > high) throwRangeError();
        const Addr element = uint32_t(GET(4)) + (uint32_t(i) - uint32_t(low)) * uint32_t(ARG3);
        sp += 4;
        TOP_ADDRESS(element, 13);
      }
      OP(DYNARR) {
        NEED(12);
        int32_t i = GET(0), high = GET(4);
        if (i < 0 || i > high) throwRangeError();
        const Addr element = uint32_t(GET(8)) + uint32_t(i) * uint32_t(ARG1);
        sp += 8;
        TOP_ADDRESS(element, 5);
      }

      // ---- loops ----
      OP(FOR) {
        NEED(12);
        int32_t limit = GET(0), v = GET(4);
        M.st32(Addr(GET(8)), v);
        int32_t d = int32_t(uint32_t(v) - uint32_t(limit));
        if (d == 0 || (d ^ ARG2) < 0) NEXT(9);
        JUMP_TO(ARG1);
        CONTINUE();
      }
      OP(NEXT) {
        NEED(8);
        uint32_t f = uint32_t(ARG1);
        if (uint64_t(f) + 9 > codeSize) throwAccessViolation();
        PUT(4, uint32_t(GET(4)) + uint32_t(f < fetchLimit ? cells[f].b : rd32(code + f + 5)));
        JUMP_TO(f);
        CONTINUE();
      }

      // ---- exceptions ----
      OP(TRY) {
        ROOM(TryFrame::kBytes);
        sp -= TryFrame::kBytes;
        PUT(TryFrame::kArgBase, argBase);
        PUT(TryFrame::kLocalBase, localBase);
        PUT(TryFrame::kStrBase, strBase);
        PUT(TryFrame::kStrTop, strTop);
        PUT(TryFrame::kSaveTop, saveTop);
        PUT(TryFrame::kHandler, uint32_t(ARG1) + 1);  // past the EXCEPT
        PUT(TryFrame::kCheckWord, TryFrame::kCheck ^ sp);
        PUT(TryFrame::kTryOffset, OFFSET());
        PUT(TryFrame::kPrevious, tryChain);
        tryChain = sp;
        NEXT(5);
      }
      OP(ENDTRY) {
        Addr f = tryChain;
        if (!f) throwInvalidInstruction();
        if (f < lo || f > hi || hi - f < TryFrame::kBytes ||
            uint32_t(rd32(B + f + TryFrame::kCheckWord)) != (TryFrame::kCheck ^ f))
          throwAccessViolation();
        tryChain = Addr(rd32(B + f + TryFrame::kPrevious));
        sp = f + TryFrame::kBytes;
        JUMP_TO(ARG1);
        CONTINUE();
      }
      OP(EXCEPT) { throwInvalidInstruction(); }
      OP(ENDEXCEPT) {
        if (!handlers.empty()) handlers.pop_back();
        inHandler = !handlers.empty();
        if (inHandler) vm.setError(handlers.back().error.name, handlers.back().error.message, handlers.back().error.address);
        NEXT(1);
      }
      OP(RAISE) {
        NEED(4);
        std::string_view s = str::view(Addr(GET(0)));
        sp += 4;
        if (!inHandler || !s.empty()) vm.setError(s, s, int32_t(OFFSET()));
        raiseUserError(vm);
      }
      OP(RERAISE) {
        if (inHandler) {
          if (!handlers.empty()) {
            TKXVM::ErrorRecord rec = std::move(handlers.back().error);
            handlers.pop_back();
            vm.setError(rec.name, rec.message, rec.address);
          }
          raiseUserError(vm);
        }
        NEXT(1);
      }

    top_address_push:
      PUT(0, M.ld32(fused));
      NEXT(1);
    top_address_setc:
      M.st32(fused, ARG1);
      sp += 4;
      NEXT(5);
    top_address_move:
      NEED(8);
      M.st32(Addr(GET(4)), M.ld32(fused));
      sp += 8;
      NEXT(1);
    top_address_fpush:
      // ip is on the FPUSH, the address (fused) in the top cell.
      ROOM(4);
      {
        const double d = M.ld<double>(fused);
        sp -= 4;
        wrf(S(0), d);
      }
      NEXT(1);

    int_result:
      PUT(0, iresult);
      STEP(1);
      if (FUSES(POP)) {
        NEED(8);
        M.st32(Addr(GET(4)), int32_t(iresult));
        sp += 8;
        NEXT(1);
      }
      DISPATCH();
    real_result:
      wrf(S(0), fresult);
      STEP(1);
      if (FUSES(FPOP)) {
        NEED(12);
        std::memcpy(M.bytes(Addr(GET(8)), 8), &fresult, 8);
        sp += 12;
        NEXT(1);
      }
      DISPATCH();

    compared:
      // ip is on the comparison, its operands are popped.  Its result is
      // stored where it would be pushed even when a branch takes it at once.
      STEP(1);
      wr32(S(-4), cond ? -1 : 0);
      if (FUSES(JUMPF)) {
        if (!cond) JUMP_TO(ARG1);
        else STEP(5);
        DISPATCH();
      }
      if (FUSES(NOT)) {
        STEP(1);
        cond = !cond;
        wr32(S(-4), cond ? -1 : 0);
        if (FUSES(JUMPF)) {
          if (!cond) JUMP_TO(ARG1);
          else STEP(5);
          DISPATCH();
        }
      }
      if (FUSES(AND)) {
        // The last operand of a complete "and", and often its branch.
        NEED(4);
        const int32_t w = GET(0) & (cond ? -1 : 0);
        PUT(0, w);
        STEP(1);
        if (FUSES(JUMPF)) {
          sp += 4;
          if (!w) JUMP_TO(ARG1);
          else STEP(5);
        }
        DISPATCH();
      }
      sp -= 4;
      // The first operand of a short-circuit "and": DUPTOP, JUMPFREL.
      if (ip->op == uint8_t(Op::DUPTOP) && ip[1].op == uint8_t(Op::JUMPFREL) && FUSES(DUPTOP)) {
        ROOM(4);
        wr32(S(-4), cond ? -1 : 0);
        STEP(1);
        CHARGE();
        if (!cond) JUMP_TO(OFFSET() + uint32_t(ARG1));
        else STEP(5);
      }
      DISPATCH();

      // ---- fused sequences, one handler per KX_FUSIONS entry ----
#include "vm/interpreter_fused.inc"

    op_INVALID:
      throwInvalidInstruction();

      // A breakpoint's cell (debug runs only): the hook, then the
      // instruction's own handler.  The label stands outside the constexpr
      // if, which no goto may enter.
    debug_break: __attribute__((unused));
      if constexpr (Debug) {
        if (DebugLoop::breakAt(*debug, STOP_POINT())) throw DebugRunStopped{};
        goto* kLabels[ip->op];
      }
      throwInvalidInstruction();

    fell_off:
      // Stepped off the end of the code: the cell names the instruction.
      ip = cells + uint32_t(ip->a);
      goto bad_ip;
    bad_ip:
      // Execution left the code: a jump outside it or a fall off its end.
      // The error names the instruction that led there.
      throwAccessViolation();
    } catch (const InstructionBudgetExhausted&) {
      throw;
    } catch (const RunTerminated&) {
      throw;  // the thread's runs end; no script handler sees it
    } catch (abi::__forced_unwind&) {
      throw;
    } catch (...) {
      if constexpr (Debug) {
        if (DebugLoop::stopping(*debug)) throw;  // a hook ended the run
      }
      const int32_t at = int32_t(OFFSET());
      resumeIp = ip;
      Failure failure = classifyFailure(std::current_exception());
      // The innermost TRY frame, if it is intact.
      Addr f = tryChain;
      bool caught = f && f >= lo && f <= hi && hi - f >= TryFrame::kBytes &&
                    uint32_t(rd32(B + f + TryFrame::kCheckWord)) == (TryFrame::kCheck ^ f);
      Addr newStrTop = caught ? Addr(rd32(B + f + TryFrame::kStrTop)) : 0;
      Addr newSaveTop = caught ? Addr(rd32(B + f + TryFrame::kSaveTop)) : 0;
      caught = caught && newStrTop >= strLo && newStrTop < strHi && !(newStrTop & 3) && newSaveTop >= saveLo &&
               newSaveTop <= saveHi && !(newSaveTop & 3);
      if (!caught) {
        if (failure.kind == FailureKind::MachineError) throw;
        vm.setError(failure.kindMessage, failure.kindMessage, at);
        EKXVMError error(runtimeErrorText(failure.kindMessage, at), at);
        if (failure.message != failure.kindMessage) error.Cause = failure.message;
        throw error;
      }
      if (failure.kind != FailureKind::MachineError) vm.setError(failure.className, failure.message, at);
      argBase = Addr(rd32(B + f + TryFrame::kArgBase));
      localBase = Addr(rd32(B + f + TryFrame::kLocalBase));
      strBase = Addr(rd32(B + f + TryFrame::kStrBase));
      strTop = newStrTop;
      saveTop = newSaveTop;
      const uint32_t handlerAt = uint32_t(rd32(B + f + TryFrame::kHandler));
      if (handlerAt < fetchLimit) ip = cells + handlerAt;
      else leftCode = true;
      tryChain = Addr(rd32(B + f + TryFrame::kPrevious));
      sp = f + TryFrame::kBytes;
      inHandler = true;
      while (!handlers.empty() && handlers.back().frame < f) handlers.pop_back();
      handlers.push_back({f, vm.error()});
      // Strings of the procedures that were unwound.
      rs.releaseStringsFrom(strTop);
    }
  }
}

#undef I1
#undef I4
#undef I16
#undef I64
#undef S
#undef GET
#undef PUT
#undef NEED
#undef ROOM
#undef ARG1
#undef ARG2
#undef ARG3
#undef OFFSET
#undef JUMP_TO
#undef STOP_POINT
#undef PAUSE_POINT
#undef STEP
#undef FUSES
#undef PUSH_ADDRESS
#undef TOP_ADDRESS
#undef COMPARED
#undef INT_RESULT
#undef REAL_RESULT
#undef REAL_OPERATION
#undef CHARGE
#undef BUDGET
#undef DISPATCH
#undef OP
#undef FUSED
#undef NEXT
#undef CONTINUE
#undef BINARY
#undef COMPARE
#undef FBINARY
#undef FCOMPARE
#undef PUSHES
#undef FUSE_BINARY
#undef FUSE_DIVISION
#undef FUSE_COMPARE
#undef FUSE_FBINARY
#undef ELEMENT_ADDRESS
#undef FUSE_ELEMENT
#undef GLB
#undef LOC
#undef ARGV
#undef FUSE_COPY
#undef FUSE_ELEMENT_FBINARY
#undef REAL_OPERAND
#undef FUSE_FCONST
#undef FUSE_FCONST_COMPARE
#undef FUSE_COMPARE2
#undef FUSE_ASSIGN2
#undef KONST
#undef FUSE_PUSH_BINARY
#undef FUSE_FBINARY2
#undef GADDR
#undef LADDR
#undef FUSE_SCALE

}  // namespace

int64_t interpretLoop(TKXVM& vm, RunStacks& stacks, Addr initialSp, Addr resultArea, int32_t start, bool budgeted,
                      uint64_t budget, bool fuse, DebugSession* debug) {
  if (debug) return interpret<true, true>(vm, stacks, initialSp, resultArea, start, budget, false, debug);
  if (budgeted) return interpret<true, false>(vm, stacks, initialSp, resultArea, start, budget, fuse, nullptr);
  return interpret<false, false>(vm, stacks, initialSp, resultArea, start, 0, true, nullptr);
}

}  // namespace kx
