// Cooperative control of the runs on a worker thread: suspend and terminate.
//
// Stopping a thread at an arbitrary instruction would leave the machine and
// the library half-changed, so a worker thread is only ever asked.  It
// installs a RunControl for its runs (WorkerThreadScope); the interpreter
// serves its requests at jumps (calls, returns and loops included; see Run
// below), and library waits that may last (Sleep, waiting for another
// thread or for the main thread) look at it too.  A suspended thread blocks
// at such a point until it is resumed; a terminated one unwinds every run
// of the thread with RunTerminated, which no script handler catches.
// Terminating is final.
//
// Threads that install no control (the main thread) share one that is
// never asked anything, and their runs register nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kx {

// Thrown out of the runs of a terminated worker thread.
struct RunTerminated {};

class RunControl {
 public:
  enum : uint32_t { kSuspend = 1, kTerminate = 2 };

  void suspend();
  void resume();
  void terminate();
  // Whether the controlled thread is stopped by a suspend request now.
  // Everything it wrote before it stopped is visible to the caller.
  bool parked();

  // Nonzero while a request is pending (library waits look at it).
  const std::atomic<uint32_t>& requests() const noexcept { return requests_; }

  // At a check point on the controlled thread: waits while suspended, and
  // throws RunTerminated once terminated.
  void serve();

  // A run of the interpreter on the controlled thread.  Its jump limit
  // (the code's fetch limit) is lowered to 0 while a request is pending,
  // so that its next jump calls serveRunControl, which serves the request
  // and puts the limit back.  Registered with the calling thread's control
  // on worker threads only: elsewhere nothing ever lowers it.
  class Run {
   public:
    explicit Run(std::atomic<uint32_t>& jumpLimit);
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

   private:
    RunControl* control_;
    std::atomic<uint32_t>* limit_;
  };
  void serve(std::atomic<uint32_t>& jumpLimit, uint32_t fetchLimit);

  // Waits on the controlled thread until done() holds, serving requests
  // meanwhile (a suspended wait keeps waiting; a terminate throws).  done
  // is evaluated with the control's lock held; update() re-evaluates it.
  template <class Done>
  void waitUntil(Done done) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (requests_.load() & kTerminate) throw RunTerminated{};
      const bool suspended = requests_.load() & kSuspend;
      if (!suspended && done()) return;
      parked_ = suspended;
      cv_.wait(lock);
      parked_ = false;
    }
  }
  // The same with a deadline; returns whether done() held in time.
  template <class Done>
  bool waitUntil(Done done, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (requests_.load() & kTerminate) throw RunTerminated{};
      if (!(requests_.load() & kSuspend)) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        cv_.wait_until(lock, deadline);
      } else {
        parked_ = true;
        cv_.wait(lock);
        parked_ = false;
      }
    }
  }
  // Runs f with the control's lock held and then wakes the waiters: the way
  // to change what a waitUntil condition reads.
  template <class F>
  void update(F f) {
    {
      std::lock_guard lock(mutex_);
      f();
    }
    cv_.notify_all();
  }

 private:
  std::atomic<uint32_t> requests_{0};
  bool parked_ = false;  // guarded by mutex_
  std::vector<std::atomic<uint32_t>*> limits_;  // of the runs in progress; guarded by mutex_
  void lowerLimits();    // mutex_ held
  std::mutex mutex_;
  std::condition_variable cv_;
};

// The control of the calling thread's runs.
RunControl& threadRunControl() noexcept;

// At a jump whose target passed the fetch limit but not the jump limit: the
// calling thread's control has a request for the run; serves it.
void serveRunControl(std::atomic<uint32_t>& jumpLimit, uint32_t fetchLimit);

// Whether the calling thread is a worker thread (it installed a control).
// The end of a run on a worker thread never ends the machine's outermost
// run: the objects and the console belong to the main thread's runs.
bool isWorkerThread() noexcept;

// Installs control for the calling thread while the scope lasts.
class WorkerThreadScope {
 public:
  explicit WorkerThreadScope(RunControl& control) noexcept;
  ~WorkerThreadScope();
  WorkerThreadScope(const WorkerThreadScope&) = delete;
  WorkerThreadScope& operator=(const WorkerThreadScope&) = delete;

 private:
  RunControl* previous_;
};

// Waits on cv (lock held on entry and on return) until done() holds, in
// short slices between which the calling thread's own requests are served:
// the wait of a library call that may last, on any thread.
template <class Done>
void waitServing(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Done done) {
  RunControl& control = threadRunControl();
  while (!done()) {
    if (control.requests().load()) {
      lock.unlock();
      control.serve();
      lock.lock();
      continue;
    }
    cv.wait_for(lock, std::chrono::milliseconds(20));
  }
}

// Sleeps for ms milliseconds; on a worker thread a suspend or terminate
// request is served at once.
void interruptibleSleep(uint32_t ms);

}  // namespace kx
