// CProgressBar: a progress bar with a position between Min and Max.
//
// The position is always kept inside the range (Qt would ignore a value
// outside it); StepIt past Max starts over at Min.  BorderWidth is an
// empty margin around the bar.
#include <algorithm>

#include <QProgressBar>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QStylePainter>

#include "classes/class_builder.h"
#include "gui/gui_classes.h"
#include "gui/view.h"

namespace kx::gui {
namespace {

class ProgressWidget : public QProgressBar {
 public:
  int32_t margin = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    option.rect = rect().adjusted(margin, margin, -margin, -margin);
    if (option.rect.isValid()) painter.drawControl(QStyle::CE_ProgressBar, option);
  }
};

class CProgressBar : public CView {
  KX_SCRIPT_CLASS(CProgressBar, CView)

 public:
  CProgressBar(int32_t left, int32_t top, int32_t width, int32_t height) : CView(newWidget<ProgressWidget>()) {
    bar().setRange(0, 100);
    bar().setValue(0);
    bar().setTextVisible(false);
    // A negative height is the platform's scroll-bar thickness.
    if (height < 0) height = bar().style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &bar());
    construct(nullptr, left, top, width < 0 ? 150 : width, height, "");
  }

  ProgressWidget& bar() const { return static_cast<ProgressWidget&>(widget()); }
  void setPosition(int64_t v) {
    bar().setValue(int(std::clamp<int64_t>(v, bar().minimum(), bar().maximum())));
  }

  int32_t step = 10;
  bool smooth = false;
};

CProgressBar* CreateProgressBar(int32_t left, int32_t top, int32_t width, int32_t height, classes::NoObject) {
  return new CProgressBar(left, top, width, height);
}
int32_t GetMin(CProgressBar& self) { return self.bar().minimum(); }
void SetMin(int32_t v, CProgressBar& self) {
  int32_t position = self.bar().value();
  self.bar().setMinimum(v);  // Max follows when it was below
  self.setPosition(position);
}
int32_t GetMax(CProgressBar& self) { return self.bar().maximum(); }
void SetMax(int32_t v, CProgressBar& self) {
  int32_t position = self.bar().value();
  self.bar().setMaximum(v);  // Min follows when it was above
  self.setPosition(position);
}
int32_t GetPosition(CProgressBar& self) { return self.bar().value(); }
void SetPosition(int32_t v, CProgressBar& self) { self.setPosition(v); }
int32_t GetStep(CProgressBar& self) { return self.step; }
void SetStep(int32_t v, CProgressBar& self) { self.step = v; }
void StepIt(CProgressBar& self) {
  QProgressBar& b = self.bar();
  int64_t next = int64_t(b.value()) + self.step;
  self.setPosition(next > b.maximum() || next < b.minimum() ? b.minimum() : next);
}
void StepBy(int32_t delta, CProgressBar& self) { self.setPosition(int64_t(self.bar().value()) + delta); }
int32_t GetOrientation(CProgressBar& self) { return self.bar().orientation() == Qt::Vertical ? 1 : 0; }
void SetOrientation(int32_t v, CProgressBar& self) { self.bar().setOrientation(v == 1 ? Qt::Vertical : Qt::Horizontal); }
// Qt's styles draw the bar in one piece either way; the value is kept.
bool GetSmooth(CProgressBar& self) { return self.smooth; }
void SetSmooth(bool v, CProgressBar& self) { self.smooth = v; }
int32_t GetBorderWidth(CProgressBar& self) { return self.bar().margin; }
void SetBorderWidth(int32_t v, CProgressBar& self) {
  self.bar().margin = std::max(v, 0);
  self.bar().update();
}

}  // namespace

void registerProgressBarClass() {
  auto c = classes::publishClass<CProgressBar>();
  c.method<&CreateProgressBar>("__Create");
  c.method<&GetMin>("GetMin");
  c.method<&SetMin>("SetMin");
  c.method<&GetMax>("GetMax");
  c.method<&SetMax>("SetMax");
  c.method<&GetPosition>("GetPosition");
  c.method<&SetPosition>("SetPosition");
  c.method<&GetStep>("GetStep");
  c.method<&SetStep>("SetStep");
  c.method<&StepIt>("StepIt");
  c.method<&StepBy>("StepBy");
  c.method<&GetOrientation>("GetOrientation");
  c.method<&SetOrientation>("SetOrientation");
  c.method<&GetSmooth>("GetSmooth");
  c.method<&SetSmooth>("SetSmooth");
  c.method<&GetBorderWidth>("GetBorderWidth");
  c.method<&SetBorderWidth>("SetBorderWidth");
}

}  // namespace kx::gui
