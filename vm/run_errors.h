// Run-time errors: how any failure during a run is classified, the fixed
// messages of the kinds, and the machine's own checks that have no native
// counterpart (invalid instructions, stack underflow).
//
// A failure that escapes a run becomes an EKXVMError whose message is
// "Runtime error: "<kind message>" at <offset>".  A failure caught by a
// script handler is recorded with its class name and its own message.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "vm/errors.h"

namespace kx {

// Checks of the interpreter against malformed images.
KX_DECLARE_EXCEPTION(EInvalidInstruction, Exception);  // not an opcode, EXCEPT, ENDTRY without TRY
KX_DECLARE_EXCEPTION(EStackUnderflow, Exception);      // a pop past the run's stacks

// The kinds of the classification, in the order they are tried.
enum class FailureKind : uint8_t {
  MachineError,   // EKXVMError / EKXVMUserError: passes unchanged
  StackOverflow,
  AccessViolation,
  OutOfMemory,
  DivByZero,
  IntOverflow,
  Range,
  ZeroDivide,
  Overflow,
  Math,
  Convert,
  InOut,
  Other,          // any other exception object: its own message
  Critical,       // something thrown that is not an exception object
};

// The message of a kind's run-time error ("" for MachineError and Other,
// whose messages come from the failure itself).
const char* failureMessage(FailureKind kind) noexcept;

struct Failure {
  FailureKind kind;
  std::string className;  // what ErrName reports inside a handler
  std::string message;    // the failure's own message ("" when not an exception)
  std::string kindMessage;  // the message of the run-time error it becomes
};

// Classifies a failure.  Forced unwinding of a thread is never classified:
// the caller must let it pass (see isForcedUnwind).
Failure classifyFailure(std::exception_ptr failure);

// "Runtime error: "%s" at %d".
std::string runtimeErrorText(const std::string& message, int32_t address);

[[noreturn]] void throwInvalidInstruction();
[[noreturn]] void throwStackUnderflow();
[[noreturn]] void throwStackOverflow();
[[noreturn]] void throwRangeError();

}  // namespace kx
