// Desktop registration of .kxx and .kxs files (see registration.h).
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

#include "vm/replace_file.h"

extern char** environ;

namespace kx::registration {
namespace {

constexpr const char* kMimePackage = R"(<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="application/x-kestrix-executable">
    <comment>Kestrix executable file</comment>
    <icon name="kestrix-kxvm"/>
    <magic priority="50">
      <match type="string" value="[KXVM Code]" offset="0"/>
    </magic>
    <glob pattern="*.kxx"/>
  </mime-type>
  <mime-type type="text/x-kestrix-source">
    <comment>Kestrix script source</comment>
    <sub-class-of type="text/plain"/>
    <glob pattern="*.kxs"/>
  </mime-type>
</mime-info>
)";

constexpr const char* kIcon = R"(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <rect x="4" y="4" width="56" height="56" rx="10" fill="#2b4c7e"/>
  <path d="M20 16v32M20 32l16-16M20 32l16 16" stroke="#ffffff" stroke-width="6"
        stroke-linecap="round" stroke-linejoin="round" fill="none"/>
  <path d="M40 40l12-8-12-8z" fill="#f2b134"/>
</svg>
)";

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
    std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Kestrix Virtual Machine\n"
        "Comment=Kestrix executable file\n"
        "Exec=" + execArgument(runnerPath) + " %f\n"
        "Icon=kestrix-kxvm\n"
        "Terminal=false\n"
        "NoDisplay=true\n"
        "MimeType=application/x-kestrix-executable;text/x-kestrix-source;\n";
    if (writeNew(paths.desktopEntry, entry)) runTool("update-desktop-database", home + "/applications");
  }
}

std::string ownPath() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

}  // namespace kx::registration
