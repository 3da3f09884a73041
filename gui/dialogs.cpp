// The standard dialogs' exports, and the system message box.
#include "gui/dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "gui/application.h"
#include "gui/dialog_form.h"
#include "gui/dialog_terminal.h"
#include "gui/exports.h"
#include "gui/msg_box_buttons.h"
#include "runtime/exports.h"

namespace kx::gui {
namespace {

// One button of a system message box as a table row: the Qt standard button to add (or NoButton
// for a button added by caption), the caption used on the terminal and for those buttons, and the
// value returned when it is clicked.
struct SystemButton {
  QMessageBox::StandardButton standard;  // NoButton: a button of its own
  const char* caption;                   // for the terminal, and for buttons of its own
  int32_t result;
};

// The system's button sets by flags and 0x0F (any other value shows OK).
std::vector<SystemButton> systemButtons(int32_t flags) {
  using B = QMessageBox;
  // Only the low four bits choose the set; for example flags 0x24 give Yes and No with results 6
  // and 7, and codes 7 to 15 fall to the OK-only default.
  switch (flags & 0x0F) {
    case 1: return {{B::Ok, "&OK", 1}, {B::Cancel, "&Cancel", 2}};
    case 2: return {{B::Abort, "&Abort", 3}, {B::Retry, "&Retry", 4}, {B::Ignore, "&Ignore", 5}};
    case 3: return {{B::Yes, "&Yes", 6}, {B::No, "&No", 7}, {B::Cancel, "&Cancel", 2}};
    case 4: return {{B::Yes, "&Yes", 6}, {B::No, "&No", 7}};
    case 5: return {{B::Retry, "&Retry", 4}, {B::Cancel, "&Cancel", 2}};
    case 6: return {{B::Cancel, "&Cancel", 2}, {B::NoButton, "&Try Again", 10}, {B::NoButton, "C&ontinue", 11}};
    default: return {{B::Ok, "&OK", 1}};
  }
}

// What Escape answers: the message box's table, Cancel for the set of its own.
int32_t systemEscapeResult(int32_t flags) {
  // Code 6 (Cancel, Try Again, Continue) answers Cancel, 2; codes above 6 answer 1, the OK of the
  // default set that systemButtons shows for them; codes 0 to 5 take the escape result from
  // msgButtonSet's table.
  int32_t code = flags & 0x0F;
  return code == 6 ? 2 : code > 6 ? 1 : msgButtonSet(code).escapeResult;
}

size_t systemDefaultButton(int32_t flags, size_t count) {
  // Bits 8 to 11 give a 0-based button index: 0x100 with the Yes/No set picks No, while an index
  // past the set, such as 0x300 there, falls back to the first button.
  size_t index = size_t((flags & 0xF00) >> 8);
  return index < count ? index : 0;
}

QMessageBox::Icon systemIcon(int32_t flags) {
  // Bits 4 to 7 choose the icon; any other value there, such as 0x50, shows no icon.
  switch (flags & 0xF0) {
    case 0x10: return QMessageBox::Critical;
    case 0x20: return QMessageBox::Question;
    case 0x30: return QMessageBox::Warning;
    case 0x40: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

// The set, default and escape result are worked out before the display check, so the terminal path
// answers with the same results as the box.
int32_t showSystemBox(std::string_view text, std::string_view caption, int32_t flags) {
  std::vector<SystemButton> set = systemButtons(flags);
  size_t defaultButton = systemDefaultButton(flags, set.size());
  int32_t escapeResult = systemEscapeResult(flags);
  if (!displayAvailable()) {
    std::vector<TerminalChoice> choices;
    for (const SystemButton& b : set) choices.push_back({b.caption, b.result});
    return messageOnTerminal(caption, text, choices, defaultButton, escapeResult);
  }
  application();
  QMessageBox box(QApplication::activeWindow());
  box.setObjectName("SystemMessageBox");
  // Plain text keeps markup in the script's strings from being shown as rich text.
  box.setTextFormat(Qt::PlainText);
  box.setText(qtText(text));
  box.setWindowTitle(qtText(caption));
  box.setIcon(systemIcon(flags));
  // Bit 0x40000 keeps the box above other windows.
  if (flags & 0x40000) box.setWindowFlag(Qt::WindowStaysOnTopHint);
  std::vector<std::pair<QAbstractButton*, int32_t>> results;
  for (const SystemButton& b : set) {
    QPushButton* button = b.standard != QMessageBox::NoButton
                              ? box.addButton(b.standard)
                              : box.addButton(QString::fromUtf8(b.caption), QMessageBox::ActionRole);
    results.emplace_back(button, b.result);
    // The button whose result equals escapeResult answers Escape; for code 6 that is Cancel.
    if (b.result == escapeResult) box.setEscapeButton(button);
  }
  // defaultButton was already clamped to the set's size, so the index is in range; the cast holds
  // because addButton returns a QPushButton.
  box.setDefaultButton(static_cast<QPushButton*>(results[defaultButton].first));
  execModal(box);
  // The clicked button is looked up among the recorded ones; when none matches, escapeResult is
  // returned.
  for (const auto& [button, result] : results)
    if (box.clickedButton() == button) return result;
  return escapeResult;
}

// The exports copy their string arguments first: a modal loop may run
// other code of the program while the dialog is open.

int32_t ShowMessage(std::string_view text) { return showMessage(std::string(text)); }

// The flags go unchanged to the library's messageBox, which shows the system box; MsgBox instead
// uses the library's own box, centred.
int32_t MessageBox(std::string_view text, std::string_view caption, int32_t flags) {
  return messageBox(std::string(text), std::string(caption), flags);
}

int32_t MsgBox(std::string_view text, std::string_view caption, int32_t flags) {
  return msgBox(kCentred, kCentred, std::string(text), std::string(caption), flags);
}

// x and y are passed on as given; only both equal to kCentred centre the box.
int32_t MsgBoxXY(int32_t x, int32_t y, std::string_view text, std::string_view caption, int32_t flags) {
  return msgBox(x, y, std::string(text), std::string(caption), flags);
}

bool InputBox(std::string_view caption, std::string_view prompt, std::string_view value,
              runtime::Var<String> result) {
  std::optional<std::string> text = inputBox(std::string(caption), std::string(prompt), std::string(value));
  // A cancelled box leaves the script's variable untouched; only a confirmed text is written.
  if (text) result.set(*text);
  return text.has_value();
}

int32_t SelectBox(std::string_view caption, std::string_view prompt, std::string_view items,
                  std::string_view selected, runtime::Var<String> result) {
  Selection chosen = selectBox(std::string(caption), std::string(prompt), std::string(items), std::string(selected));
  // Unlike InputBox, the result is always written: after a cancel it becomes the empty text, with
  // index -1 returned.
  result.set(chosen.text);
  return chosen.index;
}

}  // namespace

int32_t showMessage(std::string_view text) {
  // These flags have no button, icon or default bits set, so the box shows OK alone, without an
  // icon, titled with the localized "Message" text.
  return showSystemBox(text, dialogTexts()[kTextMessage], 0x10000);
}

int32_t messageBox(std::string_view text, std::string_view caption, int32_t flags) {
  return showSystemBox(text, caption, flags);
}

// Registers the six script-visible dialog functions of the "dialogs" group.
void registerDialogExports() {
  KX_EXPORT(ShowMessage);
  KX_EXPORT(MessageBox);
  KX_EXPORT(MsgBox);
  KX_EXPORT(MsgBoxXY);
  KX_EXPORT(InputBox);
  KX_EXPORT(SelectBox);
}

}  // namespace kx::gui
