// What kxvm and kxapp share: running a loaded machine, reporting errors on
// standard error and turning the outcome into an exit status.
//
// Exit status: 0 when the program ran to its end, the low 8 bits of n after
// halt(n), 1 after a run-time error or when output the program wrote could
// not all be written (standard output, a file the library was still
// holding lines for), 2 when the program could not be opened,
// compiled, loaded or linked.  The result is the machine's own verdict: 0,
// or minus the code offset of a failing instruction; kxvm hands it to the
// IDE through the file named by KXVM_STATUS_FILE.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace kx {
class TKXVM;
class EKXVMError;
}

namespace kx::runner {

inline constexpr int kStatusRunError = 1;
inline constexpr int kStatusLoadError = 2;

struct Outcome {
  int status = 0;
  int32_t result = 0;
};

// Writes message to standard error, "prefix: " in front when prefix is set.
void report(std::string_view prefix, std::string_view message);

// The outcome of an exception that stopped opening, compiling, loading or
// linking (status 2), after reporting it.
Outcome loadFailure(const std::exception& e, std::string_view prefix);

// A line to report after a run-time error, or "" for none.
using RunErrorNote = std::function<std::string(const EKXVMError&)>;

// Runs vm from code offset 0 and reports a failure, followed by note's line.
Outcome run(TKXVM& vm, std::string_view prefix, const RunErrorNote& note = {});

// The value of KXVM_STATUS_FILE, removed from the environment.
std::string takeStatusFilePath();
void writeStatusFile(const std::string& path, int32_t result);

// What ParamStr and ParamCount see: program as ParamStr(0), then the count
// arguments of args as ParamStr(1), ParamStr(2), ...
void storeScriptParams(std::string program, int count, char** args);

}  // namespace kx::runner
