// CToolBar: the bar's widget and painting, its buttons and their clicks, and
// the published methods.
#include "gui/tool_bar.h"
#include "gui/qt_text.h"

#include <algorithm>
#include <string>

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QToolBar>
#include <QToolButton>

#include "classes/class_builder.h"
#include "classes/cstrings.h"
#include "gui/application.h"
#include "gui/gui_classes.h"
#include "gui/pictures.h"
#include "vm/strings.h"

namespace kx::gui {
namespace {

using runtime::Str;


// The bar paints its gradient and edge borders itself; without a gradient
// and unless transparent, Qt's own tool-bar panel is the background.
class ToolBarWidget : public QToolBar {
 public:
  // The appearance values this widget paints from. CToolBar reaches them through look(), and each
  // published setter calls repaintLook afterwards, so a change shows on the next paint.
  ToolBarLook look;

 protected:
  // The background is painted first and the etched edges last, so the edges stay on top of the
  // gradient, of Qt's own panel, or of nothing when transparent.
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    const QPalette& system = QApplication::palette();
    if (look.gradient) {
      // toQColor may fail to resolve a colour; the start then falls back to the system Base colour
      // and the end to the Button colour.
      QColor start = toQColor(look.gradientStartColor, system).value_or(system.color(QPalette::Base));
      QColor end = toQColor(look.gradientEndColor, system).value_or(system.color(QPalette::Button));
      // Only direction 1 runs the gradient top to bottom, from (0,0) to (0,height); any other
      // value runs it left to right, from (0,0) to (width,0).
      QLinearGradient fill(0, 0, look.gradientDirection == 1 ? 0 : width(), look.gradientDirection == 1 ? height() : 0);
      fill.setColorAt(0, start);
      fill.setColorAt(1, end);
      painter.fillRect(rect(), fill);
    } else if (!look.transparent) {
      // A widget can have only one active painter at a time, so this one ends before QToolBar
      // paints its panel. It begins again afterwards so the edges still draw over that panel.
      painter.end();
      QToolBar::paintEvent(event);
      painter.begin(this);
    }
    // Each edge is an etched line: a shadow above a highlight.
    QColor dark = palette().color(QPalette::Mid), light = palette().color(QPalette::Light);
    // The last pixel column and row: a bar 100 by 30 gives r 99 and b 29.
    int r = width() - 1, b = height() - 1;
    auto etch = [&](QLine line, QPoint step) {
      painter.setPen(dark);
      painter.drawLine(line);
      painter.setPen(light);
      painter.drawLine(line.translated(step));
    };
    // The top edge is a dark line on row 0 with the light line just below it, on row 1.
    if (look.edgeBorders & ebTop) etch(QLine(0, 0, r, 0), QPoint(0, 1));
    // The bottom pair starts one row up, so the light line lands on the last row: with height 30
    // the dark line is row 28 and the light line row 29.
    if (look.edgeBorders & ebBottom) etch(QLine(0, b - 1, r, b - 1), QPoint(0, 1));
    // The left edge is dark on column 0 and light on column 1; the right edge below mirrors the
    // bottom one, ending on column r.
    if (look.edgeBorders & ebLeft) etch(QLine(0, 0, 0, b), QPoint(1, 0));
    if (look.edgeBorders & ebRight) etch(QLine(r - 1, 0, r - 1, b), QPoint(1, 0));
  }
};

// A tool button; separators draw nothing and dividers a vertical line.
class ToolButtonWidget : public QToolButton {
 public:
  // One of the ToolButtonStyle values, copied in by addButton; only separator and divider change
  // how the button paints.
  int32_t style = tbsButton;

