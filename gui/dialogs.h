// The standard dialogs as C++ functions: the exports of gui/dialogs.cpp call
// them with copies of the script's arguments, and tests call them directly.
// Each one shows its form when there is a display and otherwise takes its
// terminal path (gui/dialog_terminal.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gui/dialog_texts.h"

namespace kx::gui {

// The position of MsgBoxXY that means "centred on the screen".
inline constexpr int32_t kCentred = 2147483647;

// Results of the message boxes.
enum : int32_t { kIdOK = 1, kIdCancel = 2, kIdAbort = 3, kIdRetry = 4, kIdIgnore = 5, kIdYes = 6, kIdNo = 7 };

// The system message box: an OK box titled with dialog text 8.
int32_t showMessage(std::string_view text);

// The system message box with the system's flags (buttons, icon, default
// button, stay on top).
int32_t messageBox(std::string_view text, std::string_view caption, int32_t flags);

// The library's message box, its top-left corner at x, y unless both are
// kCentred.
int32_t msgBox(int32_t x, int32_t y, std::string_view text, std::string_view caption, int32_t flags,
               const DialogTexts& texts = dialogTexts());

// The input box: the edited text when confirmed, nullopt when cancelled.
std::optional<std::string> inputBox(std::string_view caption, std::string_view prompt, std::string_view value,
                                    const DialogTexts& texts = dialogTexts());

// The select box over items read as comma text: the chosen index and text,
// or -1 and "" when cancelled.  Confirming an empty list raises
// EStringListError "List index out of bounds (-1)" once the form is gone.
struct Selection {
  int32_t index = -1;
  std::string text;
};
Selection selectBox(std::string_view caption, std::string_view prompt, std::string_view items,
                    std::string_view selected, const DialogTexts& texts = dialogTexts());

}  // namespace kx::gui
