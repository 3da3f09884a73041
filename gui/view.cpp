// CView: construction, children, geometry, appearance and destruction.
#include "gui/view.h"

#include <algorithm>

#include <QApplication>
#include <QFont>

#include "gui/application.h"
#include "gui/event_errors.h"
#include "vm/errors.h"

namespace kx::gui {

// This gives null when the object has no owner or when its owner is not a view.
CView* ownerView(const classes::CObject& component) { return dynamic_cast<CView*>(component.owner()); }

// Callers use this after script code has run, to learn whether a view was freed meanwhile.
CView* viewFromHandle(uint32_t h) noexcept { return dynamic_cast<CView*>(classes::findObject(h)); }

// The widget stays hidden until it has a parent. Closing it must not delete it, because the CView
// owns it. Mouse tracking lets move events arrive without a pressed button.
CView::CView(QWidget* widget) : widget_(widget) {
  widget->hide();
  widget->setAttribute(Qt::WA_DeleteOnClose, false);
  widget->setMouseTracking(true);
}

// The event filter goes in before the view joins its parent. A negative width or height takes the
// size hint, or 100 by 30 when there is no valid hint: a width of -1 with a hint of 80 by 25 gives
// 80.
void CView::construct(CView* parent, int32_t left, int32_t top, int32_t width, int32_t height,
                      std::string_view text) {
  QWidget& w = widget();
  events_ = std::make_unique<ViewEvents>(handle());
  w.installEventFilter(events_.get());
  if (parent) parent->insert(this);
  QSize hint = w.sizeHint().isValid() ? w.sizeHint() : QSize(100, 30);
  setBounds(QRect(left, top, width < 0 ? hint.width() : width, height < 0 ? hint.height() : height));
  setText(text);
}

// An inner widget gets the same filter and mouse tracking, so its events reach the view's
// handlers.
void CView::watch(QWidget* inner) {
  inner->installEventFilter(events_.get());
  inner->setMouseTracking(true);
}

CView::~CView() {
  // Children first, newest first, each through the live-object list.
  freeOwnedObjects();
  // The widget goes before the view is unlinked from its parent.
  dropWidget();
  if (CView* parent = ownerView(*this)) {
    auto& list = parent->tabList_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    setOwner(nullptr);
    // The parent is laid out again only when objects are not being torn down and its widget still
    // exists.
    if (!classes::objectsTearingDown() && parent->widgetIfAlive()) parent->layOutChildren();
  }
}

// A freed view takes its widget with it, also when a parent widget would
// otherwise keep it: nothing of a freed view stays on the screen or reaches
// its events.  Inside an event's script code the widget may be the one Qt is
// delivering to, so it is hidden now and deleted when Qt's loop resumes.
void CView::dropWidget() {
  if (events_) {
    // The filter may be the caller of the script code that frees this view.
    events_->detach();
    // While script code runs, the filter may still be on the call stack, so its deletion is left
    // until Qt's loop resumes.
    if (handlerRunning()) events_.release()->deleteLater();
    else events_.reset();
  }
  QWidget* w = widget_.data();
  if (!w) return;
  widget_.clear();
  if (handlerRunning()) {
    w->hide();
    w->deleteLater();
  } else {
    delete w;
  }
}

QWidget& CView::widget() const {
  if (!widget_) throw EKXError("The control of this " + classInfo().name() + " no longer exists");
  return *widget_;
}

// --- Children ---------------------------------------------------------------

void CView::insert(classes::CObject* child) {
  if (!child) return;
  // The loop walks up from this view through its owners. If A owns B and B inserts A, the walk
  // reaches A and throws.
  for (classes::CObject* up = this; up; up = up->owner())
    if (up == child) throw EKXError("A control cannot contain itself");
  CView* old = ownerView(*child);
  if (old) old->remove(child);  // a child is in one list only
  child->setOwner(this);
  auto* view = dynamic_cast<CView*>(child);
  if (!view) return;
  QWidget& w = view->widget();
  QRect r = w.geometry();
  // The window-type bits are cleared so the widget becomes a child rather than a window. Its
  // geometry is saved and put back around the reparenting.
  w.setParent(&clientArea(), w.windowFlags() & ~Qt::WindowType_Mask);
  w.setGeometry(r);
  // Order matters here: tab position, then appearance (visibility can apply now that the widget
  // has a parent), then anchors recorded against the new parent, and finally layout.
  tabList_.push_back(view);
  applyTabOrder();
  view->applyAppearance();
  view->recordAnchors();
  layOutChildren();
}

void CView::remove(classes::CObject* child) {
  // A child owned by another view is ignored.
  if (!child || child->owner() != this) return;
  child->setOwner(nullptr);
  auto* view = dynamic_cast<CView*>(child);
  if (!view) return;
  tabList_.erase(std::remove(tabList_.begin(), tabList_.end(), view), tabList_.end());
  if (QWidget* w = view->widgetIfAlive()) {
    QRect r = w->geometry();
    // The detached widget is hidden so it does not show up as a window of its own.
    w->setParent(nullptr);
    w->setGeometry(r);
    w->hide();
  }
  layOutChildren();
}

// --- Geometry ---------------------------------------------------------------

QRect CView::bounds() const { return widget().geometry(); }

void CView::setBounds(QRect r, bool record) {
  QWidget& w = widget();
  QRect old = w.geometry();
  // OnCanResize runs only when the size changes. The handler can rewrite width and height or veto
  // the change through its var arguments; negative results are clamped to zero.
  if (r.size() != old.size() && handlers[OnCanResize]) {
    int32_t width = r.width(), height = r.height();
    bool resize = true;
    int32_t handler = handlers[OnCanResize];
    uint32_t before = handle();
    runHandler([&] {
      classes::fireEvent(handler, static_cast<classes::CObject*>(this), classes::varArg(width),
                         classes::varArg(height), classes::varArg(resize));
    });
    if (!viewFromHandle(before) || !widget_) return;  // freed by its own handler
    if (!resize) return;
    r.setSize(QSize(std::max(width, 0), std::max(height, 0)));
  }
  uint32_t self = handle();
  prepareBounds(r);
  w.setGeometry(r);  // a visible widget reports the new size at once (OnResize)
  // Setting the geometry can run script code that frees this view.
  if (!viewFromHandle(self) || !widget_) return;
  // Recording the anchors again keeps the new bounds as the reference for later parent resizes.
  if (record) recordAnchors();
  layOutChildren();
  if (!viewFromHandle(self)) return;
  reportResize();
  // An aligned view goes back to the place its alignment gives it.
  if (CView* parent = viewFromHandle(self) ? ownerView(*this) : nullptr; record && parent && align_ != alNone)
    parent->layOutChildren();
}

// OnResize fires only when the size differs from the last one reported. The first report just
// records it: 100 by 30 is stored silently, and a later 120 by 30 fires.
void CView::reportResize() {
  QWidget* w = widget_.data();
  if (!w || w->size() == reportedSize_) return;
  bool first = !reportedSize_.isValid();
  reportedSize_ = w->size();
  if (!first) fire(OnResize);
}

// The outer size grows by the gap between the wanted and current client sizes: bounds 200 by 150
// with client 190 by 120, asked for 300 by 200, become 310 by 230.
void CView::setClientSize(QSize size) {
  QRect r = bounds();
  QSize client = clientSize();
  r.setSize(r.size() + (size - client));
  setBounds(r);
}

void CView::setAlign(int32_t align) {
  align_ = align;
  if (CView* parent = ownerView(*this)) parent->layOutChildren();
}

void CView::setAnchors(int32_t anchors) {
  // Only the four anchor bits are kept.
  anchors_ = anchors & (akTop | akLeft | akRight | akBottom);
  recordAnchors();
}

void CView::recordAnchors() {
  QWidget* w = widget_.data();
  CView* parent = ownerView(*this);
  if (!w || !parent || !parent->widgetIfAlive()) return;
  // The view's geometry and its parent's client size are stored together as the reference for
  // anchoring.
  anchorBounds_ = w->geometry();
  anchorParentSize_ = parent->clientSize();
}

// --- Visibility and appearance ----------------------------------------------

void CView::setVisible(bool visible) {
  visible_ = visible;
  QWidget& w = widget();
  // Only a widget that has a parent is shown; visible_ is applied later by applyAppearance when
  // the view is inserted.
  if (w.parentWidget()) w.setVisible(visible);
  if (CView* parent = ownerView(*this)) parent->layOutChildren();
}

void CView::applyAppearance() {
  QWidget& w = widget();
  if (w.parentWidget()) w.setVisible(visible_);
  applyPalette();
}

// The palette holds only the colours the script chose; every other role
// comes from the parent widget, as Qt resolves palettes.
void CView::applyPalette() {
  QWidget& w = widget();
  QPalette palette;
  const QPalette& system = QApplication::palette();
  // With parentColor set no background colour is set, so the parent's colour shows through.
  std::optional<QColor> back = parentColor ? std::nullopt : toQColor(color_, system);
  if (back)
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button}) palette.setColor(role, *back);
  if (std::optional<QColor> text = toQColor(fontColor_, system))
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
      palette.setColor(role, *text);
  w.setPalette(palette);
  // The background is filled only for a colour of the view's own, and never for a transparent
  // background.
  w.setAutoFillBackground(back.has_value() && !transparentBackground());
}

