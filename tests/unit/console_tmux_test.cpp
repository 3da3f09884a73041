// The console on a real terminal: kxvm runs scripts in a detached tmux
// session of 80 x 25 cells, keys are typed with send-keys, and the screen,
// its colours, the cursor and the terminal's mode are read back from tmux.
//
// Each test has a private tmux server (its own socket in a temporary
// folder) running a plain sh, which has no line editor that could hide the
// mode kxvm leaves the terminal in.  Nothing waits a fixed time: every step
// polls the screen until the expected text appears or a timeout passes.
// Without tmux the tests skip themselves.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/temp_dir.h"

namespace {

using kx::test::TempDir;
using namespace std::chrono_literals;

constexpr auto kTimeout = 15s;

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs a shell command and returns its standard output; status receives
// the exit status.
std::string capture(const std::string& command, int* status = nullptr) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  int rc = pclose(p);
  if (status) *status = rc;
  return out;
}

bool haveTmux() {
  int status = 0;
  capture("command -v tmux >/dev/null 2>&1", &status);
  return status == 0;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One character cell of a captured line with its colours as SGR codes
// (39 and 49 are the defaults).
struct Cell {
  char ch;
  int fg = 39, bg = 49;
};

// Reads a screen captured with -e into lines of cells.  tmux writes only
// the changes of colour, so the state carries on from line to line.
std::vector<std::vector<Cell>> cellsOf(const std::string& screen) {
  std::vector<std::vector<Cell>> lines(1);
  int fg = 39, bg = 49;
  for (size_t i = 0; i < screen.size(); ++i) {
    if (screen[i] == '\n') {
      lines.emplace_back();
      continue;
    }
    if (screen[i] == '\x1b' && i + 1 < screen.size() && screen[i + 1] == '[') {
      size_t end = screen.find_first_of("ABCDEFGHJKSTfmhlnsu", i + 2);
      if (end == std::string::npos) break;
      if (screen[end] == 'm') {
        std::stringstream params(screen.substr(i + 2, end - i - 2));
        std::string p;
        bool any = false;
        while (std::getline(params, p, ';')) {
          any = true;
          int code = p.empty() ? 0 : std::atoi(p.c_str());
          if (code == 0) fg = 39, bg = 49;
          else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97) || code == 39) fg = code;
          else if ((code >= 40 && code <= 47) || (code >= 100 && code <= 107) || code == 49) bg = code;
        }
        if (!any) fg = 39, bg = 49;
      }
      i = end;
      continue;
    }
    lines.back().push_back({screen[i], fg, bg});
  }
  return lines;
}

class TmuxPane {
 public:
  explicit TmuxPane(const TempDir& dir) : dir_(dir) {
    tmux("new-session -d -x 80 -y 25 -c " + quote(dir.path()) + " " + quote("env PS1='$ ' sh"));
  }
  ~TmuxPane() { tmux("kill-server"); }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  std::string tmux(const std::string& args, int* status = nullptr) const {
    return capture("env -u TMUX tmux -S " + quote(dir_ / "tmux.sock") + " -f /dev/null " + args + " 2>&1", status);
  }

  // Types a command line and Enter.
  void type(const std::string& line) const {
    tmux("send-keys -l " + quote(line));
    tmux("send-keys Enter");
  }
  // Sends keys by tmux's names (Up, C-c) or literally (-l).
  void keys(const std::string& names) const { tmux("send-keys " + names); }
  void literal(const std::string& text) const { tmux("send-keys -l " + quote(text)); }

  std::string screen(bool colours = false) const { return tmux(std::string("capture-pane -p") + (colours ? " -e" : "")); }
  std::string format(const std::string& f) const {
    std::string s = tmux("display-message -p " + quote(f));
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }

