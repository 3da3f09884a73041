// CPanel: construction, the caption and the published methods.
#include "gui/panel.h"

#include <QFrame>
#include <QPainter>
#include <QStyle>

#include "classes/class_builder.h"
#include "gui/application.h"
#include "gui/gui_classes.h"
#include "vm/strings.h"

namespace kx::gui {
namespace {

using runtime::Str;

// A frame that shows the panel's caption centred inside its bevels, under
// the children.
class PanelFrame : public QFrame {
 public:
  // The text paintEvent draws. setText keeps it in step with CPanel::caption_ and calls update so
  // the change is shown.
  QString caption;

 protected:
  void paintEvent(QPaintEvent* event) override {
    // The bevel is drawn first and the caption over it, inside contentsRect so the text stays
    // within the bevel lines. An empty caption leaves only the frame.
    QFrame::paintEvent(event);
    if (caption.isEmpty()) return;
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), Qt::AlignCenter | Qt::TextSingleLine, palette(), isEnabled(),
                          caption, QPalette::WindowText);
  }
};

}  // namespace

// --- CPanel ---------------------------------------------------------------------------

CPanel::CPanel(int32_t left, int32_t top, int32_t width, int32_t height) : CView(newWidget<PanelFrame>()) {
  // The panel starts with a raised one-pixel bevel. A negative width or height gives the default
  // 185 x 41.
  frame().setFrameStyle(QFrame::Panel | QFrame::Raised);
  frame().setLineWidth(1);
  construct(nullptr, left, top, width < 0 ? 185 : width, height < 0 ? 41 : height, "");
}

// Every CPanel is built on a PanelFrame, which is a QFrame, so this cast of the view's widget
// holds.
QFrame& CPanel::frame() const { return static_cast<QFrame&>(widget()); }
void CPanel::setText(std::string_view text) {
  caption_ = std::string(text);
  // caption_ is stored before the cast, so text() returns the new caption whatever the cast gives.
  if (auto* f = dynamic_cast<PanelFrame*>(&frame())) {
    f->caption = qtText(text);
    f->update();
  }
}
// Any frame shape counts as visible. setFrameStyle leaves the line width alone, so a bevel width
// set earlier survives hiding and showing the border.
bool CPanel::borderVisible() const { return frame().frameShape() != QFrame::NoFrame; }
void CPanel::setBorderVisible(bool visible) {
  frame().setFrameStyle(visible ? (QFrame::Panel | QFrame::Raised) : QFrame::NoFrame);
}
// A negative width becomes 0.
void CPanel::setBevelWidth(int32_t width) { frame().setLineWidth(std::max(width, 0)); }

namespace {

CPanel* CreatePanel(int32_t left, int32_t top, int32_t width, int32_t height, classes::NoObject) {
  return new CPanel(left, top, width, height);
}
bool GetBorderVisible(CPanel& self) { return self.borderVisible(); }
void SetBorderVisible(bool v, CPanel& self) { self.setBorderVisible(v); }
int32_t GetBorderWidth(CPanel& self) { return self.borderWidth; }
// The bevel's width, which also keeps aligned children off the edge.
void SetBorderWidth(int32_t v, CPanel& self) {
  // Stored before layOutChildren so the layout sees the new width. For example, -3 is stored and
  // drawn as 0.
  self.borderWidth = std::max(v, 0);
  self.setBevelWidth(self.borderWidth);
  self.layOutChildren();
}

}  // namespace

void registerPanelClass() {
  auto c = classes::publishClass<CPanel>();
  c.method<&CreatePanel>("__Create");
  c.method<&GetBorderVisible>("GetBorderVisible");
  c.method<&SetBorderVisible>("SetBorderVisible");
  c.method<&GetBorderWidth>("GetBorderWidth");
  c.method<&SetBorderWidth>("SetBorderWidth");
}

}  // namespace kx::gui
