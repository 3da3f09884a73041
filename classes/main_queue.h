// Requests to the main thread: how worker threads get code run there.
//
// Progress reports, synchronisation calls and the completion of background
// work must run on the main thread, where the script's windows and its
// other events live.  Any thread posts a request; the main thread serves
// the queue whenever it runs a message loop:
//
//   - without Qt (console programs), only while it waits here, which
//     CThread.WaitFor does;
//   - with the application object, from Qt's loop as well: the graphical
//     library installs a MainLoop whose wake() posts a call to the loop and
//     whose waitOnce() lets Qt process its events, so windows and timers
//     stay alive while WaitFor waits.
//
// Requests run in the order they were posted.  A request must not throw.
#pragma once

#include <functional>

namespace kx::classes {

using MainThreadRequest = std::function<void()>;

// Whether the calling thread is the process's main thread.
bool isMainThread() noexcept;

// Queues a request (any thread) and wakes the main thread.
void postToMainThread(MainThreadRequest request);

// Main thread: runs the requests queued now; returns how many ran.
int serveMainThreadRequests();

// Main thread: waits for something to happen (a request, or with Qt any
// event), serving what arrives; returns after one round.  Callers loop
// until their own condition holds.
void waitForMainThreadRequests();

// The message loop that serves the queue besides the waits here.
class MainLoop {
 public:
  virtual ~MainLoop() = default;
  virtual void wake() = 0;      // any thread: have serveMainThreadRequests run soon
  virtual void waitOnce() = 0;  // main thread: process events once, waiting for one
};
// Installs the loop (nullptr for none); requests already queued are served
// by it.
void setMainLoop(MainLoop* loop);

}  // namespace kx::classes
