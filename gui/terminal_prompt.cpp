// Questions on the terminal for the dialogs without a display.
#include "gui/terminal_prompt.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

namespace kx::gui {

// write may take fewer bytes than asked, so the loop goes on with the rest. EINTR is retried, and
// a result of zero counts as failure, so the loop cannot spin forever.
bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(size_t(n));
  }
  return true;
}

namespace {

// CR LF becomes one LF and a lone CR becomes LF, so "a\r\nb\rc" is written as "a\nb\nc".
std::string withLineFeeds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

bool terminalAvailable() {
  // O_NOCTTY keeps the open from making /dev/tty the controlling terminal; the probe closes it at
  // once.
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::optional<std::string> askOnTerminal(std::string_view prompt) {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // Both C++ and C standard output are flushed, so earlier output appears before the prompt on the
  // same terminal.
  std::cout.flush();
  std::fflush(stdout);
  std::optional<std::string> line;
  if (writeAll(fd, withLineFeeds(prompt))) {
    std::string text;
    char c;
    for (;;) {
      // Reading one byte at a time leaves anything after the line break unread.
      ssize_t n = ::read(fd, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (c == '\n') {
        line = std::move(text);
        break;
      }
      text.push_back(c);
    }
    // A last line without LF at end of input is still an answer; an empty text at end of input
    // gives nullopt.
    if (!line && !text.empty()) line = std::move(text);
    // The CR of a CR LF line end is dropped.
    if (line && !line->empty() && line->back() == '\r') line->pop_back();
  }
  ::close(fd);
  return line;
}

std::optional<std::string> askWithDefault(std::string_view prompt, std::string_view current) {
  std::optional<std::string> line = askOnTerminal(prompt);
  // Only an empty line takes current; nullopt passes through unchanged.
  if (line && line->empty()) return std::string(current);
  return line;
}

void printMessage(std::string_view caption, std::string_view text) {
  std::cout.flush();
  std::fflush(stdout);
  std::string line = withLineFeeds(caption) + ": " + withLineFeeds(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace kx::gui
