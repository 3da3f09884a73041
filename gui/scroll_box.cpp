// CScrollBox: a scrolling container whose children live in its inner widget.
//
// The children's widgets sit in the inner widget of a QScrollArea.  Align
// and Anchors lay them out in the visible part (the viewport); the inner
// widget is as large as the viewport or as the children reach, whichever is
// larger, so the bars appear when a child lies beyond the visible part.
#include <algorithm>

#include <QEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>

#include "classes/class_builder.h"
#include "gui/application.h"
#include "gui/gui_classes.h"
#include "gui/view.h"
#include "vm/errors.h"
#include "vm/strings.h"

namespace kx::gui {
namespace {

// A scroll area that can place its viewport and bars at once, also while
// hidden (Qt does it only when the area next gets a resize event).
class ScrollArea : public QScrollArea {
 public:
  void placeViewport() {
    if (placing_) return;
    placing_ = true;
    QResizeEvent resize(size(), size());
    QScrollArea::event(&resize);
    placing_ = false;
  }

 private:
  bool placing_ = false;
};

class CScrollBox;

// Follows the children of the inner widget and the size of the viewport.
class ExtentWatcher : public QObject {
 public:
  ExtentWatcher(uint32_t view, QObject* parent) : QObject(parent), view_(view) {}
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  uint32_t view_;
};

class CScrollBox : public CView {
  KX_SCRIPT_CLASS(CScrollBox, CView)

 public:
  CScrollBox(int32_t left, int32_t top, int32_t width, int32_t height) : CView(newWidget<ScrollArea>()) {
    ScrollArea& a = area();
    inner_ = new QWidget;
    inner_->setMouseTracking(true);
    a.setWidget(inner_);
    a.setWidgetResizable(false);
    a.viewport()->setMouseTracking(true);
    a.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTracking(false);
    watcher_ = new ExtentWatcher(handle(), &a);
    inner_->installEventFilter(watcher_);
    a.viewport()->installEventFilter(watcher_);
    construct(nullptr, left, top, width < 0 ? 185 : width, height < 0 ? 41 : height, "");
    fitInner();
  }
  ~CScrollBox() override {
    // The children go later, in CView's destructor: nothing is to follow them.
    delete watcher_.data();
  }

  ScrollArea& area() const { return static_cast<ScrollArea&>(widget()); }
  QWidget& clientArea() const override {
    widget();
    if (!inner_) throw EKXError("The control of this CScrollBox no longer exists");
    return *inner_;
  }
  QSize clientSize() const override {
    area().placeViewport();
    return area().viewport()->size();
  }
  void placeClientArea() override {
    area().placeViewport();
    fitInner();
  }

  // The inner widget covers the viewport and every visible child.
  void fitInner() {
    QWidget* w = widgetIfAlive();
    if (!w || !inner_) return;
    QSize size = area().viewport()->size();
    for (QObject* o : inner_->children()) {
      auto* child = qobject_cast<QWidget*>(o);
      if (!child || child->isHidden()) continue;
      QRect g = child->geometry();
      size = size.expandedTo(QSize(g.right() + 1, g.bottom() + 1));
    }
    if (inner_->size() != size) inner_->resize(size);
  }

  bool borderVisible() const { return area().frameShape() != QFrame::NoFrame; }
  void setBorderVisible(bool visible) {
    area().setFrameStyle(visible ? (QFrame::StyledPanel | QFrame::Sunken) : QFrame::NoFrame);
    layOutChildren();
  }
  bool tracking() const {
    return area().horizontalScrollBar()->hasTracking() || area().verticalScrollBar()->hasTracking();
  }
  void setTracking(bool value) {
    area().horizontalScrollBar()->setTracking(value);
    area().verticalScrollBar()->setTracking(value);
  }

 private:
  QPointer<QWidget> inner_;
  QPointer<ExtentWatcher> watcher_;
};

bool ExtentWatcher::eventFilter(QObject* watched, QEvent* event) {
  auto* box = dynamic_cast<CScrollBox*>(classes::findObject(view_));
  if (!box || !box->widgetIfAlive()) return false;
  QWidget& area = *box->widgetIfAlive();
  guarded([&] {
    if (watched == static_cast<QScrollArea&>(area).viewport()) {
      // Bars that come or go change the room of aligned children.
      if (event->type() == QEvent::Resize) box->layOutChildren();
      return;
    }
    if (watched == &box->clientArea()) {
      if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType()) {
          if (event->type() == QEvent::ChildAdded) child->installEventFilter(this);
          else child->removeEventFilter(this);
          box->fitInner();
        }
      }
      return;
    }
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
        box->fitInner();
        break;
      default:
        break;
    }
  })();
  return false;
}

CScrollBox* CreateScrollBox(int32_t left, int32_t top, int32_t width, int32_t height, classes::NoObject) {
  return new CScrollBox(left, top, width, height);
}
bool GetBorderVisible(CScrollBox& self) { return self.borderVisible(); }
void SetBorderVisible(bool v, CScrollBox& self) { self.setBorderVisible(v); }
bool GetTracking(CScrollBox& self) { return self.tracking(); }
void SetTracking(bool v, CScrollBox& self) { self.setTracking(v); }

}  // namespace

void registerScrollBoxClass() {
  auto c = classes::publishClass<CScrollBox>();
  c.method<&CreateScrollBox>("__Create");
  c.method<&GetBorderVisible>("GetBorderVisible");
  c.method<&SetBorderVisible>("SetBorderVisible");
  c.method<&GetTracking>("GetTracking");
  c.method<&SetTracking>("SetTracking");
}

}  // namespace kx::gui
