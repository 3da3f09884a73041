// The dialogs' terminal paths.
#include "gui/dialog_terminal.h"

#include <cctype>

#include "gui/terminal_prompt.h"
#include "runtime/strfuncs.h"

namespace kx::gui {
namespace {

std::string withoutAmpersands(std::string_view caption) {
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    // An ampersand is dropped and the next character kept, so "&&" gives "&" and "&Yes" gives
    // "Yes"; a trailing ampersand stays.
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    out.push_back(caption[i]);
  }
  return out;
}

// The lower-case ASCII letter that answers for a caption, or 0.
char letterOf(std::string_view caption) {
  size_t amp = caption.find('&');
  // The character after the first ampersand, else the first character: "No&w" gives 'w', and
  // "&&Save" gives '&', which is not a letter and so 0.
  char c = amp != std::string_view::npos && amp + 1 < caption.size() ? caption[amp + 1]
           : caption.empty()                                      ? 0
                                                                  : caption[0];
  return std::isalpha(static_cast<unsigned char>(c)) ? char(std::tolower(static_cast<unsigned char>(c))) : 0;
}

std::string trimmed(const std::string& s) { return rt::Trim(s); }

// A positive number of at most a few digits, else 0.
int smallNumber(const std::string& s) {
  // At most six digits, so n cannot overflow; "12a" gives 0, and so does "0", which callers reject
  // as not positive.
  if (s.empty() || s.size() > 6) return 0;
  int n = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

int32_t messageOnTerminal(std::string_view caption, std::string_view text,
                          const std::vector<TerminalChoice>& choices, size_t defaultChoice,
                          int32_t escapeResult) {
  printMessage(caption, text);
  // A single choice is returned without asking; with none the escape result is returned.
  if (choices.size() == 1) return choices[0].result;
  if (choices.empty()) return escapeResult;
  std::string prompt;
  for (size_t i = 0; i < choices.size(); ++i) {
    if (i) prompt += ", ";
    // For "&Yes" and "&No" with default 0 the prompt is "Yes (y/1), No (n/2) [Yes]? ".
    prompt += withoutAmpersands(choices[i].caption) + " (";
    if (char letter = letterOf(choices[i].caption)) prompt += std::string(1, letter) + "/";
    prompt += std::to_string(i + 1) + ")";
  }
  // defaultChoice must index choices.
  prompt += " [" + withoutAmpersands(choices[defaultChoice].caption) + "]? ";
  for (;;) {
    std::optional<std::string> line = askOnTerminal(prompt);
    // When no line can be read, the escape result is returned.
    if (!line) return escapeResult;
    std::string answer = trimmed(*line);
    if (answer.empty()) return choices[defaultChoice].result;
    // Numbers are tried before letters; an answer that matches nothing asks again.
    if (int n = smallNumber(answer); n >= 1 && size_t(n) <= choices.size()) return choices[size_t(n - 1)].result;
    char first = char(std::tolower(static_cast<unsigned char>(answer[0])));
    // The first choice with a matching letter wins when letters repeat.
    for (const TerminalChoice& choice : choices)
      if (first != 0 && letterOf(choice.caption) == first) return choice.result;
  }
}

std::optional<std::string> inputOnTerminal(std::string_view caption, std::string_view prompt,
                                           std::string_view value) {
  // Asked as "Caption: Prompt [value] ", the bracket only when there is a value.
  std::string question = std::string(caption) + ": " + std::string(prompt);
  if (!value.empty()) question += " [" + std::string(value) + "]";
  question += " ";
  return askWithDefault(question, value);
}

std::optional<int32_t> selectOnTerminal(std::string_view caption, std::string_view prompt,
                         const std::vector<std::string>& items, int32_t defaultIndex) {
  std::string question = std::string(caption) + ": " + std::string(prompt) + "\n";
  // Items are listed from 1; answers by number are turned back into indexes from 0.
  for (size_t i = 0; i < items.size(); ++i) question += "  " + std::to_string(i + 1) + ") " + items[i] + "\n";
  question += "Choice";
  if (defaultIndex >= 0) question += " [" + std::to_string(defaultIndex + 1) + "]";
  question += "? ";
  for (;;) {
    std::optional<std::string> line = askOnTerminal(question);
    if (!line) return std::nullopt;
    std::string answer = trimmed(*line);
    // An empty answer returns defaultIndex, even when it is -1.
    if (answer.empty()) return defaultIndex;
    if (int n = smallNumber(answer); n >= 1 && size_t(n) <= items.size()) return n - 1;
    // An answer equal to an item's text by rt::CompareText selects that item.
    for (size_t i = 0; i < items.size(); ++i)
      if (rt::CompareText(items[i], answer) == 0) return int32_t(i);
  }
}

}  // namespace kx::gui