 protected:
  void paintEvent(QPaintEvent* event) override {
    // Every style except separator and divider keeps Qt's normal button painting. A separator
    // returns without drawing and stays an empty gap.
    if (style != tbsSeparator && style != tbsDivider) return QToolButton::paintEvent(event);
    if (style == tbsSeparator) return;
    QPainter painter(this);
    // A divider is a dark and a light line side by side around the centre: at width 8, x is 3 and
    // the lines sit on columns 3 and 4, running from 2 pixels below the top to 2 pixels above the
    // bottom.
    int x = width() / 2 - 1;
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(x, 2, x, height() - 3);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(x + 1, 2, x + 1, height() - 3);
  }
};

// application() runs before the widget is built, as Qt needs its application object before any
// widget exists. Because the bar is used as a plain child widget, it can be neither moved nor
// floated.
QToolBar* madeBar() {
  application();
  auto* bar = new ToolBarWidget;
  bar->setMovable(false);
  bar->setFloatable(false);
  return bar;
}

// The fixed width given to separators and dividers by applyButtonStyle.
constexpr int kSeparatorWidth = 8;

}  // namespace

// The default height is what the bar needs for one button of the default
// size: an empty bar would be too low for its first button.
CToolBar::CToolBar(CView* parent, int32_t onClickButton) : CView(madeBar()), onClickButton_(onClickButton) {
  // This sets the contents margins from borderWidth_ and indent_, both still 0 here, before the
  // bar's size hint is measured below.
  applyMargins();
  // A throwaway button of the default size, 23 by 22, measures the height that one button needs.
  // An empty bar's hint would be too low for its first button.
  QToolBar& b = bar();
  auto* probe = new QToolButton;
  probe->setMinimumSize(buttonSize_);
  QAction* held = b.addWidget(probe);
  int height = b.sizeHint().height();
  delete held;  // and the probe with it
  // A width of -1 lets construct take the width from the widget's size hint; the height is the
  // measured one. The bar is then aligned to the top of its parent.
  construct(parent, 0, 0, -1, height, "");
  setAlign(alTop);
}

// Both casts depend on the widget having been made by madeBar, which is always a ToolBarWidget.
// widget() throws once that widget no longer exists.
QToolBar& CToolBar::bar() const { return static_cast<QToolBar&>(widget()); }
ToolBarLook& CToolBar::look() const { return static_cast<ToolBarWidget&>(widget()).look; }
void CToolBar::repaintLook() { widget().update(); }

// The button's style is applied before the bar holds the widget, so the first layout already uses
// its size. The entry must be in buttons_ before setButtonImage, because that call finds the
// button by its index, buttonCount() - 1.
void CToolBar::addButton(std::string_view image, std::string_view caption, int32_t handler, int32_t style) {
  QToolBar& b = bar();
  auto* w = new ToolButtonWidget;
  w->style = style;
  w->setText(qtText(caption));
  // Clicking a tool button leaves keyboard focus where it was.
  w->setFocusPolicy(Qt::NoFocus);
  Button entry;
  entry.widget = w;
  entry.handler = handler;
  entry.style = style;
  applyButtonStyle(entry);
  entry.action = b.addWidget(w);
  buttons_.push_back(entry);
  // The reference is taken after push_back, since adding to the vector can move its earlier
  // elements.
  Button& added = buttons_.back();
  if (!image.empty()) setButtonImage(buttonCount() - 1, image);
  // A separator never gets a click connection, so it calls neither handler; a divider does get
  // one.
  if (style != tbsSeparator) connectClick(added);
  fitHeight();
}

// Calling this twice does nothing, and neither does calling it after the button's widget is gone.
// The lambda holds the bar's handle rather than this, so a click that arrives after the bar was
// freed finds no object and is dropped. The connection's context object is the button itself.
void CToolBar::connectClick(Button& b) {
  if (b.click || !b.widget) return;
  uint32_t self = handle();
  QToolButton* w = b.widget;
  b.click = QObject::connect(w, &QToolButton::clicked, w, guarded([self, w] {
    if (auto* bar = dynamic_cast<CToolBar*>(classes::findObject(self))) bar->clicked(w);
  }));
}

