// CScreen, CApplication and CClipboard: process-wide services that scripts
// call through any value (normally nil).  They are registered classes with
// no parent and no objects.
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QScreen>

#include "classes/class_builder.h"
#include "gui/application.h"
#include "gui/qt_text.h"
#include "gui/event_errors.h"
#include "gui/gui_classes.h"
#include "gui/pictures.h"
#include "gui/view_values.h"
#include "gui/window.h"
#include "vm/app_title.h"
#include "vm/machine.h"
#include "vm/strings.h"

namespace kx::gui {
namespace {

using classes::NoObject;
using runtime::Str;

// A service class: a registry entry without a parent.
template <const char* Name>
struct Service {
  // Each Name gets its own function-local ClassInfo, made on the first call with no parent, so the
  // three services register as separate classes.
  static classes::ClassInfo& staticClass() {
    static classes::ClassInfo info(Name, nullptr);
    return info;
  }
};
// The names are named char arrays rather than literals because a string literal cannot be used as
// a template argument of Service.
constexpr char kScreen[] = "CScreen";
constexpr char kApplication[] = "CApplication";
constexpr char kClipboard[] = "CClipboard";

// --- CScreen ---------------------------------------------------------------------

int32_t g_screenCursor = 0;

// Every CScreen size query goes through here, so each of them throws the no-display error when Qt
// reports no primary screen.
QScreen& primaryScreen() {
  application();
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) throwNoDisplay();
  return *screen;
}

int32_t GetCursor(NoObject) { return g_screenCursor; }
// Every override cursor Qt has stacked is popped first, so at most one override is active
// afterwards. A value toCursorShape does not map leaves the default cursor, but GetCursor still
// returns that value.
void SetCursor(int32_t cursor, NoObject) {
  application();
  while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
  g_screenCursor = cursor;
  if (std::optional<Qt::CursorShape> shape = toCursorShape(cursor)) QGuiApplication::setOverrideCursor(QCursor(*shape));
}
int32_t Width(NoObject) { return primaryScreen().geometry().width(); }
int32_t Height(NoObject) { return primaryScreen().geometry().height(); }
// virtualGeometry spans all screens of the desktop, so DesktopLeft and DesktopTop can be negative
// when a screen lies left of or above the primary one.
QRect desktop() { return primaryScreen().virtualGeometry(); }
int32_t DesktopLeft(NoObject) { return desktop().left(); }
int32_t DesktopTop(NoObject) { return desktop().top(); }
int32_t DesktopWidth(NoObject) { return desktop().width(); }
int32_t DesktopHeight(NoObject) { return desktop().height(); }

// --- CApplication ------------------------------------------------------------------

String GetTitle(NoObject) { return String(applicationTitle()); }
void SetTitle(Str title, NoObject) { setApplicationTitle(std::string(title.view())); }
void SetIcon(Str name, NoObject) {
  application();
  QApplication::setWindowIcon(loadPicture(name.view()).icon);
}
String ExeName(NoObject) {
  TKXVM* vm = TKXVM::current();
  // Without a current machine the name is an empty string.
  return String(vm ? vm->FileName : std::string());
}
// Always nil.
classes::CObject* MainWindow(NoObject) { return nullptr; }
void Run(NoObject) { runApplication(); }
// The handler is a procedure value of the script, stored and returned as an int32.
int32_t GetOnException(NoObject) { return exceptionHandler(); }
void SetOnException(int32_t proc, NoObject) { setExceptionHandler(proc); }

// --- CClipboard -----------------------------------------------------------------------

String GetAsText(NoObject) { return String(application().clipboard()->text().toStdString()); }
void SetAsText(Str text, NoObject) {
  application().clipboard()->setText(qtText(text.view()));
}

}  // namespace

// Every method takes NoObject, so a script may call it on any value, normally nil.
void registerScreenClass() {
  auto c = classes::publishClass<Service<kScreen>>();
  c.method<&GetCursor>("GetCursor");
  c.method<&SetCursor>("SetCursor");
  c.method<&Width>("Width");
  c.method<&Height>("Height");
  c.method<&DesktopLeft>("DesktopLeft");
  c.method<&DesktopTop>("DesktopTop");
  c.method<&DesktopWidth>("DesktopWidth");
  c.method<&DesktopHeight>("DesktopHeight");
}

void registerApplicationClass() {
  auto c = classes::publishClass<Service<kApplication>>();
  c.method<&GetTitle>("GetTitle");
  c.method<&SetTitle>("SetTitle");
  c.method<&SetIcon>("SetIcon");
  c.method<&ExeName>("ExeName");
  c.method<&MainWindow>("MainWindow");
  c.method<&Run>("Run");
  c.method<&GetOnException>("GetOnException");
  c.method<&SetOnException>("SetOnException");
}

// The clipboard methods call application() first, then read or replace the whole clipboard text.
void registerClipboardClass() {
  auto c = classes::publishClass<Service<kClipboard>>();
  c.method<&GetAsText>("GetAsText");
  c.method<&SetAsText>("SetAsText");
}

}  // namespace kx::gui
