// The common events of a view: Qt's events of the view's widgets turned
// into the script's fourteen events (gui/view.h).
#pragma once

#include <cstdint>

#include <QObject>


class QKeyEvent;
class QMouseEvent;

namespace kx::gui {

class CView;

// Watches the widgets of one view.  It holds the view's handle rather than
// the view, so an event that arrives for a view already freed finds nothing.
class ViewEvents : public QObject {
 public:
  explicit ViewEvents(uint32_t view) : view_(view) {}
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The view is being freed: no event reaches it any more.
  void detach() noexcept { view_ = 0; }

 private:
  bool keyPressed(CView& view, QObject* target, QKeyEvent& event);
  bool keyReleased(CView& view, QKeyEvent& event);
  void mouse(CView& view, QObject* target, QMouseEvent& event);
  uint32_t view_;
  bool resending_ = false;  // a character OnKeyPress replaced is on its way
  bool pressedInside_ = false;
};

}  // namespace kx::gui
