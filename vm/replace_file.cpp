// Temporary-file-and-rename writing of whole files.
#include "vm/replace_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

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

bool ReplacingFile::open() {
  struct stat st;
  if (::stat(target_.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || ::access(target_.c_str(), W_OK) != 0))
    return false;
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
  ok = ok && ::chmod(temp_.c_str(), mode & ~currentUmask()) == 0;
  ok = ok && std::rename(temp_.c_str(), target_.c_str()) == 0;
  if (!ok) ::unlink(temp_.c_str());
  temp_.clear();
  return ok;
}

}  // namespace kx
