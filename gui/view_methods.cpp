// The published methods of CComponent and CView.
#include <QApplication>
#include <QFont>

#include "classes/class_builder.h"
#include "gui/gui_classes.h"
#include "gui/view.h"
#include "vm/errors.h"
#include "vm/strings.h"
#include "vm/value_types.h"

namespace kx::gui {
namespace {

using classes::CObject;
using runtime::Str;

// --- Visibility and focus ---------------------------------------------------------

void Show(CView& self) { self.setVisible(true); }
// Show and Hide both go through setVisible, so a view that has no native parent yet remembers the
// wish and shows or hides once it is inserted.
void Hide(CView& self) { self.setVisible(false); }
// Qt::OtherFocusReason is neither the window-activation nor the popup reason, so the focus-in that
// follows counts as the control's own and OnEnter can fire for it.
void SetFocus(CView& self) { self.widget().setFocus(Qt::OtherFocusReason); }
// Invalidate only schedules a paint with update(); Update below paints at once with repaint().
// Both go through widget(), which raises when Qt has destroyed the widget.
void Invalidate(CView& self) { self.widget().update(); }
void Update(CView& self) { self.widget().repaint(); }
bool Focused(CView& self) { return self.widget().hasFocus(); }
// winId gives the widget a native window if it had none, so asking for Handle can change how the
// widget is shown; the id is converted to int32_t for the script.
int32_t Handle(CView& self) { return int32_t(self.widget().winId()); }

// --- Children -----------------------------------------------------------------

CObject* Components(int32_t index, CView& self) {
  // The list holds every owned object, views or not, in the order the object model keeps them.
  const auto& list = self.ownedObjects();
  // Valid indices run from 0 to count-1: with 3 owned objects, index 3 or -1 raises ERangeError
  // with an empty message.
  if (index < 0 || size_t(index) >= list.size()) throw ERangeError("");
  return list[size_t(index)];
}
// Counts all owned objects, the same list that Components indexes.
int32_t ComponentCount(CView& self) { return int32_t(self.ownedObjects().size()); }
void Insert(CObject* child, CView& self) { self.insert(child); }
void Remove(CObject* child, CView& self) { self.remove(child); }
// Linear search by pointer identity: it returns the first position holding child, or -1 when child
// is absent or null.
int32_t IndexOf(CObject* child, CView& self) {
  const auto& list = self.ownedObjects();
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == child) return int32_t(i);
  return -1;
}

// --- Geometry -----------------------------------------------------------------

TRect BoundsRect(CView& self) {
  QRect r = self.bounds();
  // Right and Bottom are left+width and top+height, not QRect::right(), which is one less: left 10
  // with width 100 gives Right 110.
  return TRect{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}
TRect ClientRect(CView& self) {
  QSize s = self.clientSize();
  // The origin is the client area's own corner, so Left and Top are always 0 here.
  return TRect{0, 0, s.width(), s.height()};
}
TPoint ClientOrigin(CView& self) {
  // Maps the client area's top-left corner to screen coordinates; for a window whose client area
  // is an inner widget, that is the inner widget's corner, not the frame's.
  QPoint p = self.clientArea().mapToGlobal(QPoint(0, 0));
  return TPoint{p.x(), p.y()};
}
int32_t GetLeft(CView& self) { return self.bounds().x(); }
int32_t GetTop(CView& self) { return self.bounds().y(); }
int32_t GetWidth(CView& self) { return self.bounds().width(); }
int32_t GetHeight(CView& self) { return self.bounds().height(); }
// moveLeft keeps the width; the call records the new bounds for anchors because record defaults to
// true.
void SetLeft(int32_t v, CView& self) { QRect r = self.bounds(); r.moveLeft(v); self.setBounds(r); }
void SetTop(int32_t v, CView& self) { QRect r = self.bounds(); r.moveTop(v); self.setBounds(r); }
// Negative widths are clamped, so SetWidth(-5) gives width 0; setWidth keeps Left, and setBounds
// asks OnCanResize before the size changes.
void SetWidth(int32_t v, CView& self) { QRect r = self.bounds(); r.setWidth(std::max(v, 0)); self.setBounds(r); }
void SetHeight(int32_t v, CView& self) { QRect r = self.bounds(); r.setHeight(std::max(v, 0)); self.setBounds(r); }
int32_t GetClientWidth(CView& self) { return self.clientSize().width(); }
int32_t GetClientHeight(CView& self) { return self.clientSize().height(); }
// The other dimension is read back from the current client size, so only the width changes;
// resizing the whole view is left to setClientSize.
void SetClientWidth(int32_t v, CView& self) { self.setClientSize(QSize(std::max(v, 0), self.clientSize().height())); }
void SetClientHeight(int32_t v, CView& self) { self.setClientSize(QSize(self.clientSize().width(), std::max(v, 0))); }
// One setBounds call for all four values, so OnCanResize and OnResize run once instead of once per
// property.
void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height, CView& self) {
  self.setBounds(QRect(left, top, std::max(width, 0), std::max(height, 0)));
}

// --- Text, colour and font -------------------------------------------------------

String GetText(CView& self) { return String(self.text()); }
void SetText(Str text, CView& self) { self.setText(text.view()); }
int32_t GetColor(CView& self) { return self.color(); }
void SetColor(int32_t color, CView& self) { self.setColor(color); }

// Each font setter starts from the widget's current font and changes one attribute, so the others
// stay as they were.
QFont fontOf(CView& self) { return self.widget().font(); }
String GetFontName(CView& self) { return String(fontOf(self).family().toStdString()); }
void SetFontName(Str name, CView& self) {
  QFont f = fontOf(self);
  f.setFamily(qtText(name.view()));
  self.setFont(f);
}
int32_t GetFontSize(CView& self) {
  QFont f = fontOf(self);
  // When pointSize is not positive, pointSizeF is used, truncated toward zero by the conversion.
  return f.pointSize() > 0 ? f.pointSize() : int32_t(f.pointSizeF());
}
void SetFontSize(int32_t size, CView& self) {
  QFont f = fontOf(self);
  // A size of 0 or below keeps the current size, yet setFont still runs with the unchanged font.
  if (size > 0) f.setPointSize(size);
  self.setFont(f);
}
int32_t GetFontColor(CView& self) { return self.fontColor(); }
void SetFontColor(int32_t color, CView& self) { self.setFontColor(color); }
int32_t GetFontStyle(CView& self) {
  QFont f = fontOf(self);
  // Style bits: 1 bold, 2 italic, 4 underline, 8 strike-out; bold and underline give 5.
  return (f.bold() ? 1 : 0) | (f.italic() ? 2 : 0) | (f.underline() ? 4 : 0) | (f.strikeOut() ? 8 : 0);
}
void SetFontStyle(int32_t style, CView& self) {
  QFont f = fontOf(self);
  // Each of the four bits sets or clears its attribute, so SetFontStyle(0) clears all four; higher
  // bits are ignored.
  f.setBold(style & 1);
  f.setItalic(style & 2);
  f.setUnderline(style & 4);
  f.setStrikeOut(style & 8);
  self.setFont(f);
}
int32_t GetFontCharset(CView& self) { return self.fontCharset; }
// Only the low byte is kept, so 0x1FF is stored as 0xFF; the value is kept for the script and
// never applied to the Qt font.
void SetFontCharset(int32_t charset, CView& self) { self.fontCharset = charset & 0xFF; }
int32_t GetFontOrientation(CView& self) { return self.fontOrientation; }
// Stored as given, with no range check; it is read when text is drawn.
void SetFontOrientation(int32_t orientation, CView& self) { self.fontOrientation = orientation; }
void SetFont(Str name, int32_t size, int32_t color, int32_t style, int32_t charset, int32_t orientation, CView& self) {
  // Each step reads the widget's font again, so the name set here survives the size and style
  // steps that follow; style is applied last.
  SetFontName(name, self);
  SetFontSize(size, self);
  SetFontColor(color, self);
  SetFontCharset(charset, self);
  SetFontOrientation(orientation, self);
  SetFontStyle(style, self);
}

// --- State ------------------------------------------------------------------------

bool GetEnabled(CView& self) { return self.widget().isEnabled(); }
// Disabling a widget in Qt also disables its child widgets, so the views in its client area stop
// taking input.
void SetEnabled(bool v, CView& self) { self.widget().setEnabled(v); }
// Returns the remembered flag rather than QWidget::isVisible, so it can be true for a view not yet
// on the screen.
bool GetVisible(CView& self) { return self.visible(); }
void SetVisible(bool v, CView& self) { self.setVisible(v); }
bool GetTabStop(CView& self) { return self.tabStop(); }
void SetTabStop(bool v, CView& self) { self.setTabStop(v); }
int32_t GetTabOrder(CView& self) { return self.tabOrder(); }
// Narrowed to int16_t before it reaches setTabOrder: 70000 becomes 4464.
void SetTabOrder(int32_t v, CView& self) { self.setTabOrder(int16_t(v)); }
int32_t GetAnchors(CView& self) { return self.anchors(); }
// Anchor bits are akTop 1, akLeft 2, akRight 4 and akBottom 8; a new view starts with
// akLeft|akTop, that is 3.
void SetAnchors(int32_t v, CView& self) { self.setAnchors(v); }
int32_t GetAlign(CView& self) { return self.align(); }
// Align values run from alNone (0) to alCustom (6).
void SetAlign(int32_t v, CView& self) { self.setAlign(v); }
bool GetDoubleBuffered(CView& self) { return self.doubleBuffered; }
// Only stored for the script; Qt draws every widget double-buffered either way.
void SetDoubleBuffered(bool v, CView& self) { self.doubleBuffered = v; }
int32_t GetCursor(CView& self) { return self.cursor; }
void SetCursor(int32_t v, CView& self) { self.setCursor(v); }

// --- Hints and parent properties -----------------------------------------------------

String GetHint(CView& self) { return String(self.hint); }
// The hint text goes into the widget's tooltip right away; the event filter swallows the tooltip
// event whenever hintsShown() is false.
void SetHint(Str hint, CView& self) {
  self.hint = std::string(hint.view());
  self.widget().setToolTip(qtText(hint.view()));
}
bool GetShowHint(CView& self) { return self.showHint; }
void SetShowHint(bool v, CView& self) {
  self.showHint = v;
  // Turning ShowHint on clears ParentShowHint so the view's own setting counts; turning it off
  // leaves ParentShowHint as it was.
  if (v) self.parentShowHint = false;
}
bool GetParentShowHint(CView& self) { return self.parentShowHint; }
void SetParentShowHint(bool v, CView& self) { self.parentShowHint = v; }
bool GetParentColor(CView& self) { return self.parentColor; }
void SetParentColor(bool v, CView& self) { self.setParentColor(v); }
bool GetParentFont(CView& self) { return self.parentFont; }
void SetParentFont(bool v, CView& self) { self.setParentFont(v); }

// --- Events -------------------------------------------------------------------------

template <CView::Event E>
void publishEvent(classes::ClassBuilder<CView>& c, const char* name) {
  // The published name is "On" followed by name, bound to slot E of handlers, which holds the
  // handler that CView::fire reads.
  c.handler<&CView::handlers, size_t(E)>(std::string("On") + name);
}

}  // namespace

