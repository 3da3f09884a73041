// Classification of failures into run-time errors and the message table.
#include "vm/run_errors.h"

#include <new>

namespace kx {
namespace {

// Indexed by FailureKind.
constexpr const char* kMessages[] = {
    "",                                // MachineError
    "Stack overflow",                  // StackOverflow
    "Memory access violation",         // AccessViolation
    "Out of memory",                   // OutOfMemory
    "Dividing by zero",                // DivByZero
    "Floating-point number overflow",  // IntOverflow
    "Out of array range",              // Range
    "Dividing by zero",                // ZeroDivide
    "Floating-point number overflow",  // Overflow
    "General math error",              // Math
    "Conversion error",                // Convert
    "I/O Error",                       // InOut
    "",                                // Other
    "Critical exception",              // Critical
};
// Ties the table to the enum: a kind added without a message fails to compile.
static_assert(sizeof kMessages / sizeof kMessages[0] == size_t(FailureKind::Critical) + 1);

// The tests run in enum order, so that order decides the kind of an exception that matches more
// than one of them.
FailureKind kindOf(const Exception& e) {
  if (dynamic_cast<const EKXVMError*>(&e)) return FailureKind::MachineError;
  if (dynamic_cast<const EStackOverflow*>(&e)) return FailureKind::StackOverflow;
  if (dynamic_cast<const EAccessViolation*>(&e)) return FailureKind::AccessViolation;
  if (dynamic_cast<const EOutOfMemory*>(&e)) return FailureKind::OutOfMemory;
  if (dynamic_cast<const EDivByZero*>(&e)) return FailureKind::DivByZero;
  if (dynamic_cast<const EIntOverflow*>(&e)) return FailureKind::IntOverflow;
  if (dynamic_cast<const ERangeError*>(&e)) return FailureKind::Range;
  if (dynamic_cast<const EZeroDivide*>(&e)) return FailureKind::ZeroDivide;
  if (dynamic_cast<const EOverflow*>(&e)) return FailureKind::Overflow;
  if (dynamic_cast<const EMathError*>(&e)) return FailureKind::Math;
  if (dynamic_cast<const EConvertError*>(&e)) return FailureKind::Convert;
  if (dynamic_cast<const EInOutError*>(&e)) return FailureKind::InOut;
  return FailureKind::Other;
}

// MachineError and Other have empty table entries, so their kindMessage is the failure's own
// message. Every other kind takes its fixed text: an ERangeError becomes "Out of array range"
// whatever it says itself.
Failure make(FailureKind kind, std::string className, std::string message) {
  Failure f{kind, std::move(className), std::move(message), {}};
  f.kindMessage = (kind == FailureKind::Other || kind == FailureKind::MachineError) ? f.message
                                                                                    : failureMessage(kind);
  return f;
}

}  // namespace

// kind is used as an index without a check, so it must be a FailureKind value.
const char* failureMessage(FailureKind kind) noexcept { return kMessages[size_t(kind)]; }

Failure classifyFailure(std::exception_ptr failure) {
  try {
    // Rethrowing lets the catch clauses sort the failure by type. Exception is tried first so that
    // library classes go through kindOf.
    std::rethrow_exception(failure);
  } catch (const Exception& e) {
    return make(kindOf(e), e.className(), e.message());
  } catch (const std::bad_alloc& e) {
    // A failed host allocation is reported like EOutOfMemory, with the table's message.
    return make(FailureKind::OutOfMemory, "EOutOfMemory", failureMessage(FailureKind::OutOfMemory));
  } catch (const std::exception& e) {
    // Other C++ exceptions keep what() as both message and kindMessage.
    return make(FailureKind::Other, "Exception", e.what());
  } catch (...) {
    // Anything thrown that is not an exception object.
    return make(FailureKind::Critical, "Critical exception", "");
  }
}

std::string runtimeErrorText(const std::string& message, int32_t address) {
  // The message "Dividing by zero" at address 120 gives: Runtime error: "Dividing by zero" at 120.
  return "Runtime error: \"" + message + "\" at " + std::to_string(address);
}

void throwInvalidInstruction() { throw EInvalidInstruction("Invalid instruction"); }
void throwStackUnderflow() { throw EStackUnderflow("Stack underflow"); }
// Uses the same text as the table entry for this kind, as throwRangeError below does.
void throwStackOverflow() { throw EStackOverflow("Stack overflow"); }
void throwRangeError() { throw ERangeError("Out of array range"); }

}  // namespace kx
