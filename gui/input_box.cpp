// The input box: a prompt, an edit box and OK / Cancel.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "gui/application.h"
#include "gui/dialog_form.h"
#include "gui/dialog_terminal.h"
#include "gui/dialogs.h"

namespace kx::gui {
namespace {

// A modal form holding a prompt label, an edit box preset to the given value, and OK / Cancel
// buttons; the caller reads the edit box after the form closes.
class InputBoxForm : public QDialog {
 public:
  QLineEdit* edit;

  InputBoxForm(std::string_view caption, std::string_view prompt, std::string_view value, const DialogTexts& texts) {
    setUpForm(*this, "FrmKXInputBox", caption, 357, 124);
    QLabel* label = promptLabel(*this, prompt, 8, 19);
    label->setFont(formFont(13));
    label->resize(label->sizeHint());

    edit = new QLineEdit(qtText(value), this);
    edit->setObjectName("edInput");
    edit->setGeometry(8, 40, 341, 21);
    // The preset value starts selected, so typing replaces it rather than adding to it.
    edit->selectAll();

    addOkCancel(*this, texts, 101, 182, 91);

    edit->setFocus();
    centreOnScreen(*this);
  }
};

}  // namespace

std::optional<std::string> inputBox(std::string_view caption, std::string_view prompt, std::string_view value,
                                    const DialogTexts& texts) {
  // With no display, the same question is asked on the terminal instead of in a window.
  if (!displayAvailable()) return inputOnTerminal(caption, prompt, value);
  application();
  InputBoxForm form(caption, prompt, value, texts);
  // Any ending other than OK, such as Cancel or closing the form, gives nullopt, so it can be told
  // apart from an accepted empty text.
  if (execModal(form) != QDialog::Accepted) return std::nullopt;
  return form.edit->text().toStdString();
}

}  // namespace kx::gui
