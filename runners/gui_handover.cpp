// Handing a program that needs windows from kxvm to kxvm-gui.
#include "runners/gui_handover.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "vm/errors.h"
#include "vm/link.h"
#include "vm/machine.h"
#include "vm/strings.h"

namespace kx::runner {
namespace {

// Each variable holds, as decimal text, the descriptor number of a memory file that survives the
// exec.
constexpr const char* kImageVariable = "KXVM_HANDOVER_IMAGE";
constexpr const char* kSourceVariable = "KXVM_HANDOVER_SOURCE";

// A memory file holding bytes, left open across exec; its number.
int memoryFileWith(const std::string& bytes, const char* name) {
  // Flags are 0, so close-on-exec is not set and the descriptor stays open across execv. Short
  // writes advance through the bytes and EINTR retries. A write of zero bytes counts as failure,
  // like an error, and the file is closed.
  int fd = ::memfd_create(name, 0);
  if (fd < 0) throw EKXVMError(std::string("Cannot hand the program over: ") + std::strerror(errno));
  std::string_view rest = bytes;
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      throw EKXVMError(std::string("Cannot hand the program over: ") + std::strerror(errno));
    }
    rest.remove_prefix(size_t(n));
  }
  return fd;
}

// The whole content of the memory file named by variable, which is then
// closed and removed from the environment.
std::optional<std::string> takeMemoryFile(const char* variable) {
  // The variable is removed before its value is checked, so a bad value is not seen a second time.
  // It must be all decimal digits and lie between 3 and 1<<20 (1048576). pread uses explicit
  // offsets starting at 0, so the writer's file position, left at the end, does not matter.
  const char* value = std::getenv(variable);
  if (!value) return std::nullopt;
  char* end = nullptr;
  long fd = std::strtol(value, &end, 10);
  ::unsetenv(variable);
  if (end == value || *end || fd < 3 || fd > 1 << 20) throw EKXVMError(std::string("Bad ") + variable);
  std::string bytes;
  char buffer[65536];
  for (off_t at = 0;;) {
    ssize_t n = ::pread(int(fd), buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EKXVMError(std::string("Cannot read the program handed over: ") + std::strerror(errno));
    if (n == 0) break;
    bytes.append(buffer, size_t(n));
    at += n;
  }
  ::close(int(fd));
  return bytes;
}

}  // namespace

// Each external whose name contains no line break is tried with bindExternalName; the first one
// that throws means a graphical runner is needed. Names containing a line break are skipped.
bool needsGraphicalRunner(const TKXVM& vm) {
  const TKXVMExternalSymbol* ext = vm.externals();
  for (int32_t i = 0; i < vm.ExternalCount; ++i) {
    std::string_view name = str::view(ext[i].Name);
    if (name.find('\n') != name.npos) continue;
    try {
      bindExternalName(name);
    } catch (const EKXVMError&) {
      return true;
    }
  }
  return false;
}

// When /proc/self/exe cannot be read, the bare name is returned unchanged.
std::string besideSelf(const std::string& name) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return name;
  return (self.parent_path() / name).string();
}

// The runner is checked for execute permission before any memory file is made. Both C++ and C
// output buffers are flushed, since exec discards anything unwritten. execv returns only on
// failure, with errno saying why.
void handOverToGraphicalRunner(char** argv, const std::string& statusFile, const std::optional<std::string>& image,
                               const std::optional<std::string>& source) {
  std::string runner = besideSelf("kxvm-gui");
  if (::access(runner.c_str(), X_OK) != 0)
    throw EKXVMError("This program uses windows, and the graphical runner \"" + runner + "\" is not installed");
  if (image) ::setenv(kImageVariable, std::to_string(memoryFileWith(*image, "kxvm-image")).c_str(), 1);
  if (source) ::setenv(kSourceVariable, std::to_string(memoryFileWith(*source, "kxvm-source")).c_str(), 1);
  if (!statusFile.empty()) ::setenv("KXVM_STATUS_FILE", statusFile.c_str(), 1);
  std::cout.flush();
  std::fflush(nullptr);
  ::execv(runner.c_str(), argv);
  throw EKXVMError("Cannot start \"" + runner + "\": " + std::strerror(errno));
}

// Both variables are read and removed even when there is no image; a source handed over without an
// image is discarded.
std::optional<HandedProgram> takeHandedProgram() {
  std::optional<std::string> image = takeMemoryFile(kImageVariable);
  std::optional<std::string> source = takeMemoryFile(kSourceVariable);
  if (!image) return std::nullopt;
  return HandedProgram{std::move(*image), std::move(source)};
}

}  // namespace kx::runner
