// File and directory queries and changes, file dates and the drive
// functions.  Failures come back as results (false, -1, 0, empty); only
// ForceDirectories with an empty name raises.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "runtime/adapter.h"
#include "runtime/datetimefuncs.h"
#include "runtime/exports.h"
#include "runtime/files.h"
#include "vm/replace_file.h"
#include "vm/system_name.h"

namespace kx::runtime {
namespace {

namespace fs = std::filesystem;

bool statOf(Str name, struct stat& st) { return !name.empty() && ::stat(name.c_str(), &st) == 0; }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { if (fd_ >= 0) ::close(fd_); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  int release() { int f = fd_; fd_ = -1; return f; }

 private:
  int fd_;
};

}  // namespace

// ---- Local time and TDateTime (the calendar arithmetic is the date library's)
double unixTimeToDateTime(int64_t seconds, int32_t nanoseconds) {
  time_t t = time_t(seconds);
  struct tm lt {};
  if (!localtime_r(&t, &lt)) return 0;
  double day = double(rt::date::daysFromCivil(lt.tm_year + 1900LL, lt.tm_mon + 1, lt.tm_mday));
  double frac = ((lt.tm_hour * 60.0 + lt.tm_min) * 60.0 + lt.tm_sec + nanoseconds / 1e9) / 86400.0;
  return day >= 0 ? day + frac : day - frac;  // before 1899-12-30 the fraction still counts forward
}

bool dateTimeToUnixTime(double date, int64_t& seconds, int32_t& nanoseconds) {
  if (!std::isfinite(date) || date < -693593.0 || date > 2958466.0) return false;  // years 1..9999
  double whole = std::trunc(date);
  double frac = std::fabs(date - whole);
  int32_t y, m, d;
  rt::date::civilFromDays(int64_t(whole), y, m, d);
  double secs = std::round(frac * 86400.0 * 1000.0) / 1000.0;
  int64_t s = int64_t(secs);
  struct tm lt {};
  lt.tm_year = int(y - 1900);
  lt.tm_mon = m - 1;
  lt.tm_mday = d;
  lt.tm_hour = int(s / 3600);
  lt.tm_min = int(s / 60 % 60);
  lt.tm_sec = int(s % 60);
  lt.tm_isdst = -1;
  errno = 0;
  time_t t = mktime(&lt);
  if (t == time_t(-1) && errno != 0) return false;
  seconds = t;
  nanoseconds = int32_t(std::lround((secs - double(s)) * 1e9));
  if (nanoseconds >= 1000000000) nanoseconds = 999999999;
  return true;
}

// ---- Files and directories -------------------------------------------------

bool FileExists(Str name) {
  struct stat st;
  return statOf(name, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(Str name) {
  struct stat st;
  return statOf(name, st) && S_ISDIR(st.st_mode);
}

bool ForceDirectories(Str dir) {
  if (dir.empty()) throw EInOutError("Unable to create directory");
  if (!isSystemName(dir.view())) return false;
  std::error_code ec;
  fs::create_directories(fs::path(std::string(dir.view())), ec);
  return fs::is_directory(fs::path(std::string(dir.view())), ec);
}

bool CreateDir(Str dir) { return !dir.empty() && ::mkdir(dir.c_str(), 0777) == 0; }
bool RemoveDir(Str dir) { return !dir.empty() && ::rmdir(dir.c_str()) == 0; }

String GetCurrentDir() {
  std::error_code ec;
  auto p = fs::current_path(ec);
  return ec ? String() : String(p.string());
}

bool SetCurrentDir(Str dir) { return !dir.empty() && ::chdir(dir.c_str()) == 0; }

// Files only: a directory is not deleted.
bool DeleteFile(Str name) {
  struct stat st;
  if (name.empty() || ::lstat(name.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::unlink(name.c_str()) == 0;
}

// Never replaces an existing target: renameat2 with RENAME_NOREPLACE, or,
// where the file system lacks it, a hard link (which fails on an existing
// name) followed by removing the old name.
bool RenameFile(Str oldName, Str newName) {
  if (oldName.empty() || newName.empty()) return false;
  if (::renameat2(AT_FDCWD, oldName.c_str(), AT_FDCWD, newName.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  struct stat st;
  if (::lstat(oldName.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    if (::link(oldName.c_str(), newName.c_str()) != 0) return false;
    if (::unlink(oldName.c_str()) != 0) {
      ::unlink(newName.c_str());
      return false;
    }
    return true;
  }
  // A directory cannot be linked; the check and the rename are not atomic here.
  if (::lstat(newName.c_str(), &st) == 0 || errno != ENOENT) return false;
  return ::rename(oldName.c_str(), newName.c_str()) == 0;
}

namespace {

// Copying over an existing file: the old content stays until the copy is
// complete, and the file keeps its permissions.
bool copyOver(int in, const char* target, const struct stat& source) {
  ReplacingFile out(target, ReplacingFile::Existing::Keep);
  if (!out.open()) return false;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    if (!out.stream().write(buffer, n)) return false;
  }
  if (!out.commit(source.st_mode & 07777)) return false;
  struct timespec times[2] = {source.st_atim, source.st_mtim};
  ::utimensat(AT_FDCWD, target, times, 0);
  return true;
}

}  // namespace

// Copies content, permission bits and the last-write time.  Copying a file
// onto itself fails instead of truncating it.
bool CopyFile(Str existing, Str newName, bool failIfExists) {
  if (existing.empty() || newName.empty()) return false;
  Fd in(::open(existing.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (!in.ok() || ::fstat(in.get(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  struct stat target;
  if (::stat(newName.c_str(), &target) == 0) {
    if (failIfExists) return false;
    if (target.st_dev == st.st_dev && target.st_ino == st.st_ino) return false;
    return copyOver(in.get(), newName.c_str(), st);
  }
  int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (failIfExists ? O_EXCL : 0);
  Fd out(::open(newName.c_str(), flags, st.st_mode & 07777));
  if (!out.ok()) return false;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out.get(), buffer + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return false;
      done += w;
    }
  }
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(out.get(), times);
  return ::close(out.release()) == 0;
}

// Attribute bits from the mode: read-only 1 (no write permission for the
// owner), hidden 2 (a name beginning with a point), directory 16, archive
// 32 (regular files), symbolic link 0x400.
enum : int32_t { faReadOnly = 1, faHidden = 2, faDirectory = 16, faArchive = 32, faSymLink = 0x400 };

int32_t FileGetAttr(Str name) {
  struct stat st, lst;
  if (!statOf(name, st)) return -1;
  int32_t attr = 0;
  if (!(st.st_mode & S_IWUSR)) attr |= faReadOnly;
  std::string base = fs::path(std::string(name.view())).filename().string();
  if (base.size() > 1 && base[0] == '.' && base != "..") attr |= faHidden;
  if (S_ISDIR(st.st_mode)) attr |= faDirectory;
  if (S_ISREG(st.st_mode)) attr |= faArchive;
  if (::lstat(name.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) attr |= faSymLink;
  return attr;
}

// Only the read-only bit can be set: it takes away every write permission,
// and clearing it gives back the write permissions the file-creation mask allows.
int32_t FileSetAttr(Str name, int32_t attr) {
  struct stat st;
  if (name.empty()) return ENOENT;
  if (::stat(name.c_str(), &st) != 0) return errno;
  mode_t mode = st.st_mode & 07777;
  if (attr & faReadOnly) mode &= ~mode_t(0222);
  else if (!(mode & S_IWUSR)) mode |= (0222 & ~currentUmask()) | S_IWUSR;
  if (mode == (st.st_mode & 07777)) return 0;
  return ::chmod(name.c_str(), mode) == 0 ? 0 : errno;
}

// The last-write time in local time, to the two seconds of the file-date form.
double FileGetDate(Str name) {
  struct stat st;
  if (!statOf(name, st)) return 0;
  int64_t secs = int64_t(st.st_mtim.tv_sec);
  secs -= ((secs % 2) + 2) % 2;
  return unixTimeToDateTime(secs, 0);
}

bool FileSetDate(Str name, double date) {
  if (name.empty()) return false;
  Fd fd(::open(name.c_str(), O_WRONLY | O_CLOEXEC));
  if (!fd.ok()) return false;
  int64_t secs;
  int32_t nanos;
  if (!dateTimeToUnixTime(date, secs, nanos)) return false;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = time_t(secs);
  times[1].tv_nsec = nanos;
  return ::futimens(fd.get(), times) == 0;
}

// name as given, then in each directory of the ";"-separated list.
String FileSearch(Str name, Str dirs) {
  std::string n(name.view());
  if (!isSystemName(n)) return String();
  auto exists = [](const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  };
  if (exists(n)) return String(n);
  std::string_view list = dirs.view();
  size_t at = 0;
  while (at <= list.size()) {
    size_t end = list.find(';', at);
    if (end == std::string_view::npos) end = list.size();
    std::string dir(list.substr(at, end - at));
    if (!dir.empty()) {
      if (dir.back() != '/') dir.push_back('/');
      if (isSystemName(dir) && exists(dir + n)) return String(dir + n);
    }
    at = end + 1;
  }
  return String();
}

namespace {

// Drive 0 is the current directory's file system, drive 3 the root's.
const char* driveRoot(int32_t drive) { return drive == 0 ? "." : drive == 3 ? "/" : nullptr; }

}  // namespace

double DiskFree(int32_t drive) {
  struct statvfs v;
  const char* root = driveRoot(drive);
  if (!root || ::statvfs(root, &v) != 0) return -1;
  return double(v.f_bavail) * double(v.f_frsize);
}

double DiskSize(int32_t drive) {
  struct statvfs v;
  const char* root = driveRoot(drive);
  if (!root || ::statvfs(root, &v) != 0) return -1;
  return double(v.f_blocks) * double(v.f_frsize);
}

// Drive types by the file system: remote 4, CD-ROM 5, RAM disk 6, else
// fixed 3; 1 when the path does not exist.  An empty root is the current
// directory; "C:" and "C:\" name the root file system.
int32_t GetDriveType(Str root) {
  std::string r(root.view());
  if (r.find('\0') != std::string::npos) return 1;
  if (r.empty()) r = ".";
  else if (r.size() >= 2 && r[1] == ':' && (r.size() == 2 || r.size() == 3)) r = "/";
  struct statfs f;
  if (::statfs(r.c_str(), &f) != 0) return 1;
  switch (uint64_t(f.f_type)) {
    case 0x6969:      // NFS
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x517B:      // SMB
    case 0x65735546:  // FUSE
      return 4;
    case 0x9660:      // ISO 9660
    case 0x15013346:  // UDF
      return 5;
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
      return 6;
    default:
      return 3;
  }
}

int32_t GetLogicalDrives() { return 1 << 2; }

void registerFileOpExports() {
  KX_EXPORT(FileExists);
  KX_EXPORT(DirectoryExists);
  KX_EXPORT(ForceDirectories);
  KX_EXPORT(CreateDir);
  KX_EXPORT_AS("RemoveDir ", RemoveDir);
  KX_EXPORT(GetCurrentDir);
  KX_EXPORT(SetCurrentDir);
  KX_EXPORT(DeleteFile);
  KX_EXPORT(RenameFile);
  KX_EXPORT(CopyFile);
  KX_EXPORT(FileGetAttr);
  KX_EXPORT(FileSetAttr);
  KX_EXPORT(FileGetDate);
  KX_EXPORT(FileSetDate);
  KX_EXPORT(FileSearch);
  KX_EXPORT(DiskFree);
  KX_EXPORT(DiskSize);
  KX_EXPORT(GetDriveType);
  KX_EXPORT(GetLogicalDrives);
}

}  // namespace kx::runtime
