// Hands a message to the user's mail program.
//
// The program is "xdg-email", or the one named by the environment variable
// KX_MAIL_PROGRAM (tests point it at a script that records its arguments).
// It is started directly, never through a shell, with every field a
// separate argument; line breaks are removed from the address and subject.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kx::runtime {

struct MailMessage {
  std::string_view address, subject, body, attachment;
};

// The argument list (program name first) for a message.
std::vector<std::string> mailArguments(const MailMessage& m);

// Starts the mail program.  False when it cannot be started, or, with
// waitForEarlyFailure, when it ends at once with a nonzero status (no mail
// client configured).  The child is reaped in the background.
bool startMailProgram(const MailMessage& m, bool waitForEarlyFailure);

}  // namespace kx::runtime
