// Temporary-file-and-rename writing of whole files.
#include "vm/replace_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "vm/system_name.h"

namespace kx {

mode_t currentUmask() {
  // /proc/self/status reports the mask without the set-and-restore race of
  // umask(2), which matters once other threads create files.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
  return 022;
}

ReplacingFile::~ReplacingFile() {
  if (!temp_.empty()) {
    out_.close();
    ::unlink(temp_.c_str());
  }
}

namespace {

// The file a symbolic link finally names, even when that file does not
// exist yet; the name itself when it is no link.  A loop gives "".
std::string linkTarget(std::string name) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
    std::vector<char> buffer(size_t(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = ::readlink(name.c_str(), buffer.data(), buffer.size());
    if (n < 0 || size_t(n) >= buffer.size()) return std::string();
    std::string next(buffer.data(), size_t(n));
    size_t slash = name.rfind('/');
    if (next[0] != '/' && slash != std::string::npos) next = name.substr(0, slash + 1) + next;
    name = std::move(next);
  }
  return std::string();
}

}  // namespace

bool ReplacingFile::open() {
  if (!isSystemName(target_)) return errno = ENOENT, false;
  if (keep_) {
    target_ = linkTarget(target_);
    if (target_.empty()) return errno = ELOOP, false;
  }
  existed_ = ::stat(target_.c_str(), &existing_) == 0;
  if (existed_) {
    if (S_ISDIR(existing_.st_mode)) return errno = EISDIR, false;
    if (::access(target_.c_str(), W_OK) != 0) return false;
  }
  size_t slash = target_.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  if (base.empty()) return false;
  std::string pattern = dir + "." + base + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  ::close(fd);
  temp_ = name.data();
  out_.open(temp_, std::ios::binary | std::ios::trunc);
  if (!out_) {
    ::unlink(temp_.c_str());
    temp_.clear();
    return false;
  }
  return true;
}

bool ReplacingFile::commit(mode_t mode) {
  if (temp_.empty()) return false;
  out_.flush();
  bool ok = bool(out_);
  out_.close();
  ok = ok && !out_.fail();
  if (keep_ && existed_) {
    // Best effort: only a privileged process may give a file to another owner.
    if (::chown(temp_.c_str(), existing_.st_uid, existing_.st_gid) != 0) errno = 0;
    ok = ok && ::chmod(temp_.c_str(), existing_.st_mode & 07777) == 0;
  } else {
    ok = ok && ::chmod(temp_.c_str(), mode & ~currentUmask()) == 0;
  }
  ok = ok && std::rename(temp_.c_str(), target_.c_str()) == 0;
  if (!ok) ::unlink(temp_.c_str());
  temp_.clear();
  return ok;
}

}  // namespace kx
