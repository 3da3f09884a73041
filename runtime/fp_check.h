// Floating-point faults of library code as the machine's error kinds.
//
// The machine runs with every floating-point exception masked, so a library
// function that must report a fault (division by zero, overflow, invalid
// operation) clears the flags, computes, and turns the raised flags into
// EZeroDivide, EOverflow or EInvalidOp with the machine's texts.  Underflow
// and inexact results pass, as the processor masks them too.
#pragma once

#include <cfenv>

#include "vm/errors.h"
#include "vm/run_errors.h"

namespace kx::rt {

// A finance argument outside its domain; the message is the function's
// name.  It derives from the root so that the run-time error shows that
// name rather than the generic floating-point text.
KX_DECLARE_EXCEPTION(EInvalidArgument, Exception);

[[noreturn]] inline void raiseZeroDivide() { throw EZeroDivide(failureMessage(FailureKind::ZeroDivide)); }
[[noreturn]] inline void raiseOverflow() { throw EOverflow(failureMessage(FailureKind::Overflow)); }
[[noreturn]] inline void raiseInvalidOp() { throw EInvalidOp(failureMessage(FailureKind::Math)); }

// Raises the error of the fault flags that are set.  A division by zero or
// an overflow comes first: the infinity it made is what turns later steps
// into invalid operations (inf - inf), and a trapping processor would have
// stopped at it.
inline void raiseFloatFlags(int flags) {
  if (flags & FE_DIVBYZERO) raiseZeroDivide();
  if (flags & FE_OVERFLOW) raiseOverflow();
  if (flags & FE_INVALID) raiseInvalidOp();
}

// The fault flags (invalid, division by zero, overflow) now set.  On
// x86-64 both flag sets are read directly: SSE for double arithmetic and
// x87 for long double.  Reading is cheap; clearing (feclearexcept) reloads
// the whole floating-point environment and costs far more than a Sqrt.
inline int fpFaultFlags() {
#if defined(__x86_64__)
  unsigned mxcsr;
  unsigned short sw;
  __asm__ volatile("stmxcsr %0" : "=m"(mxcsr)::"memory");
  __asm__ volatile("fnstsw %0" : "=am"(sw)::"memory");
  static_assert(FE_INVALID == 0x01 && FE_DIVBYZERO == 0x04 && FE_OVERFLOW == 0x08);
  return int((mxcsr | sw) & 0x0D);
#else
  return std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
#endif
}

// Runs f with the fault flags clear and raises what it set.  The flags are
// cleared only when some are set already (rare: a fault seen earlier), so
// the usual call only reads them twice.  The result passes through a
// volatile so that the computation cannot move past the flag test.
template <class F>
auto fpChecked(F&& f) -> decltype(f()) {
  if (fpFaultFlags()) [[unlikely]]
    std::feclearexcept(FE_ALL_EXCEPT);
  volatile auto r = f();
  raiseFloatFlags(fpFaultFlags());
  return r;
}

}  // namespace kx::rt
