// The application object and the display, for every graphical part.
//
// Nothing graphical starts with the program: the application object is made
// on the main thread by the first call that needs a window, and whether a
// display can be reached is decided once, before Qt is asked (Qt ends the
// process when it cannot connect).  Without a display, graphical classes
// raise "No display available" and the dialogs take their terminal paths
// (gui/terminal_prompt.h).
#pragma once

#include <exception>
#include <type_traits>
#include <utility>

class QApplication;
class QCoreApplication;
class QDialog;

namespace kx::gui {

// Whether a display can be reached: QT_QPA_PLATFORM is set, an X display
// accepts a connection, or a Wayland socket exists and Qt has the plugin
// for it.  Probed at the first call only.
bool displayAvailable();

// The application object, made at the first call.  Raises EKXError "No
// display available" without a display, and "Windows can only be used from
// the main thread" on any other thread.  Making it leaves the C library's
// locale as it was (Qt sets it from the environment), so no number or date
// text changes once a window has been opened.
QApplication& application();

// The application object when there is a display, else a core application
// object (timers, sound and the event loop work without windows); made at
// the first call, on the main thread.
QCoreApplication& coreApplication();

// Whether the application object exists (made by an earlier call).
bool applicationStarted();

// The message of the error raised without a display.
inline constexpr const char* kNoDisplay = "No display available";

// Raises EKXError kNoDisplay.
[[noreturn]] void throwNoDisplay();

// Shows dialog modally and returns its result.  Every modal dialog of the
// library goes through here, so that it comes to the foreground and tests
// can answer it (KX_TEST_DIALOG_KEYS, see application.cpp).
int execModal(QDialog& dialog);

// No C++ exception crosses Qt's event dispatch: one thrown by an event
// handler or a guarded slot is kept, the innermost modal dialog is closed,
// and execModal rethrows it once the dialog is gone.
void keepException(std::exception_ptr error);

// A slot for a Qt signal that keeps what f throws (see keepException).  The
// slot takes exactly the arguments f takes, so that Qt, which counts the
// arguments a functor accepts, passes the signal's first ones or none.
template <class F>
auto guarded(F f) {
  return [f = std::move(f)](auto&&... args) -> decltype(void(std::declval<F&>()(std::forward<decltype(args)>(args)...))) {
    try {
      f(std::forward<decltype(args)>(args)...);
    } catch (...) {
      keepException(std::current_exception());
    }
  };
}

}  // namespace kx::gui
