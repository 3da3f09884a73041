// The console: plain text on pipes, escape sequences and raw keys on a
// pseudo-terminal, and the terminal put back at run end and on SIGTERM.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "classes/classes.h"
#include "native_harness.h"
#include "runtime/console.h"
#include "vm/errors.h"
#include "vm/run_hooks.h"

using namespace kx;
namespace console = kx::runtime::console;
using kx::test::MachineVar;
using kx::test::NativeHarness;
using kx::test::StringVar;

namespace {

// The libraries register their exports and classes (once per process).
struct Library {
  Library() { classes::registerClasses(); }
};

// Everything readable on fd within a short wait.
std::string drain(int fd, int waitMs = 100) {
  std::string out;
  char buf[4096];
  struct pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, waitMs) > 0) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, size_t(n));
    waitMs = 20;
  }
  return out;
}

void writeAll(int fd, std::string_view s) { ASSERT_EQ(::write(fd, s.data(), s.size()), ssize_t(s.size())); }

// Calls of the console exports with the cells compiled code pushes.
struct Console {
  Library lib;
  NativeHarness h;
  void write(const char* name, std::string_view text, Addr args = 0, int32_t high = -1) {
    StringVar t(text);
    h.pushAddr(t.ref()).pushOpenArray(args, high);
    h.call(name);
  }
  std::string read() {
    StringVar slot("stale");
    h.pushAddr(slot.address());
    h.call("Read");
    return std::string(slot.view());
  }
  int32_t call(const char* name, const std::vector<int32_t>& args = {}) {
    for (int32_t a : args) h.push(a);
    return h.call(name).cell;
  }
  int32_t open(const char* name, std::string_view title) {
    StringVar t(title);
    h.pushAddr(t.ref());
    return h.call(name).cell;
  }
};

// The console on two pipes: what a pipe, a file or the IDE sees.
class ConsoleOnPipes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(in_), 0);
    ASSERT_EQ(pipe(out_), 0);
    console::useDescriptors(in_[0], out_[1]);
  }
  void TearDown() override {
    console::useDescriptors(-1, -1);
    for (int fd : {in_[0], in_[1], out_[0], out_[1]})
      if (fd >= 0) close(fd);
  }
  int in_[2] = {-1, -1}, out_[2] = {-1, -1};
  Console c;
};

TEST_F(ConsoleOnPipes, WriteFormatsOnlyWithArguments) {
  Library lib;
  MachineVar<std::array<Variant, 1>> seven(std::array<Variant, 1>{Variant::ofInt(vtInteger, 7)});
  c.write("Write", "50%");
  c.write("WriteLn", "%d", seven.address(), 0);
  c.write("WriteLn", "");
  c.write("Write", std::string_view("a\0b", 3));  // a NUL ends the text
  c.write("Write", "é ü");
  EXPECT_EQ(drain(out_[0]), "50%7\n\naé ü");

  MachineVar<Variant> flag(Variant::ofInt(vtBoolean, -1));
  EXPECT_THROW(c.write("WriteLn", "%d", flag.address(), 0), EConvertError);
  EXPECT_EQ(drain(out_[0], 10), "");  // nothing of a line that failed to format
}

TEST_F(ConsoleOnPipes, ReadTakesWholeLinesAndReadKeyBytes) {
  Library lib;
  std::string longLine(5000, 'x');  // more than a Read on a terminal takes; within one pipe buffer
  writeAll(in_[1], "abc\r\n\n" + longLine + "\nold\rmac\r\rlast\rké");
  close(in_[1]);
  in_[1] = -1;
  // Off a terminal a line comes whole, whatever its length, and ends at
  // CR LF, LF or a lone CR.
  for (const std::string& line : {std::string("abc"), std::string(), longLine, std::string("old"), std::string("mac"),
                                   std::string(), std::string("last")})
    EXPECT_EQ(c.read(), line);
  EXPECT_EQ(c.call("StdInEof"), 0);
  EXPECT_EQ(c.call("ReadKey"), 'k');
  EXPECT_EQ(c.call("ReadKey"), 0xC3);
  EXPECT_EQ(c.call("StdInEof"), 0);
  EXPECT_EQ(c.call("ReadKey"), 0xA9);
  EXPECT_EQ(c.call("StdInEof"), -1);
  EXPECT_EQ(c.call("ReadKey"), 0);  // end of input
  EXPECT_EQ(c.read(), "");
  EXPECT_EQ(c.call("StdInEof"), -1);
}

