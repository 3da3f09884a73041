// CComponent and CView: the script's views, each on a Qt widget.
//
// A view holds its widget through a QPointer, so a widget that Qt destroyed
// (with its parent, or a window closed with the free action) leaves a view
// whose methods raise a clear error instead of touching freed memory.  The
// children of a view are the objects it owns in the object model
// (CObject::ownedObjects); the widgets of child views live in the view's
// client area.
//
// Geometry is the script's: Left, Top, Width and Height in the parent's
// client area, with Align and Anchors computed by our own code (layout.cpp)
// whenever the library or the user changes a container's size.  Every size
// change that the library makes asks OnCanResize first.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include "classes/component.h"
#include "classes/events.h"
#include "classes/object_model.h"
#include "gui/application.h"
#include "gui/event_errors.h"
#include "gui/qt_text.h"
#include "gui/view_events.h"
#include "gui/view_values.h"

namespace kx::gui {

class CView;
class ViewEvents;

using classes::CComponent;

// The view an object was inserted into, or nullptr.
CView* ownerView(const classes::CObject& component);

// Align values and anchor flags.
enum Align : int32_t { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
enum Anchor : int32_t { akTop = 1, akLeft = 2, akRight = 4, akBottom = 8 };

class CView : public CComponent {
  KX_SCRIPT_CLASS(CView, CComponent)

 public:
  // The common events, in the order of their handler fields.
  enum Event : int32_t {
    OnEnter, OnExit, OnClick, OnDblClick, OnResize, OnCanResize, OnKeyDown, OnKeyUp, OnKeyPress,
    OnMouseDown, OnMouseUp, OnMouseMove, OnMouseEnter, OnMouseLeave, kEventCount
  };
  std::array<int32_t, kEventCount> handlers{};

  // The widget; raises "The control of this <class> no longer exists" when
  // Qt has destroyed it.
  QWidget& widget() const;
  QWidget* widgetIfAlive() const noexcept { return widget_.data(); }
  // Where the widgets of child views live (the widget itself, or the inner
  // area of a window or scroll box).
  virtual QWidget& clientArea() const { return widget(); }

  // Children (the object model's owned objects).
  void insert(classes::CObject* child);
  void remove(classes::CObject* child);

  // Text: the caption or content; views without one keep it for the script.
  virtual std::string text() const { return text_; }
  virtual void setText(std::string_view text) { text_ = std::string(text); }

  // Geometry in the parent's client area.
  QRect bounds() const;
  // Sets the bounds as the script or the layout asks: OnCanResize decides a
  // change of size first; the children are laid out again and OnResize
  // follows when the size changed.  record keeps the new bounds as the ones
  // anchors keep their distances from.
  void setBounds(QRect bounds, bool record = true);
  // The client area's size, which windows and scroll boxes keep apart.
  virtual QSize clientSize() const { return clientArea().size(); }
  virtual void setClientSize(QSize size);

  // Layout.
  int32_t align() const noexcept { return align_; }
  void setAlign(int32_t align);
  int32_t anchors() const noexcept { return anchors_; }
  void setAnchors(int32_t anchors);
  int32_t borderWidth = 0;  // inside margin of aligned children (windows and panels)
  // Room of the client area that aligned children leave free besides
  // borderWidth (a group box's caption and frame).
  virtual QMargins alignMargins() const { return {}; }
  // Places the aligned and anchored children in the client area.
  void layOutChildren();
  // Places the client area inside the widget (windows: below the menu bar).
  virtual void placeClientArea() {}
  // Called before the widget takes new bounds (windows apply their size
  // constraints).
  virtual void prepareBounds(const QRect&) {}

  // Visibility: a view without a native parent is not on the screen, but
  // remembers whether it should be once inserted.
  virtual bool visible() const noexcept { return visible_; }
  virtual void setVisible(bool visible);

  // Colours and fonts as the script set them.
  int32_t color() const;
  void setColor(int32_t color);
  virtual int32_t defaultColor() const { return clBtnFace; }
  // A view that lets its parent show through never fills its background.
  virtual bool transparentBackground() const { return false; }
  bool parentColor = false;
  void setParentColor(bool value);
  int32_t fontColor() const;
  void setFontColor(int32_t color);
  bool parentFont = true;
  void setParentFont(bool value);
  void setFont(const QFont& font);
  int32_t fontCharset = 1;     // kept for the script; Qt chooses glyphs itself
  int32_t fontOrientation = 0;  // tenths of a degree, used when drawing text
  int32_t cursor = 0;
  void setCursor(int32_t cursor);

  // Hints: shown only while ShowHint is on (or the parent's, with
  // ParentShowHint).
  std::string hint;
  bool showHint = false;
  bool parentShowHint = true;
  bool hintsShown() const;

  bool doubleBuffered = false;  // Qt draws every widget double-buffered

  // Tab order among the siblings that stop on Tab; -1 = not in a container.
  int32_t tabOrder() const;
  void setTabOrder(int32_t order);
  bool tabStop() const;
  void setTabStop(bool value);

  // Fires a common event whose handler is set, as a nested run of the
  // machine; errors go to the application's error handling.
  template <class... A>
  void fire(Event event, A... args);

  // Whether OnClick comes from a signal of the widget (buttons) rather than
  // from a click of the mouse over it.
  bool clicksFromSignal = false;

 protected:
  // The view of widget, which it owns; construct() finishes the common part.
  explicit CView(QWidget* widget);
  ~CView() override;
  void construct(CView* parent, int32_t left, int32_t top, int32_t width, int32_t height,
                 std::string_view text);
  // Widgets inside a composite control whose input counts as the view's.
  void watch(QWidget* inner);
  // Applies colours, fonts and visibility to a widget that changed parent.
  void applyAppearance();
  void setVisibleFlag(bool visible) noexcept { visible_ = visible; }
  // Destroys the widget now, or once Qt's loop resumes when script code of
  // an event is running; the view stays, and its methods raise.
  void dropWidget();

 private:
  void applyPalette();
  void applyTabOrder();
  friend class ViewEvents;
  void recordAnchors();
  void reportResize();

  QPointer<QWidget> widget_;
  std::unique_ptr<ViewEvents> events_;
  std::string text_;
  int32_t align_ = alNone;
  int32_t anchors_ = akLeft | akTop;
  QRect anchorBounds_;       // the bounds anchors keep distances from
  QSize anchorParentSize_;   // the parent's client size when they were recorded
  QSize reportedSize_;       // the size OnResize last reported
  QSize laidOutSize_;        // the client size children were last placed in
  bool visible_ = true;
  int32_t color_ = clDefault;
  int32_t fontColor_ = clDefault;
  std::vector<CView*> tabList_;  // children that take part in the tab order, in order
  Qt::FocusPolicy focusPolicyWithTab_ = Qt::NoFocus;
};

// A new widget for a view, made once the application object exists (so
// that without a display nothing is made and "No display available" is
// raised).
template <class W>
W* newWidget() {
  application();
  return new W;
}

// The view whose handle is h, or nullptr.
CView* viewFromHandle(uint32_t h) noexcept;

template <class... A>
void CView::fire(Event event, A... args) {
  int32_t handler = handlers[size_t(event)];
  if (handler == 0) return;
  runHandler([&] { classes::fireEvent(handler, static_cast<classes::CObject*>(this), args...); });
}

}  // namespace kx::gui
