// Script code run by events, and the errors that leave it.
//
// Every event handler of the window classes runs through runHandler: an
// error that leaves the script goes to the handler set by
// CApplication.SetOnException, or else to the default error box (standard
// error without a display), and never into Qt's event dispatch.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>

namespace kx::gui {

// Runs f, which calls script code for an event, and reports what it throws.
void runHandler(const std::function<void()>& f);

// Whether script code of an event is running (a view freed then waits for
// Qt to come back to its loop before its control goes).
bool handlerRunning() noexcept;

// Reports an error that left an event's script code.
void reportEventError(std::exception_ptr error);

// CApplication.OnException: the script's handler of those errors, 0 = none.
int32_t exceptionHandler() noexcept;
void setExceptionHandler(int32_t proc) noexcept;

// Set while the script's error handler runs (read by the data grid).
bool inExceptionHandler() noexcept;

}  // namespace kx::gui