// A filter reads until StdInEof, so an empty line does not stop it and a
// last line without a line break is not lost.
TEST_F(ConsoleOnPipes, StdInEofTellsAnEmptyLineFromTheEnd) {
  Library lib;
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\n\nb\n", {"a", "", "b"}},
      {"a\r\n\r\n", {"a", ""}},
      {"\n", {""}},
      {"last", {"last"}},
      {"", {}},
  };
  for (const auto& k : cases) {
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    writeAll(in[1], k.input);
    close(in[1]);
    console::useDescriptors(in[0], out_[1]);
    std::vector<std::string> lines;
    while (c.call("StdInEof") == 0 && lines.size() < 10) lines.push_back(c.read());
    EXPECT_EQ(lines, k.lines) << k.input;
    console::useDescriptors(in_[0], out_[1]);
    close(in[0]);
  }
}

TEST_F(ConsoleOnPipes, TerminalFunctionsReturnZeroAndWriteNothing) {
  Library lib;
  // Vectors, not initializer lists: a list's array would not outlive this line.
  const std::pair<const char*, std::vector<int32_t>> calls[] = {
      {"GotoXY", {1, 1}},      {"ClrScr", {}},          {"ClrEOL", {}},           {"TextColor", {14}},
      {"TextBackground", {1}}, {"SetConsoleWindow", {0, 0, 10, 10}},             {"MaxConsoleWidth", {}},
      {"MaxConsoleHeight", {}}, {"SetConsoleCursorSize", {50}}, {"ShowConsoleCursor", {}},
      {"HideConsoleCursor", {}}, {"WhereX", {}},        {"WhereY", {}},
  };
  for (auto& [name, args] : calls) EXPECT_EQ(c.call(name, args), 0) << name;
  EXPECT_EQ(drain(out_[0], 10), "");
}

TEST_F(ConsoleOnPipes, OneConsoleUntilClosedOrTheRunEnds) {
  Library lib;
  EXPECT_EQ(c.open("OpenConsole", "first"), 1);
  EXPECT_EQ(c.open("OpenConsole", "second"), 0);
  EXPECT_EQ(c.open("OpenConsoleFullScreen", "third"), 0);
  EXPECT_EQ(c.call("CloseConsole"), 1);
  EXPECT_EQ(c.call("CloseConsole"), 0);
  c.write("Write", "x");  // opens implicitly
  EXPECT_EQ(c.open("OpenConsole", ""), 0);
  runOutermostRunEndHooks();
  EXPECT_EQ(c.open("OpenConsoleFullScreen", ""), 1);
  EXPECT_EQ(drain(out_[0]), "x");  // no title or escape sequence on a pipe
}

// Output that cannot be written is an error of the call that wrote it, not
// text lost in silence.
TEST(ConsoleOutput, AFailedWriteIsAnError) {
  Library lib;
  Console c;
  int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  console::useDescriptors(-1, full);
  for (const char* name : {"Write", "WriteLn"}) {
    std::string message = "(no error)";
    try {
      c.write(name, "lost");
    } catch (const EInOutError& e) {
      message = e.what();
    }
    EXPECT_EQ(message, "Disk full") << name;
  }
  console::useDescriptors(-1, -1);
  close(full);
}

// The console on a pseudo-terminal of 80 x 24 cells.
class ConsoleOnTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    struct winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 24;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    ASSERT_EQ(tcgetattr(slave_, &original_), 0);
    console::useDescriptors(slave_, slave_);
  }
  void TearDown() override {
    console::useDescriptors(-1, -1);
    close(master_);
    close(slave_);
  }
  struct termios mode() {
    struct termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  int master_ = -1, slave_ = -1;
  struct termios original_{};
  Console c;
};

TEST_F(ConsoleOnTerminal, ColoursPositionsAndClearing) {
  Library lib;
  struct Case {
    const char* name;
    std::initializer_list<int32_t> args;
    int32_t result;
    const char* output;
  } cases[] = {
      {"TextColor", {14}, 1, "\x1b[0;93;40m"},      // yellow on black
      {"TextBackground", {1}, 1, "\x1b[0;93;44m"},  // yellow on blue
      {"TextColor", {20}, 1, "\x1b[0;31;44m"},      // 20 and 15 is red
      {"TextBackground", {0x1F}, 1, "\x1b[0;31;107m"},
      {"GotoXY", {1, 1}, 1, "\x1b[1;1H"},
      {"GotoXY", {80, 24}, 1, "\x1b[24;80H"},
      {"GotoXY", {81, 1}, 0, ""},
      {"GotoXY", {0, 5}, 0, ""},
      {"ClrEOL", {}, 1, "\x1b[K"},
      {"ClrScr", {}, 1, "\x1b[0;31;107m\x1b[2J\x1b[3J\x1b[H"},
      {"MaxConsoleWidth", {}, 80, ""},
      {"MaxConsoleHeight", {}, 24, ""},
      {"SetConsoleWindow", {0, 0, 80, 24}, 1, ""},
      {"SetConsoleWindow", {1, 0, 80, 24}, 0, ""},
      {"HideConsoleCursor", {}, 1, "\x1b[?25l"},
      {"ShowConsoleCursor", {}, 1, "\x1b[?25h"},
      {"SetConsoleCursorSize", {25}, 1, "\x1b[4 q"},
      {"SetConsoleCursorSize", {100}, 1, "\x1b[2 q"},
      {"SetConsoleCursorSize", {101}, 0, ""},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(c.call(k.name, k.args), k.result) << k.name;
    EXPECT_EQ(drain(master_, 20), k.output) << k.name;
  }
}

