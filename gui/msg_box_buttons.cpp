// The message box's button table.
#include "gui/msg_box_buttons.h"

#include <algorithm>
#include <cstddef>

namespace kx::gui {

// Indexed by MsgButton in enum order; each entry gives the object name, the code returned when the
// button is pressed, and its caption text.
const MsgButtonInfo& msgButtonInfo(MsgButton button) {
  static constexpr MsgButtonInfo kInfo[kMsgButtonCount] = {
      {"bbOK", 1, kTextOK},       {"bbYes", 6, kTextYes},       {"bbNo", 7, kTextNo},
      {"bbAbort", 3, kTextAbort}, {"bbRetry", 4, kTextRetry},   {"bbIgnore", 5, kTextIgnore},
      {"bbCancel", 2, kTextCancel}};
  return kInfo[button];
}

MsgButtonSet msgButtonSet(int32_t flags) {
  // All seven buttons in tab order; moving one to a position shifts the
  // others, as setting a control's tab position does.
  std::vector<MsgButton> order{kBtnOK, kBtnYes, kBtnNo, kBtnAbort, kBtnRetry, kBtnIgnore, kBtnCancel};
  // Removes the button and reinserts it at position, shifting the ones between.
  auto moveTo = [&](MsgButton button, size_t position) {
    order.erase(std::find(order.begin(), order.end(), button));
    order.insert(order.begin() + std::ptrdiff_t(position), button);
  };
  // Only exactly 0x100 or 0x200 in bits 8 to 11 count; any other value there keeps the design
  // order.
  const bool second = (flags & 0xF00) == 0x100, third = (flags & 0xF00) == 0x200;
  MsgButtonSet set;
  switch (flags & 0x0F) {
    case 0:
      set.shown = {kBtnOK};
      set.escapeResult = 1;
      break;
    case 1:
      set.shown = {kBtnOK, kBtnCancel};
      set.escapeResult = 2;
      if (second) moveTo(kBtnCancel, 0);
      break;
    case 2:
      set.shown = {kBtnAbort, kBtnRetry, kBtnIgnore};
      set.escapeResult = 5;
      // From OK, Yes, No, Abort, Retry, Ignore, Cancel, the moves give Retry, Ignore, OK, Yes, No,
      // Abort, Cancel. Filtering leaves Retry, Ignore, Abort, so Retry gets the focus.
      if (second) moveTo(kBtnRetry, 0), moveTo(kBtnIgnore, 1);
      if (third) moveTo(kBtnIgnore, 0), moveTo(kBtnAbort, 1);
      break;
    case 3:
      set.shown = {kBtnYes, kBtnNo, kBtnCancel};
      set.escapeResult = 2;
      if (second) moveTo(kBtnNo, 0), moveTo(kBtnCancel, 1);
      if (third) moveTo(kBtnCancel, 0), moveTo(kBtnYes, 1);
      break;
    case 4:
      set.shown = {kBtnYes, kBtnNo};
      set.escapeResult = 7;
      if (second) moveTo(kBtnNo, 0);
      break;
    case 5:
      set.shown = {kBtnRetry, kBtnCancel};
      set.escapeResult = 2;
      if (second) moveTo(kBtnCancel, 0);
      break;
    // Unknown button codes show nothing; both lists stay empty and Escape keeps the default result
    // 2.
    default:
      break;
  }
  // Filtering the full order keeps the moved buttons' relative order.
  for (MsgButton button : order)
    if (std::find(set.shown.begin(), set.shown.end(), button) != set.shown.end()) set.tabOrder.push_back(button);
  return set;
}

}  // namespace kx::gui
