// Which buttons the library's message box shows for its flags, in what
// order, which one Escape answers with and which one has the focus.  Shared
// by the form and by its terminal path.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/dialog_texts.h"

namespace kx::gui {

// The form's seven buttons, in their design tab order.
enum MsgButton : int { kBtnOK, kBtnYes, kBtnNo, kBtnAbort, kBtnRetry, kBtnIgnore, kBtnCancel, kMsgButtonCount };

struct MsgButtonInfo {
  const char* objectName;
  int32_t result;
  DialogText text;
};
const MsgButtonInfo& msgButtonInfo(MsgButton button);

struct MsgButtonSet {
  std::vector<MsgButton> shown;     // left to right
  std::vector<MsgButton> tabOrder;  // the shown buttons in tab order; the first has the focus
  int32_t escapeResult = 2;         // no button: Escape closes as the title bar does
};

// The button set of flags: the buttons code (flags and 0x0F) and the
// default-button flags (0x100 second, 0x200 third).
MsgButtonSet msgButtonSet(int32_t flags);

}  // namespace kx::gui
