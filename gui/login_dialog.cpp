// The login prompt: a small modal dialog, or questions on the terminal.
#include "gui/login_dialog.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>

#include "gui/application.h"
#include "gui/dialog_form.h"
#include "gui/dialogs.h"
#include "gui/terminal_prompt.h"

namespace kx::gui {
namespace {

// A modal form with a user name edit and a masked password edit; promptLogin reads both edits only
// after execModal reports it accepted.
class LoginForm : public QDialog {
 public:
  QLineEdit* user;
  QLineEdit* password;

  LoginForm(std::string_view title, std::string_view userName) {
    setUpForm(*this, "FrmKXLogin", title, 280, 112);
    promptLabel(*this, "User name", 8, 14);
    user = new QLineEdit(qtText(userName), this);
    user->setObjectName("edUserName");
    user->setGeometry(96, 10, 176, 21);
    promptLabel(*this, "Password", 8, 44);
    password = new QLineEdit(this);
    password->setObjectName("edPassword");
    password->setEchoMode(QLineEdit::Password);
    password->setGeometry(96, 40, 176, 21);
    addOkCancel(*this, dialogTexts(), 116, 197, 79);
    // The name is usually known: the password is what is typed.
    if (userName.empty()) user->setFocus();
    else password->setFocus();
    centreOnScreen(*this);
  }
};

// Puts the terminal back as it was, however reading ends.
class TerminalModes {
 public:
  // saved_ records whether tcgetattr worked, for example on a terminal. The destructor restores
  // the settings only then, and readPassword gives nullopt when they could not be read.
  explicit TerminalModes(int fd) : fd_(fd), saved_(::tcgetattr(fd, &old_) == 0) {}
  ~TerminalModes() {
    // TCSADRAIN waits until pending output, such as the closing line feed, has been written before
    // the old modes come back.
    if (saved_) ::tcsetattr(fd_, TCSADRAIN, &old_);
  }
  TerminalModes(const TerminalModes&) = delete;
  TerminalModes& operator=(const TerminalModes&) = delete;
  bool saved() const noexcept { return saved_; }
  const termios& old() const noexcept { return old_; }

 private:
  int fd_;
  termios old_{};
  bool saved_;
};

}  // namespace

std::optional<std::string> readPassword(int fd, std::string_view prompt) {
  // This object is built before the terminal changes, so its destructor restores the modes on
  // every return below, the early failures included.
  TerminalModes modes(fd);
  if (!modes.saved()) return std::nullopt;
  // Character at a time and no signals: Ctrl-C cancels here instead of
  // ending the process with the echo off.
  termios quiet = modes.old();
  // With ICANON and ISIG off, Enter, erase, Ctrl-C and Ctrl-D reach read() as plain bytes and are
  // handled in the loop. VMIN 1 with VTIME 0 makes each read block for one byte.
  quiet.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG);
  quiet.c_cc[VMIN] = 1;
  quiet.c_cc[VTIME] = 0;
  // TCSAFLUSH also drops input typed before the prompt, so typeahead is not taken as the password.
  if (::tcsetattr(fd, TCSAFLUSH, &quiet) != 0) return std::nullopt;
  if (!writeAll(fd, prompt)) return std::nullopt;
  // The special keys come from the saved settings, because the terminal no longer acts on them in
  // this mode.
  const cc_t interrupt = modes.old().c_cc[VINTR], endOfFile = modes.old().c_cc[VEOF];
  const cc_t erase = modes.old().c_cc[VERASE];
  std::string text;
  std::optional<std::string> result;
  for (;;) {
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    // A read error or end of input leaves result empty, so the caller sees nullopt.
    if (n <= 0) break;
    cc_t key = cc_t(c);
    // Ctrl-D cancels only on an empty line.
    if (key == interrupt || (key == endOfFile && text.empty())) break;
    if (c == '\n' || c == '\r') {
      // Moving out of text leaves it valid, and the fill below then clears whatever it still
      // holds.
      result = std::move(text);
      break;
    }
    // Erasing "é" (bytes C3 A9) drops the continuation byte A9 in the loop and then the lead byte
    // C3.
    if (key == erase || c == '\b' || c == 0x7f) {
      // Back over one character, UTF-8 continuation bytes included.
      while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
      if (!text.empty()) text.pop_back();
      continue;
    }
    text.push_back(c);
  }
  // Echo was off, so the user's Enter was never shown; this ends the prompt's line.
  writeAll(fd, "\n");
  // Overwrites the typed bytes still held here, which is the whole entry when reading was
  // cancelled.
  std::fill(text.begin(), text.end(), '\0');
  return result;
}

bool promptLogin(const std::string& title, std::string& userName, std::string& password) {
  if (!displayAvailable()) {
    if (!terminalAvailable()) return false;
    std::string question = title + ": User name";
    // The current name is shown in brackets and also passed as the default answer.
    if (!userName.empty()) question += " [" + userName + "]";
    question += " ";
    std::optional<std::string> name = askWithDefault(question, userName);
    if (!name) return false;
    // The password is read from the controlling terminal even when standard input is redirected.
    // O_NOCTTY keeps the open from making it the controlling terminal.
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    std::optional<std::string> secret = readPassword(fd, "Password: ");
    ::close(fd);
    // Neither out parameter changes unless both answers were obtained.
    if (!secret) return false;
    userName = std::move(*name);
    password = std::move(*secret);
    return true;
  }
  application();
  LoginForm form(title, userName);
  if (execModal(form) != QDialog::Accepted) return false;
  // The out parameters are written only when the form was accepted.
  userName = form.user->text().toStdString();
  password = form.password->text().toStdString();
  return true;
}

}  // namespace kx::gui
