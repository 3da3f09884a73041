// The common events: Qt's focus, mouse, key and resize events of a view's
// widgets, passed to the script's handlers.
//
// Focus that comes and goes with the activation of the window (or a popup
// menu) is not the control's own: OnEnter and OnExit ignore it.  A key
// whose OnKeyDown or OnKeyUp sets Key to 0 does nothing more; OnKeyPress
// may swallow the character (0) or replace it, and the replacement is typed
// in its place without reaching the script a second time.  Characters
// outside ASCII reach OnKeyPress as their first byte and are replaced only
// by ASCII or Latin-1 characters.
#include "gui/view_events.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include "gui/view.h"

namespace kx::gui {
namespace {

bool ownFocusChange(const QFocusEvent& event) {
  return event.reason() != Qt::ActiveWindowFocusReason && event.reason() != Qt::PopupFocusReason;
}

}  // namespace

bool ViewEvents::eventFilter(QObject* watched, QEvent* event) {
  CView* view = viewFromHandle(view_);
  if (!view || !view->widgetIfAlive()) return false;
  switch (event->type()) {
    case QEvent::FocusIn:
      if (ownFocusChange(*static_cast<QFocusEvent*>(event))) view->fire(CView::OnEnter);
      return false;
    case QEvent::FocusOut:
      if (ownFocusChange(*static_cast<QFocusEvent*>(event))) view->fire(CView::OnExit);
      return false;
    // The mouse enters and leaves the view's own widget; an inner widget
    // of a composite control lies inside it.
    case QEvent::Enter:
      if (watched == view->widgetIfAlive()) view->fire(CView::OnMouseEnter);
      return false;
    case QEvent::Leave:
      if (watched == view->widgetIfAlive()) view->fire(CView::OnMouseLeave);
      return false;
    case QEvent::KeyPress:
      return keyPressed(*view, watched, *static_cast<QKeyEvent*>(event));
    case QEvent::KeyRelease:
      return keyReleased(*view, *static_cast<QKeyEvent*>(event));
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
      mouse(*view, watched, *static_cast<QMouseEvent*>(event));
      return false;
    case QEvent::ToolTip:
      return !view->hintsShown();  // swallowed while hints are off
    case QEvent::Resize:
      if (watched == view->widgetIfAlive()) {
        uint32_t self = view_;
        if (&view->clientArea() == watched) view->layOutChildren();
        if ((view = viewFromHandle(self))) view->reportResize();
      }
      return false;
    default:
      return false;
  }
}

bool ViewEvents::keyPressed(CView& view, QObject* target, QKeyEvent& event) {
  if (resending_) return false;
  uint32_t self = view_;
  if (view.handlers[CView::OnKeyDown]) {
    uint16_t key = uint16_t(virtualKey(event));
    int32_t handler = view.handlers[CView::OnKeyDown];
    int32_t shift = shiftState(event.modifiers());
    runHandler([&] { classes::fireEvent(handler, static_cast<classes::CObject*>(&view), classes::varArg(key), shift); });
    if (key == 0) return true;
  }
  CView* again = viewFromHandle(self);
  QByteArray text = event.text().toUtf8();
  if (!again || text.isEmpty() || !again->handlers[CView::OnKeyPress]) return false;
  uint8_t typed = uint8_t(text[0]);
  uint8_t key = typed;
  int32_t handler = again->handlers[CView::OnKeyPress];
  runHandler([&] { classes::fireEvent(handler, static_cast<classes::CObject*>(again), classes::varArg(key)); });
  if (key == 0) return true;
  if (key == typed) return false;
  // Typed in place of the original, which goes no further.
  QString replaced{QChar(char16_t(key))};
  QKeyEvent press(QEvent::KeyPress, 0, event.modifiers(), replaced);
  resending_ = true;
  QApplication::sendEvent(target, &press);
  resending_ = false;
  return true;
}

bool ViewEvents::keyReleased(CView& view, QKeyEvent& event) {
  if (!view.handlers[CView::OnKeyUp] || event.isAutoRepeat()) return false;
  uint16_t key = uint16_t(virtualKey(event));
  int32_t handler = view.handlers[CView::OnKeyUp];
  int32_t shift = shiftState(event.modifiers());
  runHandler([&] { classes::fireEvent(handler, static_cast<classes::CObject*>(&view), classes::varArg(key), shift); });
  return key == 0;
}

void ViewEvents::mouse(CView& view, QObject* target, QMouseEvent& event) {
  QWidget* from = qobject_cast<QWidget*>(target);
  QWidget* own = view.widgetIfAlive();
  QPoint at = event.position().toPoint();
  if (from && own && from != own) at = from->mapTo(own, at);
  uint32_t self = view_;
  switch (event.type()) {
    case QEvent::MouseMove:
      view.fire(CView::OnMouseMove, shiftState(event.modifiers(), event.buttons()), at.x(), at.y());
      return;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      bool dbl = event.type() == QEvent::MouseButtonDblClick;
      if (event.button() == Qt::LeftButton) pressedInside_ = !dbl;
      if (dbl && event.button() == Qt::LeftButton) view.fire(CView::OnDblClick);
      CView* again = viewFromHandle(self);
      std::optional<int32_t> button = mouseButton(event.button());
      if (again && button)
        again->fire(CView::OnMouseDown, *button, shiftState(event.modifiers(), event.buttons(), dbl), at.x(), at.y());
      return;
    }
    case QEvent::MouseButtonRelease: {
      std::optional<int32_t> button = mouseButton(event.button());
      if (button) view.fire(CView::OnMouseUp, *button, shiftState(event.modifiers(), event.buttons()), at.x(), at.y());
      CView* again = viewFromHandle(self);
      bool click = event.button() == Qt::LeftButton && pressedInside_;
      pressedInside_ = false;
      if (again && click && !again->clicksFromSignal && again->widgetIfAlive() &&
          again->widgetIfAlive()->rect().contains(at))
        again->fire(CView::OnClick);
      return;
    }
    default:
      return;
  }
}

}  // namespace kx::gui
