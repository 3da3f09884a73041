// Errors that leave event handlers: the script's handler or the error box.
#include "gui/event_errors.h"

#include <cstdio>
#include <string>

#include "classes/events.h"
#include "gui/application.h"
#include "gui/dialogs.h"
#include "gui/terminal_prompt.h"
#include "vm/app_title.h"
#include "vm/errors.h"
#include "vm/machine.h"
#include "vm/strings.h"

namespace kx::gui {
namespace {

int g_depth = 0;                 // handlers running, nested
int32_t g_exceptionHandler = 0;  // CApplication.OnException
bool g_inExceptionHandler = false;

// The error box of an application without a handler of its own.
void showErrorBox(const std::string& message) {
  std::string caption = applicationTitle();
  if (!displayAvailable()) {
    printMessage(caption, message);
    return;
  }
  constexpr int32_t kOk = 0, kIconError = 0x10;
  try {
    messageBox(message, caption, kOk | kIconError);
  } catch (...) {
    printMessage(caption, message);
  }
}

}  // namespace

void runHandler(const std::function<void()>& f) {
  ++g_depth;
  try {
    f();
  } catch (...) {
    reportEventError(std::current_exception());
  }
  --g_depth;
}

bool handlerRunning() noexcept { return g_depth > 0; }

void reportEventError(std::exception_ptr error) {
  std::string message = exceptionMessage(error);
  if (g_exceptionHandler != 0 && TKXVM::current()) {
    // The handler receives the machine's own record of the error.
    std::string recorded = TKXVM::current()->error().message;
    String text(recorded.empty() ? message : recorded);
    g_inExceptionHandler = true;
    try {
      classes::fireEvent(g_exceptionHandler, static_cast<classes::CObject*>(nullptr), int32_t(text.ref()));
      g_inExceptionHandler = false;
      return;
    } catch (...) {
      g_inExceptionHandler = false;
      message = exceptionMessage(std::current_exception());
    }
  }
  showErrorBox(message);
}

int32_t exceptionHandler() noexcept { return g_exceptionHandler; }
void setExceptionHandler(int32_t proc) noexcept { g_exceptionHandler = proc; }
bool inExceptionHandler() noexcept { return g_inExceptionHandler; }

}  // namespace kx::gui
