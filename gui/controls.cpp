// CButton, CPanel and CTextBox: construction and published methods.
#include "gui/controls.h"

#include <QFrame>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>

#include "classes/class_builder.h"
#include "gui/application.h"
#include "gui/gui_classes.h"
#include "gui/pictures.h"
#include "gui/window.h"
#include "vm/strings.h"

namespace kx::gui {
namespace {

using runtime::Str;

// Converts by explicit length, so the view needs no terminating zero and embedded zero bytes are
// kept.
QString qtText(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Calls application() before building the widget, so no widget exists before the application
// object; without a display, or off the main thread, the control's constructor raises from there.
template <class W>
W* made() {
  application();
  return new W;
}

// The window a control sits in, if any.
CWindow* windowOf(CView& view) {
  // Walks up the owners to the nearest CWindow: a button in a panel inside a window finds the
  // window two steps up, and a control with no window ancestor gets null.
  for (CView* up = view.ownerView(); up; up = up->ownerView())
    if (auto* window = dynamic_cast<CWindow*>(up)) return window;
  return nullptr;
}

// A text editor that leaves Enter and Tab to the window unless the script
// wants them.
class TextEditor : public QPlainTextEdit {
 public:
  // Copies of the CTextBox fields of the same names, set by SetWantReturns and SetWantTabs; the
  // key handler reads only these.
  bool wantReturns = false;
  bool wantTabs = false;

 protected:
  // Enter without WantReturns is ignored so it travels on to the window, while Ctrl+Enter still
  // inserts a line; Tab without WantTabs moves focus forward and Shift+Tab (delivered as Backtab)
  // moves it back.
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

// --- CButton -------------------------------------------------------------------------

CButton::CButton(std::string_view text, int32_t left, int32_t top, int32_t width, int32_t height, int32_t onClick)
    : CView(made<QPushButton>()) {
  clicksFromSignal = true;
  handlers[OnClick] = onClick;
  // Without auto-default a button does not become the default merely by taking focus, so Enter
  // reaches only the button whose Default is set.
  button().setAutoDefault(false);
  // The slot keeps the handle and looks the object up at each click, so a click on a freed button
  // finds nothing.
  uint32_t self = handle();
  QObject::connect(&button(), &QPushButton::clicked, &button(), guarded([self] {
    if (auto* b = dynamic_cast<CButton*>(classes::findObject(self))) b->clicked();
  }));
  // A negative width or height picks 75 by 25.
  construct(nullptr, left, top, width < 0 ? 75 : width, height < 0 ? 25 : height, text);
}

QPushButton& CButton::button() const { return static_cast<QPushButton&>(widget()); }
std::string CButton::text() const { return button().text().toStdString(); }
void CButton::setText(std::string_view text) { button().setText(qtText(text)); }

// The click handler first; then a ModalResult ends the modal window.
void CButton::clicked() {
  // The OnClick handler may free the button, so the handle is kept and the object looked up again
  // afterwards; with ModalResult 1, a surviving button inside a window ends that window's modal
  // run with 1.
  uint32_t self = handle();
  fire(OnClick);
  auto* me = dynamic_cast<CButton*>(classes::findObject(self));
  if (!me || me->modalResult == 0) return;
  if (CWindow* window = windowOf(*me)) window->setModalResult(me->modalResult);
}

// --- CPanel ---------------------------------------------------------------------------

CPanel::CPanel(int32_t left, int32_t top, int32_t width, int32_t height) : CView(made<QFrame>()) {
  // Starts as a raised panel with a one-pixel bevel; negative sizes pick 185 by 41.
  frame().setFrameStyle(QFrame::Panel | QFrame::Raised);
  frame().setLineWidth(1);
  construct(nullptr, left, top, width < 0 ? 185 : width, height < 0 ? 41 : height, "");
}

QFrame& CPanel::frame() const { return static_cast<QFrame&>(widget()); }
// The caption is only stored, for text() to return; the frame draws no text.
void CPanel::setText(std::string_view text) { caption_ = std::string(text); }
// Any frame shape except NoFrame counts as a visible border.
bool CPanel::borderVisible() const { return frame().frameShape() != QFrame::NoFrame; }
void CPanel::setBorderVisible(bool visible) {
  // Showing the border again restores the raised panel; setFrameStyle leaves the line width as it
  // was.
  frame().setFrameStyle(visible ? (QFrame::Panel | QFrame::Raised) : QFrame::NoFrame);
}
// A negative bevel width is drawn as zero.
void CPanel::setBevelWidth(int32_t width) { frame().setLineWidth(std::max(width, 0)); }

// --- CTextBox --------------------------------------------------------------------------

CTextBox::CTextBox(std::string_view text, int32_t left, int32_t top, int32_t width, int32_t height, bool readOnly)
    : CView(made<TextEditor>()) {
  QPlainTextEdit& e = editor();
  // Tab changes focus by default, matching WantTabs starting false.
  e.setReadOnly(readOnly);
  e.setTabChangesFocus(true);
  // A negative width or height picks 185 by 89; the initial text is set before the change signal
  // is connected, so it fires no OnChange.
  construct(nullptr, left, top, width < 0 ? 185 : width, height < 0 ? 89 : height, text);
  // The editor's mouse and paint events arrive at its viewport rather than at the editor itself,
  // so the viewport is watched as well.
  watch(e.viewport());
  uint32_t self = handle();
  // textChanged is emitted by setPlainText and Clear too, so OnChange reports the script's own
  // changes as well as the user's; zero means no handler.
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

CButton* CreateButton(Str text, int32_t left, int32_t top, int32_t width, int32_t height, int32_t onClick,
                      classes::NoObject) {
  return new CButton(text.view(), left, top, width, height, onClick);
}
// Only the picture's icon is used; the button shows it at the button's icon size.
void SetImage(Str name, CButton& self) { self.button().setIcon(loadPicture(name.view()).icon); }
int32_t GetModalResult(CButton& self) { return self.modalResult; }
void SetModalResult(int32_t v, CButton& self) { self.modalResult = v; }
bool GetDefault(CButton& self) { return self.button().isDefault(); }
void SetDefault(bool v, CButton& self) { self.button().setDefault(v); }
bool GetCancel(CButton& self) { return self.cancel; }
void SetCancel(bool v, CButton& self) {
  self.cancel = v;
  self.button().setProperty("kxCancel", v);
}

CPanel* CreatePanel(int32_t left, int32_t top, int32_t width, int32_t height, classes::NoObject) {
  return new CPanel(left, top, width, height);
}
bool GetBorderVisible(CPanel& self) { return self.borderVisible(); }
void SetBorderVisible(bool v, CPanel& self) { self.setBorderVisible(v); }
int32_t GetBorderWidth(CPanel& self) { return self.borderWidth; }
// The bevel's width, which also keeps aligned children off the edge.
void SetBorderWidth(int32_t v, CPanel& self) {
  self.borderWidth = std::max(v, 0);
  self.setBevelWidth(self.borderWidth);
  self.layOutChildren();
}

CTextBox* CreateTextBox(Str text, int32_t left, int32_t top, int32_t width, int32_t height, bool readOnly,
                        classes::NoObject) {
  return new CTextBox(text.view(), left, top, width, height, readOnly);
}
// Copy, cut, paste and undo go through the editor and the system clipboard, acting on the current
// selection.
void CopyToClipboard(CTextBox& self) { self.editor().copy(); }
void CutToClipboard(CTextBox& self) { self.editor().cut(); }
void PasteFromClipboard(CTextBox& self) { self.editor().paste(); }
void Undo(CTextBox& self) { self.editor().undo(); }
void Clear(CTextBox& self) { self.editor().clear(); }
void SelectAll(CTextBox& self) { self.editor().selectAll(); }
bool GetReadOnly(CTextBox& self) { return self.editor().isReadOnly(); }
void SetReadOnly(bool v, CTextBox& self) { self.editor().setReadOnly(v); }
// Any wrap mode other than NoWrap counts as on; turning it on wraps at the widget's width.
bool GetWordWrap(CTextBox& self) { return self.editor().lineWrapMode() != QPlainTextEdit::NoWrap; }
void SetWordWrap(bool v, CTextBox& self) {
  self.editor().setLineWrapMode(v ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}
bool GetWantReturns(CTextBox& self) { return self.wantReturns; }
// The script's field and the editor's copy are kept in step, since the key handler reads only the
// editor's.
void SetWantReturns(bool v, CTextBox& self) {
  self.wantReturns = v;
  static_cast<TextEditor&>(self.editor()).wantReturns = v;
}
bool GetWantTabs(CTextBox& self) { return self.wantTabs; }
// When tabs are wanted, tabChangesFocus is turned off so the editor inserts the tab itself instead
// of moving focus.
void SetWantTabs(bool v, CTextBox& self) {
  self.wantTabs = v;
  static_cast<TextEditor&>(self.editor()).wantTabs = v;
  self.editor().setTabChangesFocus(!v);
}
int32_t GetOnChange(CTextBox& self) { return self.onChange; }
void SetOnChange(int32_t v, CTextBox& self) { self.onChange = v; }

}  // namespace

// Publishes the button to scripts, binding each script method name to its function.
void registerButtonClass() {
  auto c = classes::publishClass<CButton>();
  c.method<&CreateButton>("__Create");
  c.method<&SetImage>("SetImage");
  c.method<&GetModalResult>("GetModalResult");
  c.method<&SetModalResult>("SetModalResult");
  c.method<&GetDefault>("GetDefault");
  c.method<&SetDefault>("SetDefault");
  c.method<&GetCancel>("GetCancel");
  c.method<&SetCancel>("SetCancel");
}

void registerPanelClass() {
  auto c = classes::publishClass<CPanel>();
  c.method<&CreatePanel>("__Create");
  c.method<&GetBorderVisible>("GetBorderVisible");
  c.method<&SetBorderVisible>("SetBorderVisible");
  c.method<&GetBorderWidth>("GetBorderWidth");
  c.method<&SetBorderWidth>("SetBorderWidth");
}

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
