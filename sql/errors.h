// The failures of the database classes.
#pragma once

#include <string>

#include "vm/errors.h"

class QSqlError;

namespace kx::sql {

// A failure of the database or its engine: the engine's own message.
KX_DECLARE_EXCEPTION(EDatabaseError, Exception);

// Raises EDatabaseError with the engine's message of error, or with
// fallback when the engine gave none.
[[noreturn]] void throwDatabaseError(const QSqlError& error, const std::string& fallback);

// Raises unless called on the main thread (the database classes are used
// from there only).
void requireMainThread();

}  // namespace kx::sql
