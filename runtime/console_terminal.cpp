// The console's hold on a terminal: raw input mode and the restoring of
// everything a script changed, at run end, at exit and on SIGINT/SIGTERM.
//
// The state lives in plain globals so that the signal handler can read it
// without locks or allocation; it only ever writes fixed sequences and calls
// tcsetattr, both async-signal-safe.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <termios.h>
#include <unistd.h>

#include "runtime/console.h"

namespace kx::runtime::console::term {
namespace {

volatile sig_atomic_t g_changes = 0;     // Change bits still to undo
volatile sig_atomic_t g_changeFd = -1;   // where the undo sequences go
volatile sig_atomic_t g_rawFd = -1;      // terminal in raw mode, or -1
struct termios g_savedMode;              // its mode before

struct sigaction g_oldInt, g_oldTerm;
volatile sig_atomic_t g_intHooked = 0, g_termHooked = 0;

void writeAll(int fd, const char* s) {
  size_t n = std::strlen(s);
  while (n > 0) {
    ssize_t w = ::write(fd, s, n);
    if (w <= 0) return;
    s += w;
    n -= size_t(w);
  }
}

void onSignal(int sig) {
  restore();
  // Hand the signal to whoever had it before us (normally the default:
  // the process ends with the signal, as it would have without us).
  if (sig == SIGINT && g_intHooked) sigaction(SIGINT, &g_oldInt, nullptr);
  if (sig == SIGTERM && g_termHooked) sigaction(SIGTERM, &g_oldTerm, nullptr);
  raise(sig);
}

void atExit() { restore(); }

void hook(int sig, struct sigaction& old, volatile sig_atomic_t& hooked) {
  struct sigaction current;
  if (sigaction(sig, nullptr, &current) != 0) return;
  if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO)) return;  // someone else owns it
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  old = current;
  hooked = 1;
  sigaction(sig, &sa, nullptr);
}

}  // namespace

bool enterRaw(int fd) {
  if (g_rawFd >= 0) return true;
  struct termios mode;
  if (!isatty(fd) || tcgetattr(fd, &mode) != 0) return false;
  installHandlers();
  g_savedMode = mode;
  struct termios raw = mode;
  raw.c_lflag &= ~tcflag_t(ICANON | ECHO | IEXTEN);
  raw.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  g_rawFd = fd;  // before the change: a signal in between restores the saved mode
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    g_rawFd = -1;
    return false;
  }
  return true;
}

void leaveRaw() {
  int fd = g_rawFd;
  if (fd < 0) return;
  tcsetattr(fd, TCSANOW, &g_savedMode);
  g_rawFd = -1;
}

void noteChange(unsigned change, int outFd) {
  installHandlers();
  g_changeFd = outFd;
  g_changes = sig_atomic_t(unsigned(g_changes) | change);
}

void clearChange(unsigned change) { g_changes = sig_atomic_t(unsigned(g_changes) & ~change); }

void restore() {
  unsigned changes = unsigned(g_changes);
  int fd = g_changeFd;
  if (changes && fd >= 0) {
    if (changes & Colours) writeAll(fd, "\x1b[0m");
    if (changes & CursorHidden) writeAll(fd, "\x1b[?25h");
    if (changes & CursorShape) writeAll(fd, "\x1b[0 q");
    if (changes & TitlePushed) writeAll(fd, "\x1b[23;0t");
  }
  g_changes = 0;
  leaveRaw();
}

void installHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit(atExit);
    hook(SIGINT, g_oldInt, g_intHooked);
    hook(SIGTERM, g_oldTerm, g_termHooked);
  });
}

}  // namespace kx::runtime::console::term