// Publishes CView to the script; every wrapper above takes its arguments first and the view last.
void registerViewClass() {
  auto c = classes::publishClass<CView>();
  c.method<&Show>("Show");
  c.method<&Hide>("Hide");
  c.method<&SetFocus>("SetFocus");
  c.method<&Invalidate>("Invalidate");
  c.method<&Update>("Update");
  c.method<&Focused>("Focused");
  c.method<&Handle>("Handle");
  c.method<&Components>("Components");
  c.method<&ComponentCount>("ComponentCount");
  c.method<&Insert>("Insert");
  c.method<&Remove>("Remove");
  c.method<&IndexOf>("IndexOf");
  c.method<&BoundsRect>("BoundsRect");
  c.method<&ClientRect>("ClientRect");
  c.method<&ClientOrigin>("ClientOrigin");
  c.method<&GetLeft>("GetLeft");
  c.method<&SetLeft>("SetLeft");
  c.method<&GetTop>("GetTop");
  c.method<&SetTop>("SetTop");
  c.method<&GetWidth>("GetWidth");
  c.method<&SetWidth>("SetWidth");
  c.method<&GetHeight>("GetHeight");
  c.method<&SetHeight>("SetHeight");
  c.method<&GetClientWidth>("GetClientWidth");
  c.method<&SetClientWidth>("SetClientWidth");
  c.method<&GetClientHeight>("GetClientHeight");
  c.method<&SetClientHeight>("SetClientHeight");
  c.method<&SetBounds>("SetBounds");
  c.method<&GetText>("GetText");
  c.method<&SetText>("SetText");
  c.method<&GetColor>("GetColor");
  c.method<&SetColor>("SetColor");
  c.method<&GetFontName>("GetFontName");
  c.method<&SetFontName>("SetFontName");
  c.method<&GetFontSize>("GetFontSize");
  c.method<&SetFontSize>("SetFontSize");
  c.method<&GetFontColor>("GetFontColor");
  c.method<&SetFontColor>("SetFontColor");
  c.method<&GetFontStyle>("GetFontStyle");
  c.method<&SetFontStyle>("SetFontStyle");
  c.method<&GetFontCharset>("GetFontCharset");
  c.method<&SetFontCharset>("SetFontCharset");
  c.method<&GetFontOrientation>("GetFontOrientation");
  c.method<&SetFontOrientation>("SetFontOrientation");
  c.method<&SetFont>("SetFont");
  c.method<&GetEnabled>("GetEnabled");
  c.method<&SetEnabled>("SetEnabled");
  c.method<&GetVisible>("GetVisible");
  c.method<&SetVisible>("SetVisible");
  c.method<&GetTabStop>("GetTabStop");
  c.method<&SetTabStop>("SetTabStop");
  c.method<&GetTabOrder>("GetTabOrder");
  c.method<&SetTabOrder>("SetTabOrder");
  c.method<&GetAnchors>("GetAnchors");
  c.method<&SetAnchors>("SetAnchors");
  c.method<&GetAlign>("GetAlign");
  c.method<&SetAlign>("SetAlign");
  c.method<&GetDoubleBuffered>("GetDoubleBuffered");
  c.method<&SetDoubleBuffered>("SetDoubleBuffered");
  c.method<&GetCursor>("GetCursor");
  c.method<&SetCursor>("SetCursor");
  c.method<&GetHint>("GetHint");
  c.method<&SetHint>("SetHint");
  c.method<&GetShowHint>("GetShowHint");
  c.method<&SetShowHint>("SetShowHint");
  c.method<&GetParentShowHint>("GetParentShowHint");
  c.method<&SetParentShowHint>("SetParentShowHint");
  c.method<&GetParentColor>("GetParentColor");
  c.method<&SetParentColor>("SetParentColor");
  c.method<&GetParentFont>("GetParentFont");
  c.method<&SetParentFont>("SetParentFont");
  // Events are published in the order of the Event enum, which is the order of the handlers array.
  publishEvent<CView::OnEnter>(c, "Enter");
  publishEvent<CView::OnExit>(c, "Exit");
  publishEvent<CView::OnClick>(c, "Click");
  publishEvent<CView::OnDblClick>(c, "DblClick");
  publishEvent<CView::OnResize>(c, "Resize");
  publishEvent<CView::OnCanResize>(c, "CanResize");
  publishEvent<CView::OnKeyDown>(c, "KeyDown");
  publishEvent<CView::OnKeyUp>(c, "KeyUp");
  publishEvent<CView::OnKeyPress>(c, "KeyPress");
  publishEvent<CView::OnMouseDown>(c, "MouseDown");
  publishEvent<CView::OnMouseUp>(c, "MouseUp");
  publishEvent<CView::OnMouseMove>(c, "MouseMove");
  publishEvent<CView::OnMouseEnter>(c, "MouseEnter");
  publishEvent<CView::OnMouseLeave>(c, "MouseLeave");
}

}  // namespace kx::gui
