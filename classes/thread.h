// CThread: a background worker that runs one work procedure at a time on a
// thread of its own.
//
// The work procedure (OnDoWork) is script code run on the worker thread
// while the main thread goes on; progress reports, synchronisation calls
// and the completion reach the main thread through the request queue
// (classes/main_queue.h), so they run only while the main thread waits in
// a message loop or in WaitFor.  Suspending and terminating are requests
// the work's runs serve at their check points (vm/run_control.h).
//
// One run of the work is a WorkerRun, shared by the thread that does it,
// the CThread and the requests it posted, so each of them can outlive the
// others: a terminated run's thread is forgotten at once and ends on its
// own; a freed CThread leaves its queued requests nothing to do.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "classes/component.h"

namespace kx::classes {

struct WorkerRun;

class CThread : public CComponent {
  KX_SCRIPT_CLASS(CThread, CComponent)

 public:
  CThread() = default;

  // The worker flags and handlers (read by the worker thread too).
  std::atomic<bool> supportsCancellation{true}, reportsProgress{true}, supportsSuspending{true},
      supportsSynchronization{true}, supportsUnsafeTermination{true};
  std::atomic<int32_t> onDoWork{0}, onProgressChanged{0}, onRunCompleted{0}, onSynchronize{0};

  void runAsync(int32_t argument);
  bool isBusy() const;
  void cancelAsync();
  bool cancellationPending() const;
  void suspendAsync();
  void resumeAsync();
  bool isSuspended() const;
  void unsafeTerminate();
  int32_t waitFor();
  void reportProgress(int32_t progress, int32_t data);
  int32_t performSynchronization(int32_t argument);
  int32_t threadId() const;
  std::string lastErrorMessage() const;
  int32_t threadPriority() const;
  void setThreadPriority(int32_t priority);

  // Main thread: a run has ended; forgets it and reports the completion.
  void complete(const std::shared_ptr<WorkerRun>& run);

 protected:
  // Freeing waits for a running work to end (asking it to), answering its
  // pending requests without their handlers; the handle still works
  // meanwhile, so the work can ask CancellationPending.
  void beforeFree() noexcept override { finish(); }
  ~CThread() override { finish(); }

 private:
  std::shared_ptr<WorkerRun> current() const;
  void finish() noexcept;
  // Runs a handler on the main thread for the run's worker and waits (a
  // CThread being freed answers without it).
  void onMainThread(const std::shared_ptr<WorkerRun>& run, int32_t handler, int32_t record);

  mutable std::mutex mutex_;
  std::shared_ptr<WorkerRun> run_;  // the running work, none when idle
  std::string lastError_;
  int32_t priority_ = 3;
};

// The end of the main thread's runs: work that was terminated gets a
// moment (2 s at most) to unwind before the program goes on to its end.
void waitForWorkerThreads();

// CComponent (unless the window classes registered it) and CThread.
void registerThreadClasses();

}  // namespace kx::classes
