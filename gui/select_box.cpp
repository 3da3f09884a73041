// The select box: a prompt, a list of items read as comma text, OK / Cancel.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "classes/cstrings.h"
#include "gui/application.h"
#include "gui/dialog_form.h"
#include "gui/dialog_terminal.h"
#include "gui/dialogs.h"

namespace kx::gui {
namespace {

// A modal form built once per call; after exec returns, only the list is read, through
// selectedRow.
class SelectBoxForm : public QDialog {
 public:
  // The list is created with the form as its parent, so it lives exactly as long as the form.
  QListWidget* list;

  SelectBoxForm(std::string_view caption, std::string_view prompt, const classes::StringList& items, int32_t current,
                const DialogTexts& texts) {
    setUpForm(*this, "FrmKXSelectBox", caption, 313, 249);
    promptLabel(*this, prompt, 8, 12);

    list = new QListWidget(this);
    list->setObjectName("cbList");
    list->setGeometry(8, 33, 297, 165);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setUniformItemSizes(true);
    for (int32_t i = 0; i < items.count(); ++i) {
      auto* item = new QListWidgetItem(qtText(items.at(i)), list);
      // Each row is as wide as its text plus 8 pixels and 16 pixels high, so a 50-pixel text gets
      // a 58 x 16 hint.
      item->setSizeHint(QSize(list->fontMetrics().horizontalAdvance(item->text()) + 8, 16));
    }
    // current is -1 only when there are no items, because selectBox falls back to row 0 otherwise;
    // in that case no row is made current.
    if (current >= 0) list->setCurrentRow(current);

    QPushButton* ok = addOkCancel(*this, texts, 78, 159, 216);
    // A double-click goes through the OK button, so it accepts the dialog the same way a click on
    // OK does.
    connect(list, &QListWidget::itemDoubleClicked, ok, [ok] { ok->click(); });

    list->setFocus();
    centreOnScreen(*this);
  }

  // The selected row, -1 when none is (an empty list, or one deselected).
  int32_t selectedRow() const {
    QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : int32_t(list->row(selected.first()));
  }
};

}  // namespace

Selection selectBox(std::string_view caption, std::string_view prompt, std::string_view items,
                    std::string_view selected, const DialogTexts& texts) {
  classes::StringList list;
  list.setCommaText(items);
  int32_t current = list.indexOf(selected);
  // indexOf gives -1 for a text not in the list, so items "a,b,c" with selected "x" start on row
  // 0; an empty list keeps -1.
  if (current < 0 && list.count() > 0) current = 0;

  int32_t chosen;
  if (!displayAvailable()) {
    std::optional<int32_t> answer = selectOnTerminal(caption, prompt, list.items(), current);
    // A terminal question with no answer counts as cancelling and returns an empty Selection.
    if (!answer) return {};
    chosen = *answer;
  } else {
    // application() is called before any widget of the form is built.
    application();
    SelectBoxForm form(caption, prompt, list, current, texts);
    // Cancel, closing the window or any result other than Accepted gives an empty Selection.
    if (execModal(form) != QDialog::Accepted) return {};
    chosen = form.selectedRow();
  }
  // Confirming without a selection fails here, with the form already gone.
  return {chosen, list.get(chosen)};
}

}  // namespace kx::gui
