// The console exports: output, input, positions, colours and the cursor.
//
// One console per process.  It is "open" from OpenConsole (or the first
// Write, WriteLn, Read or ReadKey) until CloseConsole or the end of the
// outermost run; a second OpenConsole while it is open returns 0.  Output
// goes straight to the descriptor (after anything the C library buffered
// for standard output), so it interleaves correctly with the runner's own
// messages.  Text that Write or WriteLn cannot write is their error
// (EInOutError, "Disk full" and the like), never a silent loss.
#include "runtime/console.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "runtime/exports.h"
#include "runtime/format_args.h"
#include "runtime/io_errors.h"
#include "runtime/line_break.h"
#include "vm/app_title.h"
#include "vm/run_hooks.h"

namespace kx::runtime::console {
namespace {

constexpr int32_t kDefaultAttribute = 0x07;  // light grey on black
constexpr size_t kMaxTerminalLine = 1024;    // Read on a terminal returns at most this many characters
constexpr int kEscapeWaitMs = 30;            // how long the rest of a key's sequence may take

std::recursive_mutex g_mutex;
int g_in = STDIN_FILENO;
int g_out = STDOUT_FILENO;
bool g_open = false;
int32_t g_attribute = kDefaultAttribute;
// Input read but not handed out yet: what a block read from a pipe or a
// file brought, the rest of a multi-byte character read by ReadKey, the
// byte after a CR or the one StdInEof looked at.
class PendingInput {
 public:
  bool empty() const { return at_ == bytes_.size(); }
  char front() const { return bytes_[at_]; }
  char take() { return bytes_[at_++]; }
  void append(const char* p, size_t n) {
    if (empty()) clear();
    bytes_.append(p, n);
  }
  void clear() {
    bytes_.clear();
    at_ = 0;
  }