int32_t CView::color() const {
  // Inherited colours follow the owner chain up to the first view that has its own colour or has
  // no parent; clDefault becomes the class default.
  if (parentColor)
    if (CView* parent = ownerView(*this)) return parent->color();
  return color_ == clDefault ? defaultColor() : color_;
}

void CView::setColor(int32_t color) {
  widget();
  color_ = color;
  parentColor = false;
  applyPalette();
}

void CView::setParentColor(bool value) {
  widget();
  parentColor = value;
  applyPalette();
}

int32_t CView::fontColor() const {
  // A colour of the view's own comes first, then the parent's when parentFont is set, and
  // otherwise clWindowText.
  if (fontColor_ != clDefault) return fontColor_;
  if (parentFont)
    if (CView* parent = ownerView(*this)) return parent->fontColor();
  return clWindowText;
}

void CView::setFontColor(int32_t color) {
  widget();
  fontColor_ = color;
  parentFont = false;
  applyPalette();
}

void CView::setParentFont(bool value) {
  QWidget& w = widget();
  parentFont = value;
  // Setting parentFont resets the font and clears the font colour; clearing the flag leaves both
  // as they are.
  if (value) {
    w.setFont(QFont());
    fontColor_ = clDefault;
    applyPalette();
  }
}

void CView::setFont(const QFont& font) {
  parentFont = false;
  widget().setFont(font);
}

