// I/O error messages and the record of lost output.
#include "runtime/io_errors.h"

#include <cerrno>
#include <mutex>

#include "vm/errors.h"

namespace kx::runtime {

std::string inOutErrorMessage(int code) {
  switch (code) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 100: return "Read beyond end of file";
    case 101: return "Disk full";
    case 106: return "Invalid numeric input";
    default: return "I/O error " + std::to_string(code);
  }
}

// Maps a system error number onto the script's I/O codes. Any errno not listed passes through
// unchanged, so inOutErrorMessage shows the raw number, as in "I/O error 12". For example, ENOSPC
// becomes 101, which reads "Disk full".
int inOutCodeOfErrno(int err) {
  switch (err) {
    case ENOENT: return 2;
    case ENOTDIR: case ENAMETOOLONG: case EINVAL: case ELOOP: return 3;
    case EMFILE: case ENFILE: return 4;
    case EACCES: case EPERM: case EISDIR: case EROFS: case ETXTBSY: return 5;
    case ENOSPC: case EDQUOT: return 101;
    default: return err;
  }
}

void throwInOutError(int err) { throw EInOutError(inOutErrorMessage(inOutCodeOfErrno(err))); }

namespace {

struct Lost {
  std::string target, reason;
};

std::mutex g_mutex;
// Entries are appended under g_mutex. Indices into this vector serve as marks, so only
// raiseLostOutputSince (which truncates) and takeLostOutput (which clears) may remove entries.
std::vector<Lost> g_lost;

}  // namespace

void noteLostOutput(std::string_view target, std::string_view reason) {
  std::lock_guard lock(g_mutex);
  g_lost.push_back({std::string(target), std::string(reason)});
}

size_t lostOutputMark() {
  std::lock_guard lock(g_mutex);
  return g_lost.size();
}

void raiseLostOutputSince(size_t mark) {
  std::string reason;
  {
    std::lock_guard lock(g_mutex);
    // A mark at or past the current size means nothing was noted since, or the list was already
    // emptied, so the call returns without raising.
    if (mark >= g_lost.size()) return;
    reason = g_lost[mark].reason;
    // Every entry from the mark on is dropped, not only the first. Only the first one's reason is
    // carried by the error.
    g_lost.resize(mark);
  }
  // The throw comes after the lock's scope has closed, so the mutex is released before unwinding
  // starts.
  throw EInOutError(reason);
}

std::vector<std::string> takeLostOutput() {
  std::lock_guard lock(g_mutex);
  std::vector<std::string> messages;
  for (const Lost& l : g_lost) messages.push_back("Could not write " + l.target + ": " + l.reason);
  g_lost.clear();
  return messages;
}

}  // namespace kx::runtime
