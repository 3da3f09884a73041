// The exception tree of the toolchain and the native failure kinds.
//
// Every failure is an exception that carries the name of its class, because
// scripts read that name back with ErrName inside a handler.  The classes
// mirror the kinds the interpreter classifies (stack overflow, access
// violation, out of memory, integer and floating-point faults, conversion
// and I/O errors) plus the toolchain's own EKX* classes.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace kx {

// Root of everything the toolchain throws: a class name and a message.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }
  virtual const char* className() const noexcept { return "Exception"; }

 private:
  std::string message_;
};

#define KX_DECLARE_EXCEPTION(Name, Base)                                   \
  class Name : public Base {                                               \
   public:                                                                 \
    using Base::Base;                                                      \
    const char* className() const noexcept override { return #Name; }      \
  }

KX_DECLARE_EXCEPTION(EKXError, Exception);

// Load, link and run-time errors of the machine.  Address is the code offset
// of the failing instruction, 0 when there is none.
class EKXVMError : public EKXError {
 public:
  explicit EKXVMError(std::string message, int32_t address = 0)
      : EKXError(std::move(message)), Address(address) {}
  const char* className() const noexcept override { return "EKXVMError"; }
  int32_t Address;
  // For a run-time error made from a library failure, that failure's own
  // message when it says more than its kind's ("'12x' is not a valid
  // integer value" behind "Conversion error"); empty otherwise.
  std::string Cause;
};

// Errors raised by the script itself (RAISE, RERAISE).
KX_DECLARE_EXCEPTION(EKXVMUserError, EKXVMError);
KX_DECLARE_EXCEPTION(EKXCompilerError, EKXError);
KX_DECLARE_EXCEPTION(EKXCompilerHardError, EKXError);
KX_DECLARE_EXCEPTION(EKXMathError, EKXError);

// Native failure kinds, classified by the interpreter in this order.
KX_DECLARE_EXCEPTION(EStackOverflow, Exception);
KX_DECLARE_EXCEPTION(EAccessViolation, Exception);
KX_DECLARE_EXCEPTION(EOutOfMemory, Exception);
KX_DECLARE_EXCEPTION(EIntError, Exception);
KX_DECLARE_EXCEPTION(EDivByZero, EIntError);
KX_DECLARE_EXCEPTION(EIntOverflow, EIntError);
KX_DECLARE_EXCEPTION(ERangeError, EIntError);
KX_DECLARE_EXCEPTION(EMathError, Exception);
KX_DECLARE_EXCEPTION(EZeroDivide, EMathError);
KX_DECLARE_EXCEPTION(EOverflow, EMathError);
KX_DECLARE_EXCEPTION(EInvalidOp, EMathError);
KX_DECLARE_EXCEPTION(EUnderflow, EMathError);
KX_DECLARE_EXCEPTION(EConvertError, Exception);
KX_DECLARE_EXCEPTION(EInOutError, Exception);

// Helpers that raise the fixed messages of the memory kinds.
[[noreturn]] void throwAccessViolation();
[[noreturn]] void throwOutOfMemory();

// The message of a caught failure: what() of an exception object,
// "Unknown error" for anything else.
std::string exceptionMessage(std::exception_ptr error);

}  // namespace kx
