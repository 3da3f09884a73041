// I/O errors of the library: the messages of I/O codes, and output that
// could not be written where no script call was there to receive the error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kx::runtime {

// The message of an I/O error code: 2 "File not found", 3 "Invalid
// filename", 4 "Too many open files", 5 "File access denied", 100 "Read
// beyond end of file", 101 "Disk full", 106 "Invalid numeric input",
// anything else "I/O error %d".
std::string inOutErrorMessage(int code);
// The I/O code of a system error number (ENOENT 2, EACCES 5, ...).
int inOutCodeOfErrno(int err);
// EInOutError with the message of the system error number err.
[[noreturn]] void throwInOutError(int err);

// Output lost where no error can reach a script: a text file that still
// holds lines when it is freed at the end of the run.  The runner reports
// what is left when the program ends, as "Could not write <target>:
// <reason>".
void noteLostOutput(std::string_view target, std::string_view reason);
// A call that frees objects takes what their destruction noted as its own
// error: the mark before, then raiseLostOutputSince(mark) after, which
// raises EInOutError with the first reason noted since and forgets those.
size_t lostOutputMark();
void raiseLostOutputSince(size_t mark);
// The messages of everything still noted, oldest first; forgets them.
std::vector<std::string> takeLostOutput();

}  // namespace kx::runtime
