// Whole-file reads with a ceiling for files of unknown length.
#include "vm/read_whole_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kx {

bool readToEnd(int fd, std::string& out, size_t limit) {
  struct stat st;
  bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  std::string data;
  if (regular && st.st_size > 0) data.reserve(size_t(st.st_size));
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (!regular && data.size() + size_t(n) > limit) return errno = EFBIG, false;
    if (n == 0) break;
    data.append(buffer, size_t(n));
  }
  out = std::move(data);
  return true;
}

}  // namespace kx
