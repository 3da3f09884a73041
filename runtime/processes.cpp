// Starting programs and documents, the script's parameters, sleeping and
// the user's known folders.
//
// Programs start through posix_spawn with an argument vector, never through
// a shell, and inherit only the standard input, output and error.  A child
// that is not waited for is reaped by a small detached thread, so no child
// is ever left as a zombie.  Documents open through xdg-open.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/adapter.h"
#include "runtime/exports.h"
#include "runtime/files.h"
#include "vm/params.h"
#include "vm/run_control.h"
#include "vm/system_name.h"

namespace kx::runtime {

std::vector<std::string> splitCommandLine(std::string_view line) {
  std::vector<std::string> args;
  size_t i = 0, n = line.size();
  for (;;) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n) {
      char c = line[i];
      if (c == '\\') {
        size_t run = 0;
        while (i < n && line[i] == '\\') ++run, ++i;
        if (i < n && line[i] == '"') {
          arg.append(run / 2, '\\');
          if (run % 2) {
            arg.push_back('"');
            ++i;
          }
        } else {
          arg.append(run, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg.push_back('"');
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      if (!quoted && (c == ' ' || c == '\t')) break;
      arg.push_back(c);
      ++i;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

namespace {

void waitFor(pid_t pid) {
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

void reapLater(pid_t pid) { std::thread([pid] { waitFor(pid); }).detach(); }

// Starts argv[0] (looked up in PATH when it has no "/") in dir ("" for the
// current directory); 0 or the errno of the failure.
int spawn(const std::vector<std::string>& args, const std::string& dir, bool wait) {
  if (args.empty() || !isSystemName(args[0]) || dir.find('\0') != std::string::npos) return ENOENT;
  for (const auto& a : args)
    if (a.find('\0') != std::string::npos) return EINVAL;  // the program would see it cut
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with no blocked signals and SIGPIPE at its default,
  // whatever the runner did with them.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return rc;
  if (wait) waitFor(pid);
  else reapLater(pid);
  return 0;
}

bool isExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view list = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t at = 0;
  while (at <= list.size()) {
    size_t end = list.find(':', at);
    if (end == std::string_view::npos) end = list.size();
    std::string dir(list.substr(at, end - at));
    if (dir.empty()) dir = ".";
    if (isExecutableFile(dir + "/" + name)) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

bool RunProgram(Str commandLine, bool wait) { return spawn(splitCommandLine(commandLine.view()), "", wait) == 0; }

// Shell execution: a program (an executable file, or a name found in PATH)
// runs with parameters split like a command line; anything else (a
// document, a folder, a URL) opens with xdg-open.  Results follow the
// shell's convention: above 32 on success, 2 file not found, 3 path not
// found, 5 access denied, 31 no program for the operation.
int32_t ShellExecute(Str operation, Str file, Str parameters, Str directory, int32_t /*show*/) {
  std::string verb(operation.view());
  for (char& c : verb) c = char(std::tolower(uint8_t(c)));
  if (!verb.empty() && verb != "open" && verb != "explore" && verb != "edit") return 31;
  std::string target(file.view());
  std::string dir(directory.view());
  if (!isSystemName(target)) return 2;
  if (dir.find('\0') != std::string::npos) return 3;
  if (!dir.empty()) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 3;
  }
  bool url = target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0;
  std::string local = target;
  if (!url && !dir.empty() && target[0] != '/') local = dir + "/" + target;
  bool program = false;
  if (!url && verb != "explore" && verb != "edit") {
    program = target.find('/') == std::string::npos ? (isExecutableFile(local) || onPath(target)) : isExecutableFile(local);
  }
  int rc;
  if (program) {
    std::vector<std::string> args{target.find('/') == std::string::npos && !isExecutableFile(local) ? target : local};
    for (auto& a : splitCommandLine(parameters.view())) args.push_back(std::move(a));
    rc = spawn(args, dir, false);
  } else {
    if (!url && ::access(local.c_str(), F_OK) != 0) return errno == ENOENT ? 2 : errno == EACCES ? 5 : 3;
    rc = spawn({"xdg-open", local}, dir, false);
    if (rc == ENOENT) return 31;
  }
  if (rc == 0) return 42;
  return rc == EACCES ? 5 : rc == ENOENT ? 2 : 3;
}

void Sleep(int32_t milliseconds) {
  interruptibleSleep(uint32_t(milliseconds));
}

int32_t ParamCount() { return scriptParamCount(); }
String ParamStr(int32_t index) { return String(scriptParam(index)); }

// ---- Known folders ---------------------------------------------------------

namespace {

std::string home() {
  const char* h = std::getenv("HOME");
  return h && *h ? h : "/";
}

std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v == '/' ? std::string(v) : fallback;
}

// A user directory from user-dirs.dirs (XDG_DESKTOP_DIR="$HOME/Desktop"),
// else $HOME/fallback.
std::string userDir(const std::string& key, const char* fallback) {
  std::ifstream in(envOr("XDG_CONFIG_HOME", home() + "/.config") + "/user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + "=\"", 0) != 0) continue;
    size_t start = key.size() + 2, end = line.rfind('"');
    if (end == std::string::npos || end < start) break;
    std::string value = line.substr(start, end - start);
    if (value.rfind("$HOME", 0) == 0) value = home() + value.substr(5);
    if (!value.empty() && value[0] == '/') return value;
    break;
  }
  return home() + "/" + fallback;
}

std::string folderPath(int32_t folder) {
  const std::string config = envOr("XDG_CONFIG_HOME", home() + "/.config");
  const std::string data = envOr("XDG_DATA_HOME", home() + "/.local/share");
  switch (folder & 0xFF) {
    case 0x00:  // desktop
    case 0x10:  // desktop directory
      return userDir("XDG_DESKTOP_DIR", "Desktop");
    case 0x02: return data + "/applications";      // programs
    case 0x05: return userDir("XDG_DOCUMENTS_DIR", "Documents");
    case 0x07: return config + "/autostart";       // start-up
    case 0x0D: return userDir("XDG_MUSIC_DIR", "Music");
    case 0x0E: return userDir("XDG_VIDEOS_DIR", "Videos");
    case 0x14: return data + "/fonts";
    case 0x15: return userDir("XDG_TEMPLATES_DIR", "Templates");
    case 0x1A: return config;                      // roaming application data
    case 0x1C: return data;                        // local application data
    case 0x20: return envOr("XDG_CACHE_HOME", home() + "/.cache");  // internet cache
    case 0x23: return "/etc/xdg";                  // common application data
    case 0x27: return userDir("XDG_PICTURES_DIR", "Pictures");
    case 0x28: return home();                      // profile
    default: return {};
  }
}

}  // namespace

// The folder numbers of the user's known folders, mapped to the XDG
// directories; bit 0x8000 creates the folder when it is missing.
String GetFolderPath(int32_t folder) {
  std::string path = folderPath(folder);
  if (path.empty()) return String();
  if (folder & 0x8000) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
  }
  return String(path);
}

void registerProcessExports() {
  KX_EXPORT(ShellExecute);
  KX_EXPORT(RunProgram);
  KX_EXPORT(Sleep);
  KX_EXPORT(ParamCount);
  KX_EXPORT(ParamStr);
  KX_EXPORT(GetFolderPath);
}

}  // namespace kx::runtime
