// Mail through the desktop's mail program (see runtime/mail.h).
#include "runtime/mail.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace kx::runtime {
namespace {

std::string withoutLineBreaks(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

// The address as a mailto: URI, so that no address can pass for an option
// or carry header fields of its own.
std::string mailtoUri(std::string_view address) {
  static const char hex[] = "0123456789ABCDEF";
  std::string uri = "mailto:";
  for (char c : withoutLineBreaks(address)) {
    unsigned char b = static_cast<unsigned char>(c);
    bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                 c == '@' || c == '.' || c == '_' || c == '-' || c == '+' || c == ',';
    if (plain) {
      uri += c;
    } else {
      uri += '%';
      uri += hex[b >> 4];
      uri += hex[b & 15];
    }
  }
  return uri;
}

void reapInBackground(pid_t pid) {
  std::thread([pid] {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

std::vector<std::string> mailArguments(const MailMessage& m) {
  const char* program = std::getenv("KX_MAIL_PROGRAM");
  std::vector<std::string> args{program && *program ? program : "xdg-email", "--utf8"};
  std::string subject = withoutLineBreaks(m.subject);
  if (!subject.empty()) args.insert(args.end(), {"--subject", subject});
  if (!m.body.empty()) args.insert(args.end(), {"--body", std::string(m.body)});
  if (!m.attachment.empty()) args.insert(args.end(), {"--attach", std::string(m.attachment)});
  args.push_back(mailtoUri(m.address));
  return args;
}

bool startMailProgram(const MailMessage& m, bool waitForEarlyFailure) {
  std::vector<std::string> args = mailArguments(m);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  if (waitForEarlyFailure) {
    // The program hands the message on and ends; a quick nonzero end
    // means that no mail client could be started.
    using namespace std::chrono;
    const auto until = steady_clock::now() + milliseconds(1500);
    while (steady_clock::now() < until) {
      int status;
      pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      if (r < 0 && errno != EINTR) return true;
      std::this_thread::sleep_for(milliseconds(10));
    }
  }
  reapInBackground(pid);
  return true;
}

}  // namespace kx::runtime