  // Polls until the screen holds text; false (and the screen in the
  // failure message) after the timeout.
  ::testing::AssertionResult waitFor(const std::string& text) const {
    return waitUntil([&](const std::string& s) { return s.find(text) != std::string::npos; }, "\"" + text + "\"");
  }
  ::testing::AssertionResult waitUntil(const std::function<bool(const std::string&)>& ready,
                                       const std::string& what) const {
    auto deadline = std::chrono::steady_clock::now() + kTimeout;
    std::string s;
    do {
      s = screen();
      if (ready(s)) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return ::testing::AssertionFailure() << "timed out waiting for " << what << "; the screen:\n" << s;
  }

  // The cells of the screen line that contains text.
  std::vector<Cell> colouredLine(const std::string& text) const {
    for (const std::vector<Cell>& line : cellsOf(screen(true))) {
      std::string plain;
      for (const Cell& c : line) plain += c.ch;
      if (plain.find(text) != std::string::npos) return line;
    }
    return {};
  }

 private:
  const TempDir& dir_;
};

class ConsoleTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    pane_ = std::make_unique<TmuxPane>(dir_);
  }

  // Writes the script and starts kxvm on it; after it ends the shell
  // prints EXIT= and its status (the typed line shows EXIT=$?).
  void run(const std::string& source) {
    TempDir::write(dir_ / "t.kxs", source);
    pane_->type(quote(KX_KXVM_PATH) + " t.kxs; echo EXIT=$?");
  }

  // The terminal's settings as stty sees them from inside the pane.
  std::string sttyInPane() {
    pane_->type("stty -a > stty.txt; echo STTY-$((6*7))");
    EXPECT_TRUE(pane_->waitFor("STTY-42"));
    return TempDir::read(dir_ / "stty.txt");
  }

  static bool hasFlag(const std::string& stty, const std::string& flag) {
    std::string padded = " " + stty + " ";
    for (char& c : padded)
      if (c == '\n' || c == ';') c = ' ';
    return padded.find(" " + flag + " ") != std::string::npos;
  }

  // After a script that changed the terminal has ended: cursor visible,
  // colours back to the defaults, input cooked and echoed.
  void expectRestored() {
    EXPECT_EQ(pane_->format("#{cursor_flag}"), "1") << "the cursor is still hidden";
    pane_->type("echo PLAIN-$((6*7))");
    ASSERT_TRUE(pane_->waitFor("PLAIN-42"));
    std::vector<Cell> line = pane_->colouredLine("PLAIN-42");
    ASSERT_FALSE(line.empty());
    for (const Cell& c : line) {
      if (c.ch != ' ' && (c.fg != 39 || c.bg != 49)) {
        ADD_FAILURE() << "the colours are still set (SGR " << c.fg << ";" << c.bg << ")";
        break;
      }
    }
    std::string stty = sttyInPane();
    for (const char* flag : {"icanon", "echo", "isig", "icrnl", "ixon", "iexten"})
      EXPECT_TRUE(hasFlag(stty, flag)) << flag << " is off:\n" << stty;
  }

  TempDir dir_;
  std::unique_ptr<TmuxPane> pane_;
};

TEST_F(ConsoleTerminal, ColoursPositionsAndClearing) {
  run(R"(program Screen;
var x, y: Integer;
begin
  ClrScr;
  TextColor(14); TextBackground(1);
  Write('YB');
  TextColor(20);
  Write('R');
  TextColor(7); TextBackground(0);
  WriteLn(' grey');
  WriteLn('SIZE ' + IntToStr(MaxConsoleWidth) + 'x' + IntToStr(MaxConsoleHeight) +
    ' WINDOW ' + IntToStr(SetConsoleWindow(0, 0, 80, 25)) + IntToStr(SetConsoleWindow(0, 0, 81, 25)));
  GotoXY(10, 5); Write('X');
  x := WhereX; y := WhereY;
  GotoXY(1, 1); GotoXY(80, 25);
  GotoXY(1, 7); WriteLn('AT ' + IntToStr(x) + ',' + IntToStr(y) + ' ' + IntToStr(GotoXY(81, 1)) + IntToStr(GotoXY(0, 1)));
  Write('abcdefgh'); GotoXY(4, 8); ClrEOL; WriteLn;
  GotoXY(1, 1); x := WhereX; y := WhereY;
  GotoXY(1, 10); WriteLn('HOME ' + IntToStr(x) + ',' + IntToStr(y));
end.
)");
  ASSERT_TRUE(pane_->waitFor("EXIT=0"));
  std::vector<std::string> lines = linesOf(pane_->screen());
  ASSERT_GE(lines.size(), 10u);
  // ClrScr removed the command line; the script's text starts at the top.
  EXPECT_EQ(lines[0], "YBR grey");
  EXPECT_EQ(lines[1], "SIZE 80x25 WINDOW 10");
  EXPECT_EQ(lines[4], "         X");  // column 10, row 5
  EXPECT_EQ(lines[6], "AT 11,5 00");
  EXPECT_EQ(lines[7], "abc");
  EXPECT_EQ(lines[9], "HOME 1,1");

  // Yellow on blue, then colour 20 & 15 = red on the same blue, then light
  // grey on black.
  std::vector<Cell> cells = pane_->colouredLine("YBR grey");
  ASSERT_GE(cells.size(), 4u);
  EXPECT_EQ(cells[0].fg, 93);
  EXPECT_EQ(cells[0].bg, 44);
  EXPECT_EQ(cells[1].fg, 93);
  EXPECT_EQ(cells[2].fg, 31);
  EXPECT_EQ(cells[2].bg, 44);
  EXPECT_EQ(cells[3].fg, 37);
  EXPECT_EQ(cells[3].bg, 40);
  expectRestored();
}

