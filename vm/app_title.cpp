// Storage of the application title, guarded for worker threads.
#include "vm/app_title.h"

#include <mutex>

namespace kx {
namespace {
std::mutex g_mutex;
std::string g_title;
std::function<void(const std::string&)> g_listener;
}  // namespace

std::string applicationTitle() {
  std::lock_guard lock(g_mutex);
  return g_title;
}

void setApplicationTitle(const std::string& title) {
  // The listener is copied under the lock and called only after the lock is released, so a
  // listener that reads or sets the title does not block on g_mutex, and a listener replaced in
  // the meantime is not called with this title.
  std::function<void(const std::string&)> listener;
  {
    std::lock_guard lock(g_mutex);
    g_title = title;
    listener = g_listener;
  }
  if (listener) listener(title);
}

void setApplicationTitleListener(std::function<void(const std::string&)> listener) {
  std::lock_guard lock(g_mutex);
  g_listener = std::move(listener);
}

}  // namespace kx