TEST_F(ConsoleOnTerminal, TitleAndRestoreAtRunEnd) {
  Library lib;
  EXPECT_EQ(c.open("OpenConsole", "My\x1b]evil\x07 title"), 1);
  EXPECT_EQ(drain(master_), "\x1b[22;0t\x1b]0;My]evil title\x07");  // control bytes cannot end the title early
  c.call("TextColor", {2});
  c.call("HideConsoleCursor");
  c.call("SetConsoleCursorSize", {10});
  drain(master_);
  runOutermostRunEndHooks();
  EXPECT_EQ(drain(master_), "\x1b[0m\x1b[?25h\x1b[0 q\x1b[23;0t");
  runOutermostRunEndHooks();  // nothing left to undo
  EXPECT_EQ(drain(master_, 20), "");
}

TEST_F(ConsoleOnTerminal, ReadKeySkipsSpecialKeysAndReadsWholeCharacters) {
  Library lib;
  drain(master_);
  std::thread typist([&] {  // types once ReadKey has switched the terminal to raw mode
    for (int i = 0; i < 500 && (mode().c_lflag & ICANON); ++i) usleep(2000);
    writeAll(master_, "\x1b[A\x1b[1;5C\x1bOPq");  // up, ctrl+right, F1, then q
  });
  EXPECT_EQ(c.call("ReadKey"), 'q');
  typist.join();
  EXPECT_EQ(drain(master_, 20), "");  // no echo in raw mode
  writeAll(master_, "é");
  EXPECT_EQ(c.call("ReadKey"), 0xC3);
  EXPECT_EQ(c.call("ReadKey"), 0xA9);  // the rest of the character, without waiting for a key
  writeAll(master_, "\x1b");
  EXPECT_EQ(c.call("ReadKey"), 27);  // Escape on its own
  struct termios now = mode();
  EXPECT_EQ(now.c_lflag, original_.c_lflag);  // line mode again between keys
  EXPECT_EQ(now.c_iflag, original_.c_iflag);
}

TEST_F(ConsoleOnTerminal, ReadTakesAnEditedLine) {
  Library lib;
  writeAll(master_, "abd\x7f" "c\n");  // the terminal's line editing: a backspace
  EXPECT_EQ(c.read(), "abc");
  writeAll(master_, "xy\n");
  EXPECT_EQ(c.call("StdInEof"), 0);  // waits for the line and keeps all of it
  EXPECT_EQ(c.read(), "xy");
}

TEST_F(ConsoleOnTerminal, WhereAsksTheTerminal) {
  Library lib;
  std::atomic<bool> stop{false};
  std::thread terminal([&] {  // answers every cursor position report
    std::string seen;
    while (!stop) {
      std::string s = drain(master_, 20);
      seen += s;
      for (size_t at; (at = seen.find("\x1b[6n")) != std::string::npos;) {
        seen.erase(0, at + 4);
        writeAll(master_, "\x1b[7;12R");
      }
    }
  });
  EXPECT_EQ(c.call("WhereX"), 12);
  EXPECT_EQ(c.call("WhereY"), 7);
  stop = true;
  terminal.join();
  EXPECT_EQ(mode().c_lflag, original_.c_lflag);
}

// A script killed while it waits for a key leaves the terminal as it found
// it: line mode, echo, visible cursor, default colours.
TEST_F(ConsoleOnTerminal, SigtermRestoresTheTerminal) {
  Library lib;
  drain(master_, 10);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Console k;
    k.call("HideConsoleCursor");
    k.call("TextColor", {12});
    k.call("ReadKey");  // waits in raw mode until the signal comes
    _exit(3);
  }
  std::string out;
  bool raw = false;
  for (int i = 0; i < 200 && !raw; ++i) {
    out += drain(master_, 10);
    raw = (mode().c_lflag & ICANON) == 0;
  }
  ASSERT_TRUE(raw) << "the child never entered raw mode";
  ASSERT_EQ(kill(child, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  out += drain(master_);
  EXPECT_NE(out.find("\x1b[?25l"), std::string::npos);
  EXPECT_NE(out.find("\x1b[0m\x1b[?25h", out.find("\x1b[?25l")), std::string::npos) << out;
  struct termios now = mode();
  EXPECT_EQ(now.c_lflag, original_.c_lflag);
  EXPECT_EQ(now.c_iflag, original_.c_iflag);
}

}  // namespace
