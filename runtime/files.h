// Files, directories and processes: the file-name functions, file and
// directory queries and changes, starting programs and documents, the
// script's parameters and the user's known folders.
//
// Paths use "/"; the functions named after the backslash keep their names
// and use the platform's delimiter.  There are no drive letters: the drive
// functions report the file system of "/" as drive 3 (the only bit of
// GetLogicalDrives) and drive 0 as the file system of the current directory.
// Programs start through posix_spawn with an argument vector (never a
// shell); every child is reaped, waited for or not.  Dates are TDateTime
// values in local time (days since 1899-12-30, the fraction the time of day).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vm/errors.h"

namespace kx::runtime {

KX_DECLARE_EXCEPTION(EMaskException, Exception);

// Splits a command line into an argument vector: blanks and tabs separate
// arguments, double quotes group (and are dropped), "" inside quotes and \"
// anywhere give a literal quote, 2n backslashes before a quote give n.
std::vector<std::string> splitCommandLine(std::string_view line);

// File-mask match, ignoring case: * any run, ? one character, [set] with
// ranges, [!set] the complement.  Raises EMaskException for a bad mask.
bool matchesMask(std::string_view name, std::string_view mask);

// Local time <-> TDateTime, for the file dates.  (The date library has its
// own conversions; this pair keeps the file functions independent of it.)
double unixTimeToDateTime(int64_t seconds, int32_t nanoseconds);
bool dateTimeToUnixTime(double date, int64_t& seconds, int32_t& nanoseconds);

}  // namespace kx::runtime