 private:
  std::string bytes_;
  size_t at_ = 0;
};
PendingInput g_pending;

bool outIsTerminal() { return isatty(g_out) == 1; }

// 0, or the system error number of a write that failed.
int writeOut(std::string_view text) {
  if (g_out == STDOUT_FILENO) std::fflush(stdout);
  while (!text.empty()) {
    ssize_t w = ::write(g_out, text.data(), text.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return w < 0 ? errno : ENOSPC;
    text.remove_prefix(size_t(w));
  }
  return 0;
}

void releaseLocked() {
  term::restore();
  g_open = false;
  g_attribute = kDefaultAttribute;
}

std::string titleText(std::string_view title) {
  std::string t(title.empty() ? applicationTitle() : std::string(title));
  std::string clean;
  for (char c : t)
    if (uint8_t(c) >= 0x20 && c != 0x7F) clean += c;  // no control bytes may end the sequence early
  return clean;
}

int32_t openLocked(std::string_view title) {
  if (g_open) return 0;
  g_open = true;
  std::string text = titleText(title);
  if (outIsTerminal() && !text.empty()) {
    term::noteChange(term::TitlePushed, g_out);
    writeOut("\x1b[22;0t\x1b]0;" + text + "\x07");  // save the old title, set ours
  }
  return 1;
}

void ensureOpen() {
  if (!g_open) openLocked({});
}

// Reads one byte; false at the end of input or on an error.
bool readByte(int fd, char& c) {
  for (;;) {
    ssize_t r = ::read(fd, &c, 1);
    if (r == 1) return true;
    if (r < 0 && errno == EINTR) continue;
    return false;
  }
}

bool byteWithin(int fd, int ms, char& c) {
  struct pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return false;
  return readByte(fd, c);
}

// Swallows the rest of an escape sequence whose ESC has been read.
// Returns false when the ESC stood alone (the Escape key).
bool swallowEscapeSequence(int fd) {
  char c;
  if (!byteWithin(fd, kEscapeWaitMs, c)) return false;
  if (c == '[') {  // CSI: parameters, then a final byte 0x40..0x7E
    while (byteWithin(fd, kEscapeWaitMs, c))
      if (uint8_t(c) >= 0x40 && uint8_t(c) <= 0x7E) break;
  } else if (c == 'O') {  // SS3: one more byte (F1..F4, keypad)
    byteWithin(fd, kEscapeWaitMs, c);
  }  // ESC followed by a character: Alt+key, no character of its own
  return true;
}

size_t utf8Length(uint8_t lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

char readKeyTerminal(int fd) {
  term::enterRaw(fd);
  char c = 0;
  for (;;) {
    if (!readByte(fd, c)) {
      c = 0;
      break;
    }
    if (c == '\x1b' && swallowEscapeSequence(fd)) continue;
    size_t n = utf8Length(uint8_t(c));
    for (size_t i = 1; i < n; ++i) {  // the whole character; its other bytes come with the next calls
      char more;
      if (!byteWithin(fd, kEscapeWaitMs, more)) break;
      g_pending.append(&more, 1);
    }
    break;
  }
  tcflush(fd, TCIFLUSH);  // keys typed meanwhile are dropped, as each key read discards pending input
  term::leaveRaw();
  return c;
}

// Reads more input into g_pending: a block from a pipe or a file, one byte
// from a terminal, whose typing belongs to the call that waits for it.
// Without waiting, only input that is there already counts.  False at the
// end of input.
bool fillPending(bool wait) {
  char block[64 * 1024];
  const size_t want = isatty(g_in) == 1 ? 1 : sizeof block;
  if (!wait) {
    struct pollfd p{g_in, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
  }
  for (;;) {
    ssize_t r = ::read(g_in, block, want);
    if (r > 0) {
      g_pending.append(block, size_t(r));
      return true;
    }
    if (r < 0 && errno == EINTR) continue;
    return false;
  }
}

// The next input byte; false at the end of input.
bool nextInputByte(char& c) {
  if (g_pending.empty() && !fillPending(true)) return false;
  c = g_pending.take();
  return true;
}

// Looks at the next input byte and leaves it pending.
bool peekInputByte(char& c, bool wait) {
  if (g_pending.empty() && !fillPending(wait)) return false;
  c = g_pending.front();
  return true;
}

// The terminal's cursor position (1-based), asked with a device status
// report.  False when the terminal does not answer.
bool cursorPosition(int32_t& col, int32_t& row) {
  if (!outIsTerminal() || isatty(g_in) != 1) return false;
  bool wasRaw = !term::enterRaw(g_in) ? false : true;
  if (!wasRaw) return false;
  writeOut("\x1b[6n");
  std::string reply;
  char c;
  while (byteWithin(g_in, 500, c)) {
    reply += c;
    if (c == 'R' || reply.size() > 32) break;
  }
  term::leaveRaw();
  size_t esc = reply.rfind("\x1b[");
  if (esc == std::string::npos || reply.back() != 'R') return false;
  return std::sscanf(reply.c_str() + esc, "\x1b[%d;%dR", &row, &col) == 2;
}

bool windowSize(int32_t& cols, int32_t& rows) {
  struct winsize ws{};
  if (!outIsTerminal() || ioctl(g_out, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return false;
  cols = ws.ws_col;
  rows = ws.ws_row;
  return true;
}

int32_t applyAttribute() {
  term::noteChange(term::Colours, g_out);
  writeOut("\x1b[" + sgrForAttribute(g_attribute) + "m");
  return 1;
}

}  // namespace

std::string sgrForAttribute(int32_t attribute) {
  // The palette's bits are blue 1, green 2, red 4, bright 8; ANSI counts
  // red 1, green 2, blue 4.
  auto ansi = [](int32_t c) { return ((c & 1) << 2) | (c & 2) | ((c & 4) >> 2); };
  int32_t fg = attribute & 15, bg = (attribute >> 4) & 15;
  int32_t fgCode = (fg & 8 ? 90 : 30) + ansi(fg);
  int32_t bgCode = (bg & 8 ? 100 : 40) + ansi(bg);
  return "0;" + std::to_string(fgCode) + ";" + std::to_string(bgCode);
}

void useDescriptors(int in, int out) {
  std::lock_guard lock(g_mutex);
  releaseLocked();
  g_pending.clear();  // it came from the other descriptor
  g_in = in < 0 ? STDIN_FILENO : in;
  g_out = out < 0 ? STDOUT_FILENO : out;
}

void release() {
  std::lock_guard lock(g_mutex);
  releaseLocked();
}

// ---- The exports -------------------------------------------------------------

namespace exports {

int32_t OpenConsole(std::string_view title) {
  std::lock_guard lock(g_mutex);
  return openLocked(title);
}

// A full-screen console is a window-system setting; a terminal has none to
// switch, so this opens the console as OpenConsole does and leaves every
// user setting as it was.
int32_t OpenConsoleFullScreen(std::string_view title) { return OpenConsole(title); }

int32_t CloseConsole() {
  std::lock_guard lock(g_mutex);
  if (!g_open) return 0;
  releaseLocked();
  return 1;
}

void Write(std::string_view text, OpenArray<Variant> args) {
  std::string formatted = args.size() > 0 ? formatVariants(text, args) : std::string(text);
  std::string_view out = formatted;
  out = out.substr(0, out.find('\0'));  // a NUL ends the text
  std::lock_guard lock(g_mutex);
  ensureOpen();
  if (int err = writeOut(out)) throwInOutError(err);
}

void WriteLn(std::string_view text, OpenArray<Variant> args) {
  std::string line(text);
  line += kLineBreak;  // part of the format text, so a "%" at the very end still fails as it should
  Write(line, args);
}

// Off a terminal (a pipe, a file) a line comes whole, so that a filter
// sees its input as it was written; a terminal's line is cut at
// kMaxTerminalLine, and the rest stays for the next Read.
std::string Read() {
  std::lock_guard lock(g_mutex);
  ensureOpen();
  if (g_out == STDOUT_FILENO) std::fflush(stdout);
  const bool terminal = isatty(g_in) == 1;
  std::string line;
  char c;
  while ((!terminal || line.size() < kMaxTerminalLine) && nextInputByte(c)) {
    if (c == '\n') break;
    if (c == '\r') {  // CR LF or a lone CR; a terminal's CR is not kept waiting for more
      if (char next; peekInputByte(next, !terminal) && next == '\n') g_pending.take();
      break;
    }
    line += c;
  }
  return line;
}

// True when no input is left.  It may wait for input; what it reads stays
// for Read and ReadKey.
bool StdInEof() {
  std::lock_guard lock(g_mutex);
  if (g_out == STDOUT_FILENO) std::fflush(stdout);
  char c;
  return !peekInputByte(c, true);
}

char ReadKey() {
  std::lock_guard lock(g_mutex);
  ensureOpen();
  char c;
  if (!g_pending.empty()) return g_pending.take();
  if (g_out == STDOUT_FILENO) std::fflush(stdout);
  if (isatty(g_in) == 1) return readKeyTerminal(g_in);
  return nextInputByte(c) ? c : '\0';
}

int32_t WhereX() {
  std::lock_guard lock(g_mutex);
  int32_t col = 0, row = 0;
  return cursorPosition(col, row) ? col : 0;
}

int32_t WhereY() {
  std::lock_guard lock(g_mutex);
  int32_t col = 0, row = 0;
  return cursorPosition(col, row) ? row : 0;
}

int32_t GotoXY(int32_t x, int32_t y) {
  std::lock_guard lock(g_mutex);
  int32_t cols, rows;
  if (!windowSize(cols, rows) || x < 1 || y < 1 || x > cols || y > rows) return 0;
  writeOut("\x1b[" + std::to_string(y) + ";" + std::to_string(x) + "H");
  return 1;
}

int32_t ClrScr() {
  std::lock_guard lock(g_mutex);
  if (!outIsTerminal()) return 0;
  if (g_attribute != kDefaultAttribute) applyAttribute();  // blanks take the current colours
  writeOut("\x1b[2J\x1b[3J\x1b[H");
  return 1;
}

int32_t ClrEOL() {
  std::lock_guard lock(g_mutex);
  if (!outIsTerminal()) return 0;
  writeOut("\x1b[K");
  return 1;
}

int32_t TextColor(int32_t color) {
  std::lock_guard lock(g_mutex);
  if (!outIsTerminal()) return 0;
  g_attribute = (g_attribute & 0xF0) | (color & 15);
  return applyAttribute();
}

int32_t TextBackground(int32_t color) {
  std::lock_guard lock(g_mutex);
  if (!outIsTerminal()) return 0;
  g_attribute = (g_attribute & 0x0F) | ((color * 16) & 255);
  return applyAttribute();
}

// The terminal's window is the visible screen itself: a rectangle that fits
// it is accepted as it stands, one that does not fails.
int32_t SetConsoleWindow(int32_t left, int32_t top, int32_t width, int32_t height) {
  std::lock_guard lock(g_mutex);
  int32_t cols, rows;
  if (!windowSize(cols, rows)) return 0;
  if (left < 0 || top < 0 || width < 1 || height < 1) return 0;
  return int64_t(left) + width <= cols && int64_t(top) + height <= rows ? 1 : 0;
}

int32_t MaxConsoleWidth() {
  std::lock_guard lock(g_mutex);
  int32_t cols, rows;
  return windowSize(cols, rows) ? cols : 0;
}

int32_t MaxConsoleHeight() {
  std::lock_guard lock(g_mutex);
  int32_t cols, rows;
  return windowSize(cols, rows) ? rows : 0;
}

// Terminals offer an underline and a block cursor: small sizes take the
// underline, larger ones the block.
int32_t SetConsoleCursorSize(int32_t size) {
  std::lock_guard lock(g_mutex);
  if (!outIsTerminal() || size < 1 || size > 100) return 0;
  term::noteChange(term::CursorShape, g_out);
  writeOut(size <= 50 ? "\x1b[4 q" : "\x1b[2 q");
  return 1;
}

int32_t ShowConsoleCursor() {
  std::lock_guard lock(g_mutex);
  if (!outIsTerminal()) return 0;
  writeOut("\x1b[?25h");
  term::clearChange(term::CursorHidden);
  return 1;
}

int32_t HideConsoleCursor() {
  std::lock_guard lock(g_mutex);
  if (!outIsTerminal()) return 0;
  term::noteChange(term::CursorHidden, g_out);
  writeOut("\x1b[?25l");
  return 1;
}

}  // namespace exports
}  // namespace kx::runtime::console

namespace kx::runtime {

#define KX_EXPORT_CONSOLE(fn) KX_EXPORT_AS(#fn, console::exports::fn)

void registerConsoleExports() {
  addOutermostRunEndHook(console::release);  // the console and the terminal go back at the end of every run
  KX_EXPORT_CONSOLE(OpenConsole);
  KX_EXPORT_CONSOLE(OpenConsoleFullScreen);
  KX_EXPORT_CONSOLE(CloseConsole);
  KX_EXPORT_CONSOLE(Write);
  KX_EXPORT_CONSOLE(WriteLn);
  KX_EXPORT_CONSOLE(Read);
  KX_EXPORT_CONSOLE(ReadKey);
  KX_EXPORT_CONSOLE(StdInEof);
  KX_EXPORT_CONSOLE(WhereX);
  KX_EXPORT_CONSOLE(WhereY);
  KX_EXPORT_CONSOLE(GotoXY);
  KX_EXPORT_CONSOLE(ClrScr);
  KX_EXPORT_CONSOLE(ClrEOL);
  KX_EXPORT_CONSOLE(TextColor);
  KX_EXPORT_CONSOLE(TextBackground);
  KX_EXPORT_CONSOLE(SetConsoleWindow);
  KX_EXPORT_CONSOLE(MaxConsoleWidth);
  KX_EXPORT_CONSOLE(MaxConsoleHeight);
  KX_EXPORT_CONSOLE(SetConsoleCursorSize);
  KX_EXPORT_CONSOLE(ShowConsoleCursor);
  KX_EXPORT_CONSOLE(HideConsoleCursor);
}

}  // namespace kx::runtime
