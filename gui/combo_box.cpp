// CComboBox: a drop-down list without an edit field, each item carrying an
// integer tag.
//
// OnChange follows the user's choices only (the list, the arrow keys, the
// wheel, typing): what the script sets it knows already.  The box starts
// with no item chosen, also once items are added.  Sorting ignores case, as
// the script's string lists do, and the tags move with their items.
#include <algorithm>

#include <QComboBox>
#include <QKeyEvent>

#include "classes/class_builder.h"
#include "classes/cstrings.h"
#include "gui/gui_classes.h"
#include "gui/view.h"
#include "vm/strings.h"

namespace kx::gui {
namespace {

using runtime::Str;

class ComboWidget : public QComboBox {
 public:
  bool autoComplete = true;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // Typing a letter chooses the item it begins only with AutoComplete.
    bool typed = !event->text().isEmpty() && event->text().at(0).isPrint();
    if (typed && !autoComplete) {
      event->ignore();
      return;
    }
    QComboBox::keyPressEvent(event);
  }
};

class CComboBox : public CView {
  KX_SCRIPT_CLASS(CComboBox, CView)

 public:
  CComboBox(int32_t left, int32_t top, int32_t width, int32_t height) : CView(newWidget<ComboWidget>()) {
    combo().setEditable(false);
    combo().setMaxVisibleItems(8);
    uint32_t self = handle();
    QObject::connect(&combo(), &QComboBox::currentIndexChanged, &combo(), guarded([self](int) {
      auto* box = dynamic_cast<CComboBox*>(classes::findObject(self));
      if (box && box->scriptChanges_ == 0 && box->onChange)
        runHandler([&] { classes::fireEvent(box->onChange, static_cast<classes::CObject*>(box)); });
    }));
    construct(nullptr, left, top, width < 0 ? 145 : width, height, "");
  }

  ComboWidget& combo() const { return static_cast<ComboWidget&>(widget()); }
  int32_t defaultColor() const override { return clWindow; }

  std::string text() const override { return scriptText(combo().currentText()); }
  void setText(std::string_view text) override {
    ScriptChange change(*this);
    combo().setCurrentIndex(combo().findText(qtText(text), Qt::MatchExactly));
  }

  void checkIndex(int32_t index) const {
    if (index < 0 || index >= combo().count())
      throw classes::EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  }

  // Where text goes in the sorted list: after the items equal to it.
  int32_t sortedRow(const QString& text) const {
    int32_t lo = 0, hi = combo().count();
    while (lo < hi) {
      int32_t mid = (lo + hi) / 2;
      if (QString::compare(combo().itemText(mid), text, Qt::CaseInsensitive) <= 0) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  void add(const QString& text, int32_t tag) {
    ScriptChange change(*this);
    bool none = combo().currentIndex() < 0;
    combo().insertItem(sorted ? sortedRow(text) : combo().count(), text, tag);
    if (none) combo().setCurrentIndex(-1);  // the widget would choose its first item
  }

  void sort() {
    ScriptChange change(*this);
    struct Item {
      QString text;
      QVariant tag;
      bool current;
    };
    std::vector<Item> items;
    for (int i = 0; i < combo().count(); ++i)
      items.push_back({combo().itemText(i), combo().itemData(i), i == combo().currentIndex()});
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
      return QString::compare(a.text, b.text, Qt::CaseInsensitive) < 0;
    });
    combo().clear();
    int current = -1;
    for (const Item& i : items) {
      if (i.current) current = combo().count();
      combo().addItem(i.text, i.tag);
    }
    combo().setCurrentIndex(current);
  }

  // Changes made for the script, which OnChange does not report.
  struct ScriptChange {
    CComboBox& box;
    explicit ScriptChange(CComboBox& b) : box(b) { ++box.scriptChanges_; }
    ~ScriptChange() { --box.scriptChanges_; }
  };

  bool sorted = false;
  int32_t onChange = 0;

 private:
  int scriptChanges_ = 0;
};

CComboBox* CreateComboBox(int32_t left, int32_t top, int32_t width, int32_t height, classes::NoObject) {
  return new CComboBox(left, top, width, height);
}
void AddItem(Str text, int32_t tag, CComboBox& self) { self.add(qtText(text.view()), tag); }
void Clear(CComboBox& self) {
  CComboBox::ScriptChange change(self);
  self.combo().clear();
}
// No edit field to select in: the chosen item's text is all there is.
void SelectAll(CComboBox&) {}
int32_t Count(CComboBox& self) { return self.combo().count(); }
String GetItems(int32_t index, CComboBox& self) {
  self.checkIndex(index);
  return String(scriptText(self.combo().itemText(index)));
}
void SetItems(int32_t index, Str text, CComboBox& self) {
  self.checkIndex(index);
  CComboBox::ScriptChange change(self);
  self.combo().setItemText(index, qtText(text.view()));
  if (self.sorted) self.sort();
}
int32_t GetTags(int32_t index, CComboBox& self) {
  self.checkIndex(index);
  return self.combo().itemData(index).toInt();
}
void SetTags(int32_t index, int32_t tag, CComboBox& self) {
  self.checkIndex(index);
  self.combo().setItemData(index, tag);
}
int32_t GetItemIndex(CComboBox& self) { return self.combo().currentIndex(); }
void SetItemIndex(int32_t index, CComboBox& self) {
  if (index != -1) self.checkIndex(index);
  CComboBox::ScriptChange change(self);
  self.combo().setCurrentIndex(index);
}
bool GetSorted(CComboBox& self) { return self.sorted; }
void SetSorted(bool v, CComboBox& self) {
  if (v && !self.sorted) self.sort();
  self.sorted = v;
}
bool GetAutoComplete(CComboBox& self) { return self.combo().autoComplete; }
void SetAutoComplete(bool v, CComboBox& self) { self.combo().autoComplete = v; }
int32_t GetOnChange(CComboBox& self) { return self.onChange; }
void SetOnChange(int32_t v, CComboBox& self) { self.onChange = v; }

}  // namespace

void registerComboBoxClass() {
  auto c = classes::publishClass<CComboBox>();
  c.method<&CreateComboBox>("__Create");
  c.method<&AddItem>("AddItem");
  c.method<&Clear>("Clear");
  c.method<&SelectAll>("SelectAll");
  c.method<&Count>("Count");
  c.method<&GetItems>("GetItems");
  c.method<&SetItems>("SetItems");
  c.method<&GetTags>("GetTags");
  c.method<&SetTags>("SetTags");
  c.method<&GetItemIndex>("GetItemIndex");
  c.method<&SetItemIndex>("SetItemIndex");
  c.method<&GetSorted>("GetSorted");
  c.method<&SetSorted>("SetSorted");
  c.method<&GetAutoComplete>("GetAutoComplete");
  c.method<&SetAutoComplete>("SetAutoComplete");
  c.method<&GetOnChange>("GetOnChange");
  c.method<&SetOnChange>("SetOnChange");
}

}  // namespace kx::gui
