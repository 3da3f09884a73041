// Desktop registration of .kxx and .kxs files (see registration.h).  The
// files written are those of packaging/, built in (runners/CMakeLists.txt).
#include "runners/registration.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "runners/desktop_files.h"
#include "vm/replace_file.h"

namespace kx::registration {
namespace {

// The packaged desktop entry starts kxvm from the PATH; the registered one
// names this runner (filled in by desktopEntry).  (A loop of its own:
// string_view::find is no constant expression in sanitizer builds of GCC 12.)
constexpr bool contains(std::string_view text, std::string_view part) {
  for (size_t at = 0; at + part.size() <= text.size(); ++at)
    if (text.substr(at, part.size()) == part) return true;
  return false;
}
static_assert(contains(kDesktopEntry, "\nExec=kxvm %f\n"));

// The packaged entry with the runner's quoted path in its Exec line.
std::string desktopEntry(const std::string& runnerPath) {
  std::string entry = kDesktopEntry;
  const size_t program = entry.find("\nExec=") + 6;
  entry.replace(program, entry.find(' ', program) - program, execArgument(runnerPath));
  return entry;
}

bool writeNew(const std::string& path, std::string_view content) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  ReplacingFile file(path);
  if (!file.open()) return false;
  file.stream().write(content.data(), std::streamsize(content.size()));
  return file.commit(0644);
}

// Runs a cache tool found on PATH, quietly, and waits for it.
void runTool(const char* tool, const std::string& dir) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return;
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  std::string toolName = tool;
  char* argv[] = {toolName.data(), const_cast<char*>(dir.c_str()), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, tool, &actions, nullptr, argv, environ) == 0) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawn_file_actions_destroy(&actions);
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

Paths pathsFor(const std::string& home) {
  return {home + "/mime/packages/kestrix-kxvm.xml", home + "/applications/kestrix-kxvm.desktop",
          home + "/icons/hicolor/scalable/apps/kestrix-kxvm.svg"};
}

std::string dataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home && home[0]) return std::string(home) + "/.local/share";
  return {};
}

std::string execArgument(std::string_view arg) {
  constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  bool quote = arg.empty() || arg.find_first_of(reserved) != std::string_view::npos;
  std::string quoted;
  if (quote) quoted.push_back('"');
  for (char c : arg) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted.push_back('\\');
    quoted.push_back(c);
  }
  if (quote) quoted.push_back('"');
  // The Exec value is itself an escaped string, and % starts a field code.
  std::string value;
  for (char c : quoted) {
    switch (c) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      case '%': value += "%%"; break;
      default: value.push_back(c);
    }
  }
  return value;
}

void registerFileTypes(const std::string& home, const std::string& runnerPath) {
  if (home.empty() || runnerPath.empty()) return;
  Paths paths = pathsFor(home);
  if (!exists(paths.mimePackage) && writeNew(paths.mimePackage, kMimePackage))
    runTool("update-mime-database", home + "/mime");
  if (!exists(paths.desktopEntry)) {
    ::unlink(paths.icon.c_str());
    writeNew(paths.icon, kIcon);
    if (writeNew(paths.desktopEntry, desktopEntry(runnerPath)))
      runTool("update-desktop-database", home + "/applications");
  }
}

std::string ownPath() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

}  // namespace kx::registration
