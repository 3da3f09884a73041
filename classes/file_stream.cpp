// The file stream: opening modes and sharing through advisory locks.
//
// Sharing is modelled with open-file-description locks on four bytes far
// beyond any real data: "someone reads", "someone writes", "someone denies
// reading", "someone denies writing".  Every opener holds a shared lock on
// the bytes that describe it; before that it checks that no other opener
// holds a byte that conflicts with what it wants.  The locks are advisory:
// they bind every opener that goes through this class, in any process, and
// they vanish with the descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "classes/cstream.h"
#include "vm/system_name.h"

namespace kx::classes {
namespace {

constexpr off_t kLockBase = off_t(1) << 62;
enum LockByte : off_t { kReading = 0, kWriting = 1, kDenyingRead = 2, kDenyingWrite = 3 };

bool heldByOthers(int fd, LockByte b) {
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kLockBase + b;
  fl.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;  // no lock support: nothing to honour
  return fl.l_type != F_UNLCK;
}

void hold(int fd, LockByte b) {
  struct flock fl{};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kLockBase + b;
  fl.l_len = 1;
  (void)fcntl(fd, F_OFD_SETLK, &fl);
}

std::string systemReason(int err) { return std::strerror(err); }

}  // namespace

CFileStream::CFileStream(std::string fileName, int32_t mode) : fileName_(std::move(fileName)) {
  const bool create = (mode & 0xFFFF) == file_mode::kCreate;
  int access = create ? 2 : (mode & 3);
  int share = create ? file_mode::kShareCompat : (mode & 0xF0);
  if (!create && (access == 3 || share > file_mode::kShareDenyNone)) {
    throw EFOpenError("Cannot open file \"" + fileName_ + "\". " + systemReason(EINVAL));
  }
  int flags = O_CLOEXEC | (access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR);
  if (create) flags |= O_CREAT;  // truncated only once the locks allow it
  fd_ = isSystemName(fileName_) ? ::open(fileName_.c_str(), flags, 0666) : (errno = ENOENT, -1);
  if (fd_ < 0) {
    int err = errno;
    if (create) throw EFCreateError("Cannot create file \"" + fileName_ + "\". " + systemReason(err));
    throw EFOpenError("Cannot open file \"" + fileName_ + "\". " + systemReason(err));
  }
  struct stat st{};
  if (fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    if (create) throw EFCreateError("Cannot create file \"" + fileName_ + "\". " + systemReason(EISDIR));
    throw EFOpenError("Cannot open file \"" + fileName_ + "\". " + systemReason(EISDIR));
  }

  const bool reads = access != 1, writes = access != 0;
  // Shared locks need a readable descriptor.
  int lockFd = fd_;
  if (!reads) {
    lockFd_ = ::open(("/proc/self/fd/" + std::to_string(fd_)).c_str(), O_RDONLY | O_CLOEXEC);
    if (lockFd_ >= 0) lockFd = lockFd_;
  }
  const bool denyRead = share == file_mode::kShareExclusive || share == file_mode::kShareDenyRead;
  const bool denyWrite = share == file_mode::kShareExclusive || share == file_mode::kShareDenyWrite;
  bool refused = (reads && heldByOthers(lockFd, kDenyingRead)) || (writes && heldByOthers(lockFd, kDenyingWrite)) ||
                 (denyRead && heldByOthers(lockFd, kReading)) || (denyWrite && heldByOthers(lockFd, kWriting));
  if (refused) {
    ::close(fd_);
    if (lockFd_ >= 0) ::close(lockFd_);
    fd_ = lockFd_ = -1;
    const std::string reason = "The file is in use by another opener";
    if (create) throw EFCreateError("Cannot create file \"" + fileName_ + "\". " + reason);
    throw EFOpenError("Cannot open file \"" + fileName_ + "\". " + reason);
  }
  if (reads) hold(lockFd, kReading);
  if (writes) hold(lockFd, kWriting);
  if (denyRead) hold(lockFd, kDenyingRead);
  if (denyWrite) hold(lockFd, kDenyingWrite);
  if (create && ::ftruncate(fd_, 0) != 0) {
    int err = errno;
    ::close(fd_);
    if (lockFd_ >= 0) ::close(lockFd_);
    fd_ = lockFd_ = -1;
    throw EFCreateError("Cannot create file \"" + fileName_ + "\". " + systemReason(err));
  }
}

CFileStream::~CFileStream() {
  if (fd_ >= 0) ::close(fd_);
  if (lockFd_ >= 0) ::close(lockFd_);
}

size_t CFileStream::read(void* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::read(fd_, static_cast<uint8_t*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  return done;
}

size_t CFileStream::write(const void* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd_, static_cast<const uint8_t*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  return done;
}

int64_t CFileStream::seek(int64_t offset, SeekOrigin origin) {
  int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(fd_, off_t(offset), whence);
  if (r < 0) {  // before the start: stay at the start
    r = ::lseek(fd_, 0, SEEK_SET);
  }
  return int64_t(r);
}

int64_t CFileStream::size() {
  struct stat st{};
  if (fstat(fd_, &st) != 0) return 0;
  return int64_t(st.st_size);
}

void CFileStream::setSize(int64_t size) {
  // A negative size would otherwise empty the file.
  if (size < 0 || ::ftruncate(fd_, off_t(size)) != 0) throw EWriteError("Stream write error");
  if (position() > size) seek(size, SeekOrigin::Begin);
}

}  // namespace kx::classes
