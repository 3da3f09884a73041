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

// Never destroyed: worker threads may post while the process ends.
struct Queue {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<MainThreadRequest> requests;
};
Queue& queue() {
  static auto* const q = new Queue;
  return *q;
}
std::atomic<MainLoop*> g_loop{nullptr};

}  // namespace

bool isMainThread() noexcept { return ::gettid() == ::getpid(); }

void postToMainThread(MainThreadRequest request) {
  Queue& q = queue();
  {
    std::lock_guard lock(q.mutex);
    q.requests.push_back(std::move(request));
    q.arrived.notify_all();
  }
  if (MainLoop* loop = g_loop.load()) loop->wake();
}

int serveMainThreadRequests() {
  std::deque<MainThreadRequest> now;
  {
    std::lock_guard lock(queue().mutex);
    now.swap(queue().requests);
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
    Queue& q = queue();
    std::unique_lock lock(q.mutex);
    // The bound only keeps a lost wake-up from becoming a hang.
    q.arrived.wait_for(lock, std::chrono::milliseconds(100), [&] { return !q.requests.empty(); });
  }
  serveMainThreadRequests();
}

void setMainLoop(MainLoop* loop) {
  g_loop.store(loop);
  if (loop) loop->wake();
}

}  // namespace kx::classes
