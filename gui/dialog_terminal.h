// The standard dialogs without a display: messages on standard error and
// questions on the terminal (gui/terminal_prompt.h).  Without a terminal
// every question gets the answer that cancelling would give.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx::gui {

// A button of a question: its caption (an "&" marks the letter that answers
// for it, else its first letter does) and its result.
struct TerminalChoice {
  std::string caption;
  int32_t result;
};

// Prints "caption: text"; with more than one choice asks which one, showing
// them with their letters and numbers.  An empty answer takes
// choices[defaultChoice]; the end of input, or no terminal, gives
// escapeResult.  With one choice or none the result is that choice's, or
// escapeResult.
int32_t messageOnTerminal(std::string_view caption, std::string_view text,
                          const std::vector<TerminalChoice>& choices, size_t defaultChoice,
                          int32_t escapeResult);

// The input box on the terminal: an empty answer keeps value; nullopt
// without a terminal or at the end of input.
std::optional<std::string> inputOnTerminal(std::string_view caption, std::string_view prompt,
                                           std::string_view value);

// The select box on the terminal: the items numbered from 1; the answer is
// a number or an item's text (case ignored), an empty answer confirms
// defaultIndex (-1 too, for an empty list).  The 0-based index confirmed;
// nullopt without a terminal or at the end of input.
std::optional<int32_t> selectOnTerminal(std::string_view caption, std::string_view prompt,
                         const std::vector<std::string>& items, int32_t defaultIndex);

}  // namespace kx::gui
