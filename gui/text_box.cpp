// CTextBox: construction, the Enter and Tab keys, and the published methods.
#include "gui/text_box.h"

#include <QKeyEvent>
#include <QPlainTextEdit>

#include "classes/class_builder.h"
#include "gui/application.h"
#include "gui/gui_classes.h"
#include "vm/strings.h"

namespace kx::gui {
namespace {

using runtime::Str;

// A text editor that leaves Enter and Tab to the window unless the script
// wants them.
class TextEditor : public QPlainTextEdit {
 public:
  bool wantReturns = false;
  bool wantTabs = false;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    if ((enter && !wantReturns && !(event->modifiers() & Qt::ControlModifier)) || (tab && !wantTabs)) {
      if (tab) focusNextPrevChild(event->key() == Qt::Key_Tab);
      else event->ignore();
      return;
    }
    QPlainTextEdit::keyPressEvent(event);
  }
};

}  // namespace

// --- CTextBox --------------------------------------------------------------------------

CTextBox::CTextBox(std::string_view text, int32_t left, int32_t top, int32_t width, int32_t height, bool readOnly)
    : CView(newWidget<TextEditor>()) {
  QPlainTextEdit& e = editor();
  e.setReadOnly(readOnly);
  e.setTabChangesFocus(true);
  construct(nullptr, left, top, width < 0 ? 185 : width, height < 0 ? 89 : height, text);
  watch(e.viewport());
  uint32_t self = handle();
  QObject::connect(&e, &QPlainTextEdit::textChanged, &e, guarded([self] {
    auto* box = dynamic_cast<CTextBox*>(classes::findObject(self));
    if (box && box->onChange)
      runHandler([&] { classes::fireEvent(box->onChange, static_cast<classes::CObject*>(box)); });
  }));
}

QPlainTextEdit& CTextBox::editor() const { return static_cast<QPlainTextEdit&>(widget()); }
std::string CTextBox::text() const { return editor().toPlainText().toStdString(); }
void CTextBox::setText(std::string_view text) { editor().setPlainText(qtText(text)); }

namespace {

CTextBox* CreateTextBox(Str text, int32_t left, int32_t top, int32_t width, int32_t height, bool readOnly,
                        classes::NoObject) {
  return new CTextBox(text.view(), left, top, width, height, readOnly);
}
void CopyToClipboard(CTextBox& self) { self.editor().copy(); }
void CutToClipboard(CTextBox& self) { self.editor().cut(); }
void PasteFromClipboard(CTextBox& self) { self.editor().paste(); }
void Undo(CTextBox& self) { self.editor().undo(); }
void Clear(CTextBox& self) { self.editor().clear(); }
void SelectAll(CTextBox& self) { self.editor().selectAll(); }
bool GetReadOnly(CTextBox& self) { return self.editor().isReadOnly(); }
void SetReadOnly(bool v, CTextBox& self) { self.editor().setReadOnly(v); }
bool GetWordWrap(CTextBox& self) { return self.editor().lineWrapMode() != QPlainTextEdit::NoWrap; }
void SetWordWrap(bool v, CTextBox& self) {
  self.editor().setLineWrapMode(v ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}
bool GetWantReturns(CTextBox& self) { return self.wantReturns; }
void SetWantReturns(bool v, CTextBox& self) {
  self.wantReturns = v;
  static_cast<TextEditor&>(self.editor()).wantReturns = v;
}
bool GetWantTabs(CTextBox& self) { return self.wantTabs; }
void SetWantTabs(bool v, CTextBox& self) {
  self.wantTabs = v;
  static_cast<TextEditor&>(self.editor()).wantTabs = v;
  self.editor().setTabChangesFocus(!v);
}
int32_t GetOnChange(CTextBox& self) { return self.onChange; }
void SetOnChange(int32_t v, CTextBox& self) { self.onChange = v; }

}  // namespace

void registerTextBoxClass() {
  auto c = classes::publishClass<CTextBox>();
  c.method<&CreateTextBox>("__Create");
  c.method<&CopyToClipboard>("CopyToClipboard");
  c.method<&CutToClipboard>("CutToClipboard");
  c.method<&PasteFromClipboard>("PasteFromClipboard");
  c.method<&Undo>("Undo");
  c.method<&Clear>("Clear");
  c.method<&SelectAll>("SelectAll");
  c.method<&GetReadOnly>("GetReadOnly");
  c.method<&SetReadOnly>("SetReadOnly");
  c.method<&GetWordWrap>("GetWordWrap");
  c.method<&SetWordWrap>("SetWordWrap");
  c.method<&GetWantReturns>("GetWantReturns");
  c.method<&SetWantReturns>("SetWantReturns");
  c.method<&GetWantTabs>("GetWantTabs");
  c.method<&SetWantTabs>("SetWantTabs");
  c.method<&GetOnChange>("GetOnChange");
  c.method<&SetOnChange>("SetOnChange");
}

}  // namespace kx::gui
