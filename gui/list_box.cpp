// CListBox: a list box of items, in one column or several.
//
// Sorting is ours rather than the widget's, so that it ignores case as the
// script's string lists do, and an item added to a sorted list goes to its
// place.  Several columns are the list's wrapping mode: items run top to
// bottom and continue in the next column, each column a fixed share of the
// width, the list scrolling sideways when there are more.
#include <algorithm>

#include <QListWidget>
#include <QResizeEvent>

#include "classes/class_builder.h"
#include "classes/cstrings.h"
#include "gui/gui_classes.h"
#include "gui/view.h"
#include "vm/strings.h"

namespace kx::gui {
namespace {

using runtime::Str;

// A list widget that can turn off typing-to-find and can show its items in a given number of
// wrapped columns.
class ListWidget : public QListWidget {
 public:
  bool autoComplete = true;
  int32_t columns = 0;

  // A negative count is treated as 0. With 0 there is one column and a vertical scroll bar when
  // needed; above 0, items wrap top to bottom into fixed columns, the vertical scroll bar is
  // turned off, and columns beyond the width scroll sideways.
  void setColumns(int32_t n) {
    columns = std::max(n, 0);
    setFlow(QListView::TopToBottom);
    setWrapping(columns > 0);
    setUniformItemSizes(columns > 0);
    setResizeMode(columns > 0 ? QListView::Adjust : QListView::Fixed);
    setVerticalScrollBarPolicy(columns > 0 ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    fitColumns();
  }

  // With AutoComplete off, typed letters do not move the focus to a matching item.
  void keyboardSearch(const QString& search) override {
    if (autoComplete) QListWidget::keyboardSearch(search);
  }

 protected:
  // The column width depends on the viewport's width, so every resize sets the grid again.
  void resizeEvent(QResizeEvent* event) override {
    QListWidget::resizeEvent(event);
    fitColumns();
  }

 private:
  // For example, a viewport 240 wide with 3 columns gives cells 80 wide. The max keeps the width
  // at 1 or more when there are more columns than pixels. An empty QSize removes the grid in the
  // single-column mode.
  void fitColumns() {
    if (columns <= 0) {
      setGridSize(QSize());
      return;
    }
    int rowHeight = fontMetrics().height() + 2;
    setGridSize(QSize(std::max(viewport()->width() / columns, 1), rowHeight));
  }
};

class CListBox : public CView {
  KX_SCRIPT_CLASS(CListBox, CView)

 public:
  // The list starts in single selection. A negative width or height falls back to 121 or 97. The
  // viewport is watched as well, because the list's mouse input arrives there.
  CListBox(int32_t left, int32_t top, int32_t width, int32_t height) : CView(newWidget<ListWidget>()) {
    list().setSelectionMode(QAbstractItemView::SingleSelection);
    construct(nullptr, left, top, width < 0 ? 121 : width, height < 0 ? 97 : height, "");
    watch(list().viewport());
  }

  ListWidget& list() const { return static_cast<ListWidget&>(widget()); }
  int32_t defaultColor() const override { return clWindow; }

  // The text of the focused item; setting it focuses the first item of that text.
  std::string text() const override {
    QListWidgetItem* item = list().currentItem();
    return item ? scriptText(item->text()) : std::string();
  }
  // If no item has that text, the index becomes -1, which clears the focus and the selection.
  void setText(std::string_view text) override {
    QList<QListWidgetItem*> found = list().findItems(qtText(text), Qt::MatchExactly);
    setItemIndex(found.isEmpty() ? -1 : list().row(found.front()));
  }

  // An index outside 0..count-1 throws EStringListError. For example, index 5 in a list of 5 items
  // throws "List index out of bounds (5)".
  QListWidgetItem& item(int32_t index) const {
    if (index < 0 || index >= list().count())
      throw classes::EStringListError("List index out of bounds (" + std::to_string(index) + ")");
    return *list().item(index);
  }

  // Any mode other than single selection counts as multi-select.
  bool multiSelect() const { return list().selectionMode() != QAbstractItemView::SingleSelection; }

  void setItemIndex(int32_t index) {
    if (index == -1) {
      list().setCurrentRow(-1);
      list().clearSelection();
      return;
    }
    // Called only for its bounds check, so a bad index throws before the current row changes.
    item(index);
    // In multi-select mode, moving the focus leaves the selection as it is. In single mode, the
    // row becomes the only selected one.
    list().setCurrentRow(index, multiSelect() ? QItemSelectionModel::NoUpdate
                                              : QItemSelectionModel::ClearAndSelect);
  }

