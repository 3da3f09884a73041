// Running scripts inside the graphical tests.
//
// runScript compiles a source (resource directives name files in dir),
// saves the image to a .kxx file and loads it as kxvm would, so embedded
// pictures are found, then runs it with standard output captured.  Actions
// set up with afterShown run from Qt's loop while the script waits in
// CApplication.Run or ShowModal, and play the user's part.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace kx::test {

struct ScriptOutcome {
  bool compiled = false;
  std::string output;  // what the script wrote on standard output
  std::string error;   // compile or run-time error text, "" when none
};

ScriptOutcome runScript(const std::string& source, const std::string& dir = "");

// Runs action on the first visible top-level window whose title is title,
// once it is shown (polled from the event loop); gives up after timeoutMs.
void afterShown(const std::string& title, std::function<void(QWidget& window)> action, int timeoutMs = 5000);

// The visible top-level window titled title, or nullptr.
QWidget* shownWindow(const std::string& title);

}  // namespace kx::test
