// CLabel: a static text with its focus buddy, border and transparency.
//
// The label's accelerator (the letter after `&`) focuses its FocusView.  The
// label is its own Qt buddy while ShowAccelChar is on, so Qt hides the `&`
// and registers the shortcut even when no FocusView is set; the shortcut
// then finds the FocusView by handle, so a freed FocusView is simply gone.
#include <QEvent>
#include <QLabel>

#include "classes/class_builder.h"
#include "gui/application.h"
#include "gui/gui_classes.h"
#include "gui/view.h"
#include "vm/strings.h"

namespace kx::gui {
namespace {

using runtime::Str;

enum LabelBorder : int32_t { lbNone, lbSingle, lbSunken };

class LabelWidget : public QLabel {
 public:
  uint32_t view = 0;  // the CLabel's handle

 protected:
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
};

class CLabel : public CView {
  KX_SCRIPT_CLASS(CLabel, CView)

 public:
  CLabel(std::string_view text, int32_t left, int32_t top, CView* focusView)
      : CView(newWidget<LabelWidget>()) {
    LabelWidget& l = label();
    l.view = handle();
    l.setTextFormat(Qt::PlainText);
    l.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    construct(nullptr, left, top, 75, 25, text);
    setShowAccelChar(true);
    setFocusView(focusView);
  }

  LabelWidget& label() const { return static_cast<LabelWidget&>(widget()); }
  std::string text() const override { return text_; }
  void setText(std::string_view text) override {
    text_ = std::string(text);
    label().setText(qtText(text));
    fit();
  }

  CView* focusView() const { return viewFromHandle(focusView_); }
  void setFocusView(CView* view) { focusView_ = view ? view->handle() : 0; }

  // The accelerator was pressed: focus the FocusView if it can take it.
  void accelerate() {
    CView* target = focusView();
    QWidget* w = target ? target->widgetIfAlive() : nullptr;
    if (w && w->isEnabled() && w->isVisible() && w->focusPolicy() != Qt::NoFocus)
      w->setFocus(Qt::ShortcutFocusReason);
  }

  bool showAccelChar() const { return showAccelChar_; }
  void setShowAccelChar(bool value) {
    showAccelChar_ = value;
    label().setBuddy(value ? &label() : nullptr);
    fit();
  }

  int32_t alignment() const { return alignment_; }
  void setAlignment(int32_t value) {
    alignment_ = value;
    Qt::Alignment h = value == 1 ? Qt::AlignRight : value == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
    label().setAlignment(h | Qt::AlignTop);
  }

  int32_t borderStyle() const { return border_; }
  void setBorderStyle(int32_t value) {
    border_ = value;
    QLabel& l = label();
    switch (value) {
      case lbSingle:
        l.setFrameStyle(QFrame::Box | QFrame::Plain);
        l.setLineWidth(1);
        break;
      case lbSunken:
        l.setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
        break;
      default:
        l.setFrameStyle(QFrame::NoFrame);
        break;
    }
    fit();
  }

  // A transparent label lets its parent show through even when it has a
  // colour of its own.
  bool transparent() const { return transparent_; }
  void setTransparent(bool value) {
    transparent_ = value;
    applyAppearance();
    label().update();
  }
  bool transparentBackground() const override { return transparent_; }

  bool autoSize() const { return autoSize_; }
  void setAutoSize(bool value) {
    autoSize_ = value;
    fit();
  }

  // With AutoSize the label takes the size of its text (and border).
  void fit() {
    if (!autoSize_) return;
    QRect r = bounds();
    QSize hint = label().sizeHint();
    if (hint.isValid() && hint != r.size()) setBounds(QRect(r.topLeft(), hint));
  }

 private:
  std::string text_;
  uint32_t focusView_ = 0;
  bool showAccelChar_ = false;
  bool autoSize_ = false;
  bool transparent_ = false;
  int32_t alignment_ = 0;
  int32_t border_ = lbNone;
};

CLabel* labelFromHandle(uint32_t h) { return dynamic_cast<CLabel*>(classes::findObject(h)); }

// The only shortcut a label grabs is its accelerator; Qt's own handling
// would also click a button buddy, which a label's accelerator never does.
bool LabelWidget::event(QEvent* event) {
  if (event->type() == QEvent::Shortcut) {
    guarded([this] {
      if (CLabel* l = labelFromHandle(view)) l->accelerate();
    })();
    return true;
  }
  return QLabel::event(event);
}

void LabelWidget::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    guarded([this] {
      if (CLabel* l = labelFromHandle(view)) l->fit();
    })();
  }
}

CLabel* CreateLabel(Str text, int32_t left, int32_t top, CView* focusView, classes::NoObject) {
  return new CLabel(text.view(), left, top, focusView);
}
CView* GetFocusView(CLabel& self) { return self.focusView(); }
void SetFocusView(CView* v, CLabel& self) { self.setFocusView(v); }
bool GetAutoSize(CLabel& self) { return self.autoSize(); }
void SetAutoSize(bool v, CLabel& self) { self.setAutoSize(v); }
int32_t GetAlignment(CLabel& self) { return self.alignment(); }
void SetAlignment(int32_t v, CLabel& self) { self.setAlignment(v); }
bool GetTransparent(CLabel& self) { return self.transparent(); }
void SetTransparent(bool v, CLabel& self) { self.setTransparent(v); }
bool GetShowAccelChar(CLabel& self) { return self.showAccelChar(); }
void SetShowAccelChar(bool v, CLabel& self) { self.setShowAccelChar(v); }
int32_t GetBorderStyle(CLabel& self) { return self.borderStyle(); }
void SetBorderStyle(int32_t v, CLabel& self) { self.setBorderStyle(v); }

}  // namespace

void registerLabelClass() {
  auto c = classes::publishClass<CLabel>();
  c.method<&CreateLabel>("__Create");
  c.method<&GetAutoSize>("GetAutoSize");
  c.method<&SetAutoSize>("SetAutoSize");
  c.method<&GetAlignment>("GetAlignment");
  c.method<&SetAlignment>("SetAlignment");
  c.method<&GetTransparent>("GetTransparent");
  c.method<&SetTransparent>("SetTransparent");
  c.method<&GetShowAccelChar>("GetShowAccelChar");
  c.method<&SetShowAccelChar>("SetShowAccelChar");
  c.method<&GetBorderStyle>("GetBorderStyle");
  c.method<&SetBorderStyle>("SetBorderStyle");
  c.method<&GetFocusView>("GetFocusView");
  c.method<&SetFocusView>("SetFocusView");
}

}  // namespace kx::gui