void CView::setCursor(int32_t code) {
  cursor = code;
  QWidget& w = widget();
  // A code with no matching shape unsets the cursor, so the parent's cursor applies.
  if (std::optional<Qt::CursorShape> shape = toCursorShape(code)) w.setCursor(*shape);
  else w.unsetCursor();
}

bool CView::hintsShown() const {
  if (showHint) return true;
  if (parentShowHint)
    if (CView* parent = ownerView(*this)) return parent->hintsShown();
  return false;
}

// --- Tab order ----------------------------------------------------------------

int32_t CView::tabOrder() const {
  CView* parent = ownerView(*this);
  if (!parent) return -1;
  auto& list = parent->tabList_;
  auto at = std::find(list.begin(), list.end(), this);
  return at == list.end() ? -1 : int32_t(at - list.begin());
}

void CView::setTabOrder(int32_t order) {
  CView* parent = ownerView(*this);
  if (!parent) return;
  auto& list = parent->tabList_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  // A negative order, or one past the end, places the view last: with 2 other views left, an order
  // of 5 gives position 2.
  size_t at = order < 0 ? list.size() : std::min(size_t(order), list.size());
  list.insert(list.begin() + std::ptrdiff_t(at), this);
  parent->applyTabOrder();
}

void CView::applyTabOrder() {
  QWidget* previous = nullptr;
  for (CView* child : tabList_) {
    QWidget* w = child->widgetIfAlive();
    if (!w) continue;
    // Qt chains tab order pairwise; children whose widgets are gone are skipped.
    if (previous) QWidget::setTabOrder(previous, w);
    previous = w;
  }
}

bool CView::tabStop() const { return widget().focusPolicy() & Qt::TabFocus; }

// Turning the tab stop off strips only the TabFocus bit, so StrongFocus becomes ClickFocus, and
// remembers the old policy. Turning it on restores that policy, or StrongFocus when NoFocus was
// recorded.
void CView::setTabStop(bool value) {
  QWidget& w = widget();
  if (value) {
    if (focusPolicyWithTab_ == Qt::NoFocus) focusPolicyWithTab_ = Qt::StrongFocus;
    w.setFocusPolicy(focusPolicyWithTab_);
  } else {
    if (w.focusPolicy() & Qt::TabFocus) focusPolicyWithTab_ = w.focusPolicy();
    w.setFocusPolicy(Qt::FocusPolicy(w.focusPolicy() & ~Qt::TabFocus));
  }
}

}  // namespace kx::gui
