// Running a piece of a test in a child process whose files cannot grow past
// a given size, to see what a write that fails part-way leaves behind.  The
// limit holds for root too, so this works where a full disk cannot be had.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace kx::test {

// The child's exit status: 0 when body returned true, 1 when it returned
// false, 2 when it threw, -1 when the child could not run.
inline int withFileSizeLimit(rlim_t bytes, const std::function<bool()>& body) {
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    struct rlimit limit = {bytes, bytes};
    int status = 2;
    if (::setrlimit(RLIMIT_FSIZE, &limit) == 0) {
      try {
        status = body() ? 0 : 1;
      } catch (...) {
        status = 2;
      }
    }
    ::_exit(status);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kx::test
