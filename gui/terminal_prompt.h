// The dialogs' paths without a display: questions on the terminal.
//
// A dialog that cannot be shown asks on /dev/tty when the process has one
// (standard input and output may be redirected; the person is still at the
// terminal), and otherwise gives the answer that cancelling would give.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kx::gui {

// Writes all of text to fd (retrying after signals); false on failure.
bool writeAll(int fd, std::string_view text);

// Whether /dev/tty can be opened for reading and writing.
bool terminalAvailable();

// Writes prompt to the terminal and reads one line (without its line
// break); nullopt without a terminal or at end of input.
std::optional<std::string> askOnTerminal(std::string_view prompt);

// As askOnTerminal, with an empty line answering current: the rule of every
// terminal question that shows the text already given in brackets.
std::optional<std::string> askWithDefault(std::string_view prompt, std::string_view current);

// A message without a display: "caption: text" on standard error, each CR LF
// and lone CR of text written as LF.
void printMessage(std::string_view caption, std::string_view text);

}  // namespace kx::gui