// OnClickButton with the button's position, then the button's own handler;
// either may free the bar or change its buttons, so each step looks again.
void CToolBar::clicked(QToolButton* widget) {
  // The handle is kept so the bar can be looked up again after script code has run.
  uint32_t self = handle();
  auto position = [&](CToolBar& bar) -> int32_t {
    for (size_t i = 0; i < bar.buttons_.size(); ++i)
      if (bar.buttons_[i].widget == widget) return int32_t(i);
    return -1;
  };
  // The position is searched each time instead of being stored, because handlers can add buttons
  // or change them.
  int32_t index = position(*this);
  if (index < 0) return;
  // The procedure is copied into a local, so the event fires with it even if the handler changes
  // OnClickButton while it runs.
  if (int32_t onClick = onClickButton_) {
    runHandler([&] { classes::fireEvent(onClick, static_cast<classes::CObject*>(this), index); });
    auto* me = dynamic_cast<CToolBar*>(classes::findObject(self));
    if (!me) return;
    index = position(*me);
    // The button may be gone, or its click may have been disconnected (for example by
    // SetOnClickButton(0) inside the handler); in either case its own handler is skipped.
    if (index < 0 || !me->buttons_[size_t(index)].click) return;
  }
  // On this path the bar is alive: either no script code has run yet, or the dynamic_cast above
  // just found it. The index is the refreshed one.
  auto* me = static_cast<CToolBar*>(classes::findObject(self));
  int32_t handler = me->buttons_[size_t(index)].handler;
  if (handler) runHandler([&] { classes::fireEvent(handler, static_cast<classes::CObject*>(me)); });
}

// A nonzero procedure connects each non-separator button that is not yet connected. Zero
// disconnects every button, and a disconnected button then calls neither OnClickButton nor its own
// handler.
void CToolBar::setOnClickButton(int32_t proc) {
  onClickButton_ = proc;
  for (Button& b : buttons_) {
    if (proc != 0) {
      if (b.style != tbsSeparator) connectClick(b);
    } else if (b.click) {
      QObject::disconnect(b.click);
      b.click = {};
    }
  }
}

// The bare widget() call throws when the bar's widget is gone. A button whose widget was deleted
// clears its QPointer and counts as out of bounds, just like a bad index.
QToolButton& CToolBar::button(int32_t index) const {
  widget();
  if (index < 0 || index >= buttonCount() || !buttons_[size_t(index)].widget)
    throw classes::EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  return *buttons_[size_t(index)].widget;
}

// button() checks the index first, so the action is looked up only for a valid entry.
QAction& CToolBar::buttonAction(int32_t index) const {
  button(index);
  return *buttons_[size_t(index)].action;
}

