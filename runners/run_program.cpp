// Running a loaded program and mapping its outcome to an exit status.
#include "runners/run_program.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <vector>

#include "runtime/io_errors.h"
#include "vm/errors.h"
#include "vm/machine.h"
#include "vm/params.h"

namespace kx::runner {
namespace {
int32_t negated(int32_t address) { return int32_t(0u - uint32_t(address)); }
}  // namespace

void report(std::string_view prefix, std::string_view message) {
  std::cout.flush();
  std::fflush(stdout);
  std::string line;
  if (!prefix.empty()) line.append(prefix).append(": ");
  line.append(message).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

Outcome loadFailure(const std::exception& e, std::string_view prefix) {
  report(prefix, e.what());
  auto* vmError = dynamic_cast<const EKXVMError*>(&e);
  return {kStatusLoadError, vmError ? negated(vmError->Address) : 0};
}

namespace {
// Reports output that never arrived: standard output that could not be
// flushed, and lines the library could not write out when it freed a file
// at the end of the run.  True when nothing was lost.
bool outputComplete(std::string_view prefix) {
  std::vector<std::string> lost = runtime::takeLostOutput();
  std::cout.flush();
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    lost.push_back(std::string("Could not write standard output: ") + (errno ? std::strerror(errno) : "I/O error"));
  for (const std::string& message : lost) report(prefix, message);
  return lost.empty();
}
}  // namespace

Outcome run(TKXVM& vm, std::string_view prefix, const RunErrorNote& note) {
  Outcome outcome;
  try {
    int64_t result = vm.Execute(0, nullptr, 0);
    outcome = {int(uint64_t(result) & 0xFF), 0};
  } catch (const EKXVMError& e) {
    report(prefix, e.what());
    if (std::string line = note ? note(e) : ""; !line.empty()) report(prefix, line);
    outcome = {kStatusRunError, negated(e.Address)};
  } catch (const std::exception& e) {
    report(prefix, e.what());
    outcome = {kStatusRunError, 0};
  }
  if (!outputComplete(prefix) && outcome.status == 0) outcome.status = kStatusRunError;
  return outcome;
}

std::string takeStatusFilePath() {
  const char* value = std::getenv("KXVM_STATUS_FILE");
  std::string path = value ? value : "";
  ::unsetenv("KXVM_STATUS_FILE");
  return path;
}

void writeStatusFile(const std::string& path, int32_t result) {
  if (path.empty()) return;
  std::ofstream out(path, std::ios::trunc);
  out << result;
}

void storeScriptParams(std::string program, int count, char** args) {
  std::vector<std::string> params{std::move(program)};
  for (int i = 0; i < count; ++i) params.emplace_back(args[i]);
  setScriptParams(std::move(params));
}

}  // namespace kx::runner
