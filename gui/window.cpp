// CWindow: construction, showing, the modal loop, closing and the
// application's message loop.
#include "gui/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPushButton>
#include <QMenuBar>
#include <QScreen>

#include "gui/application.h"
#include "gui/pictures.h"
#include "vm/errors.h"

namespace kx::gui {
namespace {

// A handle rather than a pointer, so a freed main window reads back as null through
// windowFromHandle. The constructor takes a new ownerless window as main only when no live main
// window exists.
uint32_t g_mainWindow = 0;         // the first window made without an owner
// Set only while runApplication is inside its loop; it also keeps a second Run from nesting.
QEventLoop* g_runLoop = nullptr;   // CApplication.Run's loop while it runs

// Null for a freed handle or an object of another class. Callers look the window up again after
// each handler because a handler may free it.
CWindow* windowFromHandle(uint32_t h) { return dynamic_cast<CWindow*>(classes::findObject(h)); }

// The top-level widget of a window: it hands closing, activation, showing
// and resizing to the window object, which it finds by handle.
class WindowWidget : public QWidget {
 public:
  // Qt::Window keeps the widget top-level even when it is parented to its owner window's widget.
  WindowWidget(QWidget* owner) : QWidget(owner, Qt::Window) {}
  uint32_t window = 0;

 protected:
  void closeEvent(QCloseEvent* event) override {
    // Qt would otherwise hide the widget at once. closeRequested decides instead, through
    // OnCloseQuery and OnClose or the modal loop.
    event->ignore();  // the window object hides or frees this widget itself
    if (CWindow* w = windowFromHandle(window)) w->closeRequested();
  }
  // Enter and Escape that no control took press the default and the cancel
  // button of the window.
  void keyPressEvent(QKeyEvent* event) override {
    bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    bool escape = event->key() == Qt::Key_Escape;
    // Only unmodified keys qualify. The first visible, enabled match in findChildren order is
    // clicked. Cancel buttons are those carrying the kxCancel property.
    if ((enter || escape) && event->modifiers() == Qt::NoModifier)
      for (QPushButton* b : findChildren<QPushButton*>())
        if (b->isVisible() && b->isEnabled() && (enter ? b->isDefault() : b->property("kxCancel").toBool())) {
          b->click();
          return;
        }
    QWidget::keyPressEvent(event);
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // The base handler runs first, so the menu bar and client area are placed against the new
    // size.
    if (CWindow* w = windowFromHandle(window)) w->layOutChildren();
  }
  // Maps Qt window events to the script's window events, then always passes the event on to
  // QWidget so Qt's own handling still runs.
  bool event(QEvent* event) override {
    CWindow* w = windowFromHandle(window);
    if (w) switch (event->type()) {
        case QEvent::WindowActivate: w->windowEvent(CWindow::OnActivate); break;
        case QEvent::WindowDeactivate: w->windowEvent(CWindow::OnDeactivate); break;
        case QEvent::Show: w->windowEvent(CWindow::OnShow); break;
        case QEvent::Hide: w->windowEvent(CWindow::OnHide); break;
        default: break;
      }
    return QWidget::event(event);
  }
};

QWidget* ownerWidget(CView* owner) {
  auto* window = dynamic_cast<CWindow*>(owner);
  return window ? &window->widget() : nullptr;
}

QWidget* makeWindowWidget(CView* owner) {
  application();
  // An owner that is not a CWindow gives no parent, so the widget is an independent top-level
  // window.
  return new WindowWidget(ownerWidget(owner));
}

}  // namespace

CWindow::CWindow(CView* owner, std::string_view caption, int32_t left, int32_t top, int32_t width, int32_t height,
                 int32_t position)
    : CView(makeWindowWidget(owner)), position(position) {
  auto& w = static_cast<WindowWidget&>(widget());
  w.window = handle();
  client_ = new QWidget(&w);
  client_->setMouseTracking(true);
  if (auto* ownerWindow = dynamic_cast<CWindow*>(owner)) ownerWindow_ = ownerWindow->handle();
  else if (!windowFromHandle(g_mainWindow)) g_mainWindow = handle();
  setVisibleFlag(false);
  construct(nullptr, left, top, width, height, caption);
  // Applies the default flags (style 2, icons 7) and the size constraints.
  setBorderIcons(borderIcons_);
  // The record is made up front; menuChosen makes a new one if a script has freed it.
  auto* record = new CMenuItem;
  menuItemRecord_ = record->handle();
}

CWindow::~CWindow() {
  // Fired first, while the widget still exists. Quitting the modal loop lets showModal return and
  // find the window gone.
  windowEvent(OnDestroy);
  classes::freeObject(menuItemRecord_);
  if (modalLoop_) modalLoop_->quit();
  if (g_mainWindow == handle()) endApplicationRun();
}

classes::ClassInfo& CMenuItem::staticClass() {
  static classes::ClassInfo info("CMenuItem", nullptr);
  return info;
}

CWindow* CWindow::mainWindow() { return windowFromHandle(g_mainWindow); }

QWidget& CWindow::clientArea() const {
  widget();
  if (!client_) throw EKXError("The control of this CWindow no longer exists");
  return *client_;
}

int CWindow::menuBarHeight() const {
  if (!menuBar_) return 0;
  // heightForWidth gives the height the bar needs when wrapped at the window's width. A
  // non-positive answer falls back to sizeHint.
  int height = menuBar_->heightForWidth(widget().width());
  return height > 0 ? height : menuBar_->sizeHint().height();
}

QSize CWindow::clientSize() const {
  QSize size = widget().size();
  // A 400x300 window with a 22-pixel bar gives a 400x278 client size. The height is clamped at 0
  // when the bar is taller than the window.
  return QSize(size.width(), std::max(0, size.height() - menuBarHeight()));
}

void CWindow::placeClientArea() {
  QWidget& w = widget();
  int bar = menuBarHeight();
  if (menuBar_) menuBar_->setGeometry(0, 0, w.width(), bar);
  if (client_) client_->setGeometry(0, bar, w.width(), std::max(0, w.height() - bar));
}

std::string CWindow::text() const { return widget().windowTitle().toStdString(); }
void CWindow::setText(std::string_view text) {
  widget().setWindowTitle(qtText(text));
}

bool CWindow::visible() const noexcept {
  QWidget* w = widgetIfAlive();
  return w && w->isVisible();
}

void CWindow::setVisible(bool visible) {
  if (visible) show();
  else widget().hide();
}

void CWindow::show() {
  QWidget& w = widget();
  // The position is applied only on the first show, so later shows keep wherever the window was
  // moved.
  if (!positioned_) applyPosition();
  positioned_ = true;
  w.show();
  w.raise();
  w.activateWindow();
}

// --- Position, border and state -------------------------------------------------

void CWindow::applyPosition() {
  QWidget& w = widget();
  QRect area;
  QScreen* screen = QGuiApplication::primaryScreen();
  // 4 centres on the available desktop, 5 on the virtual desktop, 6 on the main window, 7 on the
  // owner (falling back to main). For example, a 400x300 window on 1920x1040 at 0,0: the centre is
  // (959,519), so it moves to (759,369).
  switch (position) {
    case 4: if (screen) area = screen->availableGeometry(); break;
    case 5: if (screen) area = screen->virtualGeometry(); break;
    case 6:
    case 7: {
      CWindow* around = position == 7 ? windowFromHandle(ownerWindow_) : nullptr;
      if (!around) around = mainWindow();
      // A window never centres on itself; it falls back to the screen instead.
      if (around && around != this && around->widgetIfAlive()) area = around->widget().frameGeometry();
      else if (screen) area = screen->availableGeometry();
      break;
    }
    default: return;  // as designed, or where the window manager puts it
  }
  if (area.isValid()) w.move(area.center() - QPoint(w.width() / 2, w.height() / 2));
}

void CWindow::setBorderStyle(int32_t style) {
  borderStyle_ = style;
  setBorderIcons(borderIcons_);
}

// The window manager's flags for the border style and icons: an icon only
// where the style has room for it, and a fixed size for the styles that do
// not let the user resize.
void CWindow::setBorderIcons(int32_t icons) {
  borderIcons_ = icons;
  QWidget& w = widget();
  bool wasVisible = w.isVisible();
  Qt::WindowFlags flags = Qt::Window;
  // Style 0 is frameless, 3 a dialog, 4 and 5 tool windows. Icon bits: 1 gives system menu and
  // close, 2 minimise, 4 maximise, 8 help. Minimise and maximise need bit 1 and style 1 or 2. So
  // icons 7 give all three buttons on style 2, but only close on style 3.
  switch (borderStyle_) {
    case 0: flags |= Qt::FramelessWindowHint; break;
    case 3: flags = Qt::Dialog; break;
    case 4:
    case 5: flags = Qt::Tool; break;
    default: break;
  }
  if (borderStyle_ != 0) {
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (icons & 1) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if ((icons & 1) && (icons & 2) && (borderStyle_ == 1 || borderStyle_ == 2)) flags |= Qt::WindowMinimizeButtonHint;
    if ((icons & 1) && (icons & 4) && (borderStyle_ == 1 || borderStyle_ == 2)) flags |= Qt::WindowMaximizeButtonHint;
    if ((icons & 1) && (icons & 8)) flags |= Qt::WindowContextHelpButtonHint;
  }
  // Qt hides a widget whose flags change, so it is shown again if it was visible. Unchanged flags
  // are not reapplied.
  if (w.windowFlags() != flags) {
    w.setWindowFlags(flags);
    if (wasVisible) w.show();
  }
  applyConstraints();
}

void CWindow::applyConstraints() {
  QWidget& w = widget();
  // Styles 1, 3 and 4 pin the minimum and maximum to the current size. The others take
  // constraints, where a maximum of 0 means no limit.
  bool fixed = borderStyle_ == 1 || borderStyle_ == 3 || borderStyle_ == 4;
  if (fixed) {
    w.setMinimumSize(w.size());
    w.setMaximumSize(w.size());
    return;
  }
  w.setMinimumSize(constraints[0], constraints[1]);
  w.setMaximumSize(constraints[2] > 0 ? constraints[2] : QWIDGETSIZE_MAX,
                   constraints[3] > 0 ? constraints[3] : QWIDGETSIZE_MAX);
}

void CWindow::prepareBounds(const QRect& bounds) {
  bool fixed = borderStyle_ == 1 || borderStyle_ == 3 || borderStyle_ == 4;
  QWidget& w = widget();
  // Moves the pinned size to the new bounds first; otherwise the old minimum and maximum would
  // block the resize.
  if (fixed) {
    w.setMinimumSize(bounds.size());
    w.setMaximumSize(bounds.size());
  }
}

int32_t CWindow::state() const {
  Qt::WindowStates s = widget().windowState();
  // Minimised wins over maximised.
  if (s & Qt::WindowMinimized) return 1;
  if (s & Qt::WindowMaximized) return 2;
  return 0;
}

void CWindow::setState(int32_t state) {
  QWidget& w = widget();
  // Only the minimised and maximised bits are replaced; other state bits are kept.
  Qt::WindowStates s = w.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
  if (state == 1) s |= Qt::WindowMinimized;
  else if (state == 2) s |= Qt::WindowMaximized;
  w.setWindowState(s);
}

void CWindow::setIcon(std::string_view name) {
  Picture picture = loadPicture(name);
  widget().setWindowIcon(picture.icon);
}

// --- Modal loop and closing ---------------------------------------------------------

void CWindow::setModalResult(int32_t result) {
  modalResult_ = result;
  // A zero result does not wake the loop. A non-zero one makes showModal attempt the close.
  if (result != 0 && modalLoop_) modalLoop_->quit();
}

int32_t CWindow::showModal() {
  QWidget& w = widget();
  if (modalLoop_) throw EKXError("Cannot make a visible window modal");
  uint32_t self = handle();
  modalResult_ = 0;
  // Hidden first so the modality takes effect when it is shown again.
  if (w.isVisible()) w.hide();
  w.setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  modalLoop_ = &loop;
  show();
  int32_t result = mrCancel;
  // Rechecks after every wake-up, by handle, because handlers may free the window. The loop ends
  // once it is gone, hidden, or closed by a non-zero ModalResult.
  for (;;) {
    CWindow* me = windowFromHandle(self);
    if (!me || !me->widgetIfAlive() || !me->widget().isVisible()) break;
    if (me->modalResult_ != 0) {
      // The result closes the window unless OnCloseQuery or OnClose refuse.
      if (me->runClose()) break;
      // A refused close clears the result, so the loop waits for a new one.
      if ((me = windowFromHandle(self))) me->modalResult_ = 0;
      continue;
    }
    loop.exec();
  }
  if (CWindow* me = windowFromHandle(self)) {
    me->modalLoop_ = nullptr;
    // A window that left without a result reports mrCancel. The result stays readable through
    // modalResult.
    result = me->modalResult_ != 0 ? me->modalResult_ : mrCancel;
    me->modalResult_ = result;
    if (QWidget* left = me->widgetIfAlive()) {
      left->hide();
      left->setWindowModality(Qt::NonModal);
    }
  }
  return result;
}

void CWindow::close() { closeRequested(); }

bool CWindow::closeRequested() {
  // While modal, the close handlers are not run here. The result becomes cancel unless one is set,
  // and showModal's loop runs them. That is why this returns false.
  if (modalLoop_) {
    if (modalResult_ == 0) modalResult_ = mrCancel;
    modalLoop_->quit();
    return false;
  }
  return runClose();
}

// OnCloseQuery, OnClose, then the close action.  The main window ends the
// application's loop with any action but none.
bool CWindow::runClose() {
  // Kept so that me can be fetched again after each handler; OnCloseQuery and OnClose may free the
  // window.
  uint32_t self = handle();
  bool canClose = true;
  if (int32_t h = windowHandlers[OnCloseQuery])
    runHandler([&] { classes::fireEvent(h, static_cast<classes::CObject*>(this), classes::varArg(canClose)); });
  CWindow* me = windowFromHandle(self);
  if (!me || !canClose || !me->widgetIfAlive()) return false;
  // The default action is hide. OnClose may change it through its argument.
  uint8_t action = caHide;
  if (int32_t h = me->windowHandlers[OnClose])
    runHandler([&] { classes::fireEvent(h, static_cast<classes::CObject*>(me), classes::varArg(action)); });
  me = windowFromHandle(self);
  if (!me || !me->widgetIfAlive()) return false;
  QWidget& w = me->widget();
  switch (action) {
    case caNone: return false;
    case caMinimize:
      w.showMinimized();
      return false;
    case caFree:
      w.hide();
      me->dropWidget();
      break;
    default:
      w.hide();
      break;
  }
  // Inside a modal loop, showModal's own return ends the window's turn instead.
  if (g_mainWindow == self && !me->modalLoop_) endApplicationRun();
  return true;
}

void CWindow::windowEvent(WindowEvent event) {
  // Both loops only wake here; each one decides again from visibility whether to stop.
  if (event == OnHide && modalLoop_) modalLoop_->quit();
  // The loops look again: a window minimised is still visible.
  if (event == OnHide && g_mainWindow == handle()) endApplicationRun();
  int32_t h = windowHandlers[event];
  if (h == 0) return;
  runHandler([&] { classes::fireEvent(h, static_cast<classes::CObject*>(this)); });
}

// --- The application's loop ------------------------------------------------------------

void runApplication() {
  CWindow* main = CWindow::mainWindow();
  // Does nothing without a live main window, or when Run is already in progress.
  if (!main || !main->widgetIfAlive() || g_runLoop) return;
  uint32_t self = main->handle();
  if (!main->widget().isVisible()) main->show();
  QEventLoop loop;
  g_runLoop = &loop;
  for (;;) {
    CWindow* now = windowFromHandle(self);
    // A quit without the window going, such as from minimising, re-enters exec.
    if (!now || !now->widgetIfAlive() || !now->widget().isVisible()) break;
    loop.exec();
  }
  g_runLoop = nullptr;
}

void endApplicationRun() {
  // Harmless when no Run loop is active.
  if (g_runLoop) g_runLoop->quit();
}

}  // namespace kx::gui
