// The queue of requests to the main thread (classes/main_queue.h).
#include "classes/main_queue.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace kx::classes {
namespace {

std::mutex g_mutex;
std::condition_variable g_arrived;
std::deque<MainThreadRequest> g_queue;
std::atomic<MainLoop*> g_loop{nullptr};

}  // namespace

bool isMainThread() noexcept { return ::gettid() == ::getpid(); }

void postToMainThread(MainThreadRequest request) {
  {
    std::lock_guard lock(g_mutex);
    g_queue.push_back(std::move(request));
  }
  g_arrived.notify_all();
  if (MainLoop* loop = g_loop.load()) loop->wake();
}

int serveMainThreadRequests() {
  std::deque<MainThreadRequest> now;
  {
    std::lock_guard lock(g_mutex);
    now.swap(g_queue);
  }
  for (auto& request : now) {
    try {
      request();
    } catch (...) {
      // Requests report their own errors; nothing may leave the loop.
    }
  }
  return int(now.size());
}

void waitForMainThreadRequests() {
  if (MainLoop* loop = g_loop.load()) {
    serveMainThreadRequests();
    loop->waitOnce();
    return;
  }
  {
    std::unique_lock lock(g_mutex);
    // The bound only keeps a lost wake-up from becoming a hang.
    g_arrived.wait_for(lock, std::chrono::milliseconds(100), [] { return !g_queue.empty(); });
  }
  serveMainThreadRequests();
}

void setMainLoop(MainLoop* loop) {
  g_loop.store(loop);
  if (loop) loop->wake();
}

}  // namespace kx::classes