  // Where text goes in the sorted list: after the items equal to it.
  int32_t sortedRow(const QString& text) const {
    // A binary search for the first item greater than text, ignoring case. For the items a, B, b,
    // c and the text "b", it returns 3, so the new item goes after both B and b.
    int32_t lo = 0, hi = list().count();
    while (lo < hi) {
      int32_t mid = (lo + hi) / 2;
      if (QString::compare(list().item(mid)->text(), text, Qt::CaseInsensitive) <= 0) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  // An unsorted list appends the item; a sorted one inserts it at its sorted place.
  void add(const QString& text) { list().insertItem(sorted ? sortedRow(text) : list().count(), text); }

  // Takes every item out, sorts them ignoring case, and adds them back. The sort is stable, so
  // items that differ only in case keep their order. The focused item is restored without changing
  // the selection.
  void sort() {
    std::vector<QListWidgetItem*> items;
    QListWidgetItem* current = list().currentItem();
    while (list().count() > 0) items.push_back(list().takeItem(0));
    std::stable_sort(items.begin(), items.end(), [](QListWidgetItem* a, QListWidgetItem* b) {
      return QString::compare(a->text(), b->text(), Qt::CaseInsensitive) < 0;
    });
    for (QListWidgetItem* i : items) list().addItem(i);
    if (current) list().setCurrentItem(current, QItemSelectionModel::NoUpdate);
  }

  bool sorted = false;
};

CListBox* CreateListBox(int32_t left, int32_t top, int32_t width, int32_t height, classes::NoObject) {
  return new CListBox(left, top, width, height);
}
void AddItem(Str text, CListBox& self) { self.add(qtText(text.view())); }
void Clear(CListBox& self) { self.list().clear(); }
void DeleteSelected(CListBox& self) {
  // Deleting a list item removes it from the list.
  for (QListWidgetItem* item : self.list().selectedItems()) delete item;
}
// Does nothing in single-selection mode.
void SelectAll(CListBox& self) {
  if (self.multiSelect()) self.list().selectAll();
}
int32_t Count(CListBox& self) { return self.list().count(); }
int32_t SelCount(CListBox& self) { return int32_t(self.list().selectedItems().size()); }
String GetItems(int32_t index, CListBox& self) { return String(scriptText(self.item(index).text())); }
void SetItems(int32_t index, Str text, CListBox& self) {
  QListWidgetItem& item = self.item(index);
  item.setText(qtText(text.view()));
  if (!self.sorted) return;
  // A changed item of a sorted list moves to its place.
  bool current = self.list().currentRow() == index;
  QListWidgetItem* taken = self.list().takeItem(index);
  // The place is found with the item already removed, so it lands after the items equal to it.
  self.list().insertItem(self.sortedRow(taken->text()), taken);
  if (current) self.list().setCurrentItem(taken, QItemSelectionModel::NoUpdate);
}
int32_t GetItemIndex(CListBox& self) { return self.list().currentRow(); }
void SetItemIndex(int32_t index, CListBox& self) { self.setItemIndex(index); }
bool GetSelected(int32_t index, CListBox& self) { return self.item(index).isSelected(); }
// In single mode, selecting an item also focuses it. Deselecting clears the selection only if this
// item was the selected one.
void SetSelected(int32_t index, bool selected, CListBox& self) {
  QListWidgetItem& item = self.item(index);
  if (self.multiSelect()) {
    item.setSelected(selected);
  } else if (selected) {
    self.setItemIndex(index);  // one selected item at most
  } else if (item.isSelected()) {
    self.list().clearSelection();
  }
}
bool GetMultiSelect(CListBox& self) { return self.multiSelect(); }
void SetMultiSelect(bool v, CListBox& self) {
  if (v == self.multiSelect()) return;
  // Done before the mode changes, so that only the focused item stays selected.
  if (!v) {
    // Back to one selection: the focused item keeps it.
    QListWidgetItem* current = self.list().currentItem();
    self.list().clearSelection();
    if (current) current->setSelected(true);
  }
  self.list().setSelectionMode(v ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}
bool GetSorted(CListBox& self) { return self.sorted; }
// Only a change from off to on sorts the items. Turning Sorted off keeps their present order.
void SetSorted(bool v, CListBox& self) {
  if (v && !self.sorted) {
    self.sorted = true;
    self.sort();
  }
  self.sorted = v;
}
bool GetAutoComplete(CListBox& self) { return self.list().autoComplete; }
void SetAutoComplete(bool v, CListBox& self) { self.list().autoComplete = v; }
int32_t GetColumns(CListBox& self) { return self.list().columns; }
void SetColumns(int32_t v, CListBox& self) { self.list().setColumns(v); }

}  // namespace

void registerListBoxClass() {
  auto c = classes::publishClass<CListBox>();
  c.method<&CreateListBox>("__Create");
  c.method<&AddItem>("AddItem");
  c.method<&Clear>("Clear");
  c.method<&DeleteSelected>("DeleteSelected");
  c.method<&SelectAll>("SelectAll");
  c.method<&Count>("Count");
  c.method<&SelCount>("SelCount");
  c.method<&GetItems>("GetItems");
  c.method<&SetItems>("SetItems");
  c.method<&GetItemIndex>("GetItemIndex");
  c.method<&SetItemIndex>("SetItemIndex");
  c.method<&GetSelected>("GetSelected");
  c.method<&SetSelected>("SetSelected");
  c.method<&GetMultiSelect>("GetMultiSelect");
  c.method<&SetMultiSelect>("SetMultiSelect");
  c.method<&GetSorted>("GetSorted");
  c.method<&SetSorted>("SetSorted");
  c.method<&GetAutoComplete>("GetAutoComplete");
  c.method<&SetAutoComplete>("SetAutoComplete");
  c.method<&GetColumns>("GetColumns");
  c.method<&SetColumns>("SetColumns");
}

}  // namespace kx::gui
