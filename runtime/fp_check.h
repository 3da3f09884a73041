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

// Runs f with the fault flags cleared and raises what it set.  The result
// passes through a volatile so that the computation cannot move past the
// flag test.
template <class F>
auto fpChecked(F&& f) -> decltype(f()) {
  std::feclearexcept(FE_ALL_EXCEPT);
  volatile auto r = f();
  raiseFloatFlags(std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW));
  return r;
}

}  // namespace kx::rt