// An empty name clears the icon. An unknown name, or a picture that is neither a bitmap nor an
// icon, returns without touching the old icon.
void CToolBar::setButtonImage(int32_t index, std::string_view image) {
  QToolButton& w = button(index);
  if (image.empty()) {
    w.setIcon(QIcon());
    fitHeight();
    return;
  }
  std::optional<Picture> picture = findEmbeddedPicture(image);
  if (!picture || (picture->kind != pkBitmap && picture->kind != pkIcon)) return;
  QImage shown = withTransparentColor(*picture);
  // The first picture sets the size used for every later one. If the first is 16 by 16, a later 24
  // by 24 picture is scaled to 16 by 16, ignoring its aspect ratio.
  if (!pictureSize_.isValid()) {
    pictureSize_ = shown.size();
    bar().setIconSize(pictureSize_);
  }
  if (shown.size() != pictureSize_)
    shown = shown.scaled(pictureSize_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  w.setIcon(QIcon(QPixmap::fromImage(shown)));
  w.setIconSize(pictureSize_);
  fitHeight();
}

// Check buttons report their checked state; the other styles report only whether the button is
// currently pressed.
bool CToolBar::buttonDown(int32_t index) const {
  QToolButton& w = button(index);
  return w.isCheckable() ? w.isChecked() : w.isDown();
}

void CToolBar::setButtonDown(int32_t index, bool down) {
  QToolButton& w = button(index);
  if (w.isCheckable()) w.setChecked(down);
  else w.setDown(down);
}

// --- Appearance -------------------------------------------------------------------

void CToolBar::applyButtonStyle(Button& b) {
  QToolButton* w = b.widget;
  // The QPointer is null once the button's widget has been deleted.
  if (!w) return;
  w->setAutoRaise(flat_);
  w->setCheckable(b.style == tbsCheck);
  // Only drop-down buttons get a separate arrow for a menu; the others keep Qt's default delayed
  // popup.
  w->setPopupMode(b.style == tbsDropDown ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
  if (b.style == tbsSeparator || b.style == tbsDivider) {
    // Separators and dividers are fixed at kSeparatorWidth by the button height. They return here,
    // before any caption style or minimum size is set.
    w->setFixedSize(kSeparatorWidth, buttonSize_.height());
    return;
  }
  // With captions hidden the button shows only its icon; with captions shown, horizontalLayout
  // puts the text beside the icon and otherwise under it. Text buttons always show text only.
  Qt::ToolButtonStyle shown = !showCaptions         ? Qt::ToolButtonIconOnly
                              : horizontalLayout    ? Qt::ToolButtonTextBesideIcon
                                                    : Qt::ToolButtonTextUnderIcon;
  if (b.style == tbsTextButton) shown = Qt::ToolButtonTextOnly;
  w->setToolButtonStyle(shown);
  // This is a minimum rather than a fixed size, so a button can grow to fit its caption.
  w->setMinimumSize(buttonSize_);
}

void CToolBar::applyButtonStyles() {
  // This throws before any button is touched if the bar's widget is gone.
  widget();
  for (Button& b : buttons_) applyButtonStyle(b);
  fitHeight();
}

void CToolBar::setFlat(bool flat) {
  flat_ = flat;
  applyButtonStyles();
}

void CToolBar::setButtonSize(QSize size) {
  // Negative sizes are clamped to zero: (-5, 30) becomes (0, 30).
  buttonSize_ = QSize(std::max(size.width(), 0), std::max(size.height(), 0));
  applyButtonStyles();
}

void CToolBar::applyMargins() {
  // The indent widens only the left margin: a border of 2 and an indent of 5 give margins of 7 on
  // the left and 2 on the other sides.
  int b = std::max(borderWidth_, 0);
  bar().setContentsMargins(b + std::max(indent_, 0), b, b, b);
}

void CToolBar::setIndent(int32_t indent) {
  indent_ = indent;
  applyMargins();
}

// The border changes the height the buttons need, so the height is fitted again. setIndent skips
// this because the indent only widens the left side.
void CToolBar::setBarBorderWidth(int32_t width) {
  borderWidth_ = width;
  applyMargins();
  fitHeight();
}

// An auto-sized bar is as high as its buttons need.
void CToolBar::fitHeight() {
  // The bar keeps its position and width; only its height follows the size hint. setBounds runs
  // only when the height differs, and it can call OnCanResize.
  if (!autoSize) return;
  QToolBar& b = bar();
  b.adjustSize();
  int height = b.sizeHint().height();
  QRect r = bounds();
  if (r.height() != height) setBounds(QRect(r.x(), r.y(), r.width(), height));
}

namespace {

// A parent that is not a view counts as no parent view.
CToolBar* Create(classes::CObject* parent, int32_t onClickButton, classes::NoObject) {
  return new CToolBar(dynamic_cast<CView*>(parent), onClickButton);
}
void AddButton(Str image, Str caption, int32_t handler, int32_t style, CToolBar& self) {
  self.addButton(image.view(), caption.view(), handler, style);
}
void AddTextButton(Str caption, int32_t handler, CToolBar& self) {
  self.addButton("", caption.view(), handler, tbsTextButton);
}
// A separator has no handler and never receives a click.
void AddSeparator(CToolBar& self) { self.addButton("", "", 0, tbsSeparator); }
int32_t ButtonCount(CToolBar& self) { return self.buttonCount(); }
void SetButtonImage(int32_t index, Str image, CToolBar& self) { self.setButtonImage(index, image.view()); }
void SetButtonCaption(int32_t index, Str caption, CToolBar& self) { self.button(index).setText(qtText(caption.view())); }
// A widget placed in a QToolBar is shown and hidden through its action, not through the widget
// itself.
bool GetButtonVisible(int32_t index, CToolBar& self) { return self.buttonAction(index).isVisible(); }
void SetButtonVisible(int32_t index, bool v, CToolBar& self) { self.buttonAction(index).setVisible(v); }
bool GetButtonEnabled(int32_t index, CToolBar& self) { return self.button(index).isEnabled(); }
void SetButtonEnabled(int32_t index, bool v, CToolBar& self) { self.button(index).setEnabled(v); }
bool GetButtonDown(int32_t index, CToolBar& self) { return self.buttonDown(index); }
void SetButtonDown(int32_t index, bool v, CToolBar& self) { self.setButtonDown(index, v); }
int32_t GetOnClickButton(CToolBar& self) { return self.onClickButton(); }
void SetOnClickButton(int32_t proc, CToolBar& self) { self.setOnClickButton(proc); }

bool GetAutoSize(CToolBar& self) { return self.autoSize; }
// Turning AutoSize on fits the height at once.
void SetAutoSize(bool v, CToolBar& self) {
  self.autoSize = v;
  self.fitHeight();
}
int32_t GetEdgeBorders(CToolBar& self) { return self.look().edgeBorders; }
// Look setters only repaint; they do not change the bar's layout or height.
void SetEdgeBorders(int32_t v, CToolBar& self) {
  self.look().edgeBorders = v;
  self.repaintLook();
}
bool GetShowCaptions(CToolBar& self) { return self.showCaptions; }
void SetShowCaptions(bool v, CToolBar& self) {
  self.showCaptions = v;
  self.applyButtonStyles();
}
bool GetFlat(CToolBar& self) { return self.flat(); }
void SetFlat(bool v, CToolBar& self) { self.setFlat(v); }
bool GetGradient(CToolBar& self) { return self.look().gradient; }
void SetGradient(bool v, CToolBar& self) {
  self.look().gradient = v;
  self.repaintLook();
}
int32_t GetGradientDirection(CToolBar& self) { return self.look().gradientDirection; }
void SetGradientDirection(int32_t v, CToolBar& self) {
  self.look().gradientDirection = v;
  self.repaintLook();
}
int32_t GetGradientStartColor(CToolBar& self) { return self.look().gradientStartColor; }
void SetGradientStartColor(int32_t v, CToolBar& self) {
  self.look().gradientStartColor = v;
  self.repaintLook();
}
int32_t GetGradientEndColor(CToolBar& self) { return self.look().gradientEndColor; }
void SetGradientEndColor(int32_t v, CToolBar& self) {
  self.look().gradientEndColor = v;
  self.repaintLook();
}
bool GetHideClippedButtons(CToolBar& self) { return self.hideClippedButtons; }
void SetHideClippedButtons(bool v, CToolBar& self) { self.hideClippedButtons = v; }
bool GetTransparent(CToolBar& self) { return self.look().transparent; }
void SetTransparent(bool v, CToolBar& self) {
  self.look().transparent = v;
  self.repaintLook();
}
bool GetWrapable(CToolBar& self) { return self.wrapable; }
void SetWrapable(bool v, CToolBar& self) { self.wrapable = v; }
bool GetAllowTextButtons(CToolBar& self) { return self.allowTextButtons; }
void SetAllowTextButtons(bool v, CToolBar& self) { self.allowTextButtons = v; }
bool GetHorizontalLayout(CToolBar& self) { return self.horizontalLayout; }
void SetHorizontalLayout(bool v, CToolBar& self) {
  self.horizontalLayout = v;
  self.applyButtonStyles();
}
int32_t GetIndent(CToolBar& self) { return self.indent(); }
void SetIndent(int32_t v, CToolBar& self) { self.setIndent(v); }
int32_t GetButtonWidth(CToolBar& self) { return self.buttonWidth(); }
// Width and height are both set through setButtonSize, which keeps the other dimension.
void SetButtonWidth(int32_t v, CToolBar& self) { self.setButtonSize(QSize(v, self.buttonHeight())); }
int32_t GetButtonHeight(CToolBar& self) { return self.buttonHeight(); }
void SetButtonHeight(int32_t v, CToolBar& self) { self.setButtonSize(QSize(self.buttonWidth(), v)); }
int32_t GetBorderWidth(CToolBar& self) { return self.barBorderWidth(); }
void SetBorderWidth(int32_t v, CToolBar& self) { self.setBarBorderWidth(v); }

}  // namespace

// Each script name is bound to its wrapper; the constructor wrapper is published under "__Create".
void registerToolBarClass() {
  auto c = classes::publishClass<CToolBar>();
  c.method<&Create>("__Create");
  c.method<&AddButton>("AddButton");
  c.method<&AddTextButton>("AddTextButton");
  c.method<&AddSeparator>("AddSeparator");
  c.method<&ButtonCount>("ButtonCount");
  c.method<&SetButtonImage>("SetButtonImage");
  c.method<&SetButtonCaption>("SetButtonCaption");
  c.method<&GetButtonVisible>("GetButtonVisible");
  c.method<&SetButtonVisible>("SetButtonVisible");
  c.method<&GetButtonEnabled>("GetButtonEnabled");
  c.method<&SetButtonEnabled>("SetButtonEnabled");
  c.method<&GetButtonDown>("GetButtonDown");
  c.method<&SetButtonDown>("SetButtonDown");
  c.method<&GetOnClickButton>("GetOnClickButton");
  c.method<&SetOnClickButton>("SetOnClickButton");
  c.method<&GetAutoSize>("GetAutoSize");
  c.method<&SetAutoSize>("SetAutoSize");
  c.method<&GetEdgeBorders>("GetEdgeBorders");
  c.method<&SetEdgeBorders>("SetEdgeBorders");
  c.method<&GetShowCaptions>("GetShowCaptions");
  c.method<&SetShowCaptions>("SetShowCaptions");
  c.method<&GetFlat>("GetFlat");
  c.method<&SetFlat>("SetFlat");
  c.method<&GetGradient>("GetGradient");
  c.method<&SetGradient>("SetGradient");
  c.method<&GetGradientDirection>("GetGradientDirection");
  c.method<&SetGradientDirection>("SetGradientDirection");
  c.method<&GetGradientStartColor>("GetGradientStartColor");
  c.method<&SetGradientStartColor>("SetGradientStartColor");
  c.method<&GetGradientEndColor>("GetGradientEndColor");
  c.method<&SetGradientEndColor>("SetGradientEndColor");
  c.method<&GetHideClippedButtons>("GetHideClippedButtons");
  c.method<&SetHideClippedButtons>("SetHideClippedButtons");
  c.method<&GetTransparent>("GetTransparent");
  c.method<&SetTransparent>("SetTransparent");
  c.method<&GetWrapable>("GetWrapable");
  c.method<&SetWrapable>("SetWrapable");
  c.method<&GetAllowTextButtons>("GetAllowTextButtons");
  c.method<&SetAllowTextButtons>("SetAllowTextButtons");
  c.method<&GetHorizontalLayout>("GetHorizontalLayout");
  c.method<&SetHorizontalLayout>("SetHorizontalLayout");
  c.method<&GetIndent>("GetIndent");
  c.method<&SetIndent>("SetIndent");
  c.method<&GetButtonWidth>("GetButtonWidth");
  c.method<&SetButtonWidth>("SetButtonWidth");
  c.method<&GetButtonHeight>("GetButtonHeight");
  c.method<&SetButtonHeight>("SetButtonHeight");
  c.method<&GetBorderWidth>("GetBorderWidth");
  c.method<&SetBorderWidth>("SetBorderWidth");
}

}  // namespace kx::gui
