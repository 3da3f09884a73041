// The dialogs' questions on a terminal: each case runs in a child process
// whose controlling terminal is a pseudo-terminal that the test types into.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "gui/dialog_terminal.h"
#include "gui/dialog_texts.h"

namespace kx::gui {
namespace {

struct TerminalRun {
  std::string shown;   // what the child wrote to the terminal
  std::string result;  // what question returned, as text
};

// Runs question in a child on a new terminal, types input into it, and
// collects the terminal's output until the child is gone.
TerminalRun onTerminal(const std::function<std::string()>& question, const std::string& input) {
  int results[2];
  EXPECT_EQ(::pipe(results), 0);
  int master = -1;
  pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (child == 0) {
    ::close(results[0]);
    std::string answer = question();
    ssize_t written = ::write(results[1], answer.data(), answer.size());
    ::_exit(written == ssize_t(answer.size()) ? 0 : 1);
  }
  ::close(results[1]);
  TerminalRun run;
  if (child < 0) {
    ADD_FAILURE() << "forkpty failed";
    return run;
  }
  EXPECT_EQ(::write(master, input.data(), input.size()), ssize_t(input.size()));
  char buffer[4096];
  for (;;) {
    pollfd fd{master, POLLIN, 0};
    if (::poll(&fd, 1, 5000) <= 0) break;
    ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // the child has closed the terminal
    run.shown.append(buffer, size_t(n));
  }
  for (ssize_t n; (n = ::read(results[0], buffer, sizeof buffer)) > 0;) run.result.append(buffer, size_t(n));
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(master);
  ::close(results[0]);
  return run;
}

const std::string kEnd = "\x04";  // end of input at the start of a line

TEST(DialogTerminal, MessageBoxQuestions) {
  const DialogTexts& en = dialogTextsFor(false);
  const DialogTexts& pl = dialogTextsFor(true);
  const std::vector<TerminalChoice> yesNoCancel = {{en[kTextYes], 6}, {en[kTextNo], 7}, {en[kTextCancel], 2}};
  const std::vector<TerminalChoice> polish = {{pl[kTextAbort], 3}, {pl[kTextRetry], 4}, {pl[kTextIgnore], 5}};
  struct Case {
    const std::vector<TerminalChoice>* choices;
    std::string input;
    int32_t result;
  };
  const Case cases[] = {
      {&yesNoCancel, "\n", 7},          // the default button
      {&yesNoCancel, "y\n", 6},         // a letter
      {&yesNoCancel, "  NO \n", 7},     // a word, by its first letter
      {&yesNoCancel, "3\n", 2},         // a number
      {&yesNoCancel, "x\n9\nc\n", 2},   // asked again until the answer is one
      {&yesNoCancel, kEnd, 5},          // the end of input: the Escape answer
      {&polish, "o\n", 4},              // the marked letter, not the first
      {&polish, "p\n", 3},
  };
  for (const Case& c : cases) {
    TerminalRun run = onTerminal([&] { return std::to_string(messageOnTerminal("Caption", "Text", *c.choices, 1, 5)); },
                         c.input);
    EXPECT_EQ(run.result, std::to_string(c.result)) << c.input;
  }
  TerminalRun run = onTerminal([&] { return std::to_string(messageOnTerminal("Caption", "Text", yesNoCancel, 1, 2)); }, "\n");
  EXPECT_NE(run.shown.find("Yes (y/1), No (n/2), Cancel (c/3) [No]? "), std::string::npos) << run.shown;
}

TEST(DialogTerminal, InputAndSelection) {
  struct Case {
    std::function<std::string()> question;
    std::string input, result;
  };
  auto input = [] {
    std::optional<std::string> text = inputOnTerminal("Caption", "Name:", "preset");
    return text ? "[" + *text + "]" : std::string("cancelled");
  };
  auto select = [](int32_t preset) {
    return [preset] {
      std::optional<int32_t> index = selectOnTerminal("Caption", "Pick:", {"a", "b c", "d"}, preset);
      return index ? std::to_string(*index) : std::string("cancelled");
    };
  };
  const Case cases[] = {
      {input, "\n", "[preset]"},       {input, "typed text\n", "[typed text]"}, {input, kEnd, "cancelled"},
      {select(2), "\n", "2"},          {select(2), "1\n", "0"},                 {select(0), "B C\n", "1"},
      {select(0), "7\nd\n", "2"},      {select(1), kEnd, "cancelled"},          {select(-1), "\n", "-1"},
  };
  for (const Case& c : cases) EXPECT_EQ(onTerminal(c.question, c.input).result, c.result) << c.input;
  TerminalRun shown = onTerminal(select(2), "\n");
  EXPECT_NE(shown.shown.find("  2) b c"), std::string::npos) << shown.shown;
  EXPECT_NE(shown.shown.find("Choice [3]? "), std::string::npos) << shown.shown;
}

}  // namespace
}  // namespace kx::gui
