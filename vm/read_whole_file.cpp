// Whole-file reads with a ceiling for files of unknown length.
#include "vm/read_whole_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "vm/host_budget.h"

namespace kx {

bool readToEnd(int fd, std::string& out, size_t limit) {
  struct stat st;
  bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  std::string data;
  HostCharge charge;  // what is read is host memory until the caller takes it
  if (regular && st.st_size > 0) {
    charge.set(size_t(st.st_size));
    data.reserve(size_t(st.st_size));
  }
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (!regular && data.size() + size_t(n) > limit) return errno = EFBIG, false;
    if (n == 0) break;
    if (data.size() + size_t(n) > charge.bytes()) charge.set(std::max(data.size() + size_t(n), 2 * charge.bytes()));
    data.append(buffer, size_t(n));
  }
  out = std::move(data);
  return true;
}

}  // namespace kx