TEST_F(ConsoleTerminal, ReadKeyAndRead) {
  run(R"(program Keys;
var c, d: Char; s: string;
begin
  WriteLn('READY');
  c := ReadKey;
  WriteLn('KEY[' + c + '] ' + IntToStr(Ord(c)));
  c := ReadKey; d := ReadKey;
  WriteLn('UTF[' + c + d + '] ' + IntToStr(Ord(c)) + ' ' + IntToStr(Ord(d)));
  c := ReadKey;
  WriteLn('ESC ' + IntToStr(Ord(c)));
  s := Read;
  WriteLn('LINE[' + s + ']');
end.
)");
  ASSERT_TRUE(pane_->waitFor("READY"));
  // Keys without a character are skipped; the letter after them is read.
  pane_->keys("Up Left F1 Home q");
  ASSERT_TRUE(pane_->waitFor("KEY[q] 113"));
  // A character of two bytes is read whole; its bytes come one per call.
  pane_->literal("é");
  ASSERT_TRUE(pane_->waitFor("UTF[é] 195 169"));
  // A lone Escape is a key with a character of its own.
  pane_->keys("Escape");
  ASSERT_TRUE(pane_->waitFor("ESC 27"));
  pane_->type("typed line");
  ASSERT_TRUE(pane_->waitFor("LINE[typed line]"));
  ASSERT_TRUE(pane_->waitFor("EXIT=0"));
  // ReadKey did not echo what it read.
  EXPECT_NE(pane_->screen().find("READY\nKEY[q] 113\nUTF[é] 195 169\nESC 27\n"), std::string::npos)
      << pane_->screen();
  expectRestored();
}

TEST_F(ConsoleTerminal, RestoredAfterARunTimeError) {
  run(R"(program Dies;
var a: array[1..2] of Integer; i: Integer;
begin
  OpenConsole('Dying');
  TextColor(12); TextBackground(2);
  HideConsoleCursor;
  SetConsoleCursorSize(100);
  WriteLn('DYING');
  i := 3;
  a[i] := 0;
end.
)");
  ASSERT_TRUE(pane_->waitUntil(
      [](const std::string& s) { return std::regex_search(s, std::regex("EXIT=[0-9]")); }, "the exit status"));
  std::string screen = pane_->screen();
  EXPECT_NE(screen.find("Runtime error: \"Out of array range\" at"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("EXIT=0"), std::string::npos) << screen;
  expectRestored();
}

TEST_F(ConsoleTerminal, RestoredAfterInterrupt) {
  run(R"(program Interrupted;
var c: Char;
begin
  TextColor(12); TextBackground(2);
  HideConsoleCursor;
  WriteLn('WAITING');
  c := ReadKey;
  WriteLn('not reached');
end.
)");
  ASSERT_TRUE(pane_->waitFor("WAITING"));
  // While ReadKey waits, the terminal is raw and the cursor hidden.
  std::string tty = pane_->format("#{pane_tty}");
  ASSERT_TRUE(pane_->waitUntil(
      [&](const std::string&) { return hasFlag(capture("stty -a -F " + quote(tty)), "-icanon"); }, "raw mode"));
  EXPECT_EQ(pane_->format("#{cursor_flag}"), "0");
  pane_->keys("C-c");
  // Typing before the program has given the terminal back would feed it
  // the keys meant for the shell.
  ASSERT_TRUE(pane_->waitUntil(
      [&](const std::string&) { return hasFlag(capture("stty -a -F " + quote(tty)), "icanon"); }, "cooked mode"));
  // The shell drops the rest of a command list that SIGINT ended; ask again.
  pane_->type("echo STATUS=$?");  // the status of a process that SIGINT ended is 130
  ASSERT_TRUE(pane_->waitFor("STATUS=130"));
  EXPECT_EQ(pane_->screen().find("not reached"), std::string::npos);
  expectRestored();
}

}  // namespace
