// CThread: runs of the work procedure, their requests to the main thread and
// their completion (classes/thread.h).
#include "classes/thread.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cfenv>
#include <condition_variable>
#include <thread>

#include "classes/main_queue.h"
#include "vm/errors.h"
#include "vm/heap.h"
#include "vm/machine.h"
#include "vm/run_control.h"
#include "vm/run_hooks.h"

namespace kx::classes {

// One run of the work procedure.  The worker thread writes the outcome
// before it sets workEnded; the main thread reads it after.
struct WorkerRun {
  RunControl control;  // suspend and terminate requests of the worker thread
  std::thread thread;  // set once, by the thread that called RunAsync, under the CThread's lock

  std::mutex mutex;  // with cv: started, workEnded and the answers of requests
  std::condition_variable cv;
  std::atomic<pid_t> tid{0};
  bool started = false;
  std::atomic<bool> workEnded{false};

  std::atomic<bool> cancel{false};      // CancelAsync, or the CThread is being freed
  std::atomic<bool> destroying{false};  // the CThread is being freed: no handler runs any more
  std::atomic<bool> forgotten{false};   // UnsafeTerminate: the run ends on its own, unreported
  std::atomic<bool> delivered{false};   // the completion was handled on the main thread
  std::atomic<int32_t> progress{0}, data{0};
  std::atomic<int> handlersRunning{0};  // its progress or synchronisation handler runs on the main thread

  int32_t result = 0;
  bool cancelled = false, error = false;
  std::string errorMessage;

  // Handlers run for this run only while its CThread wants them.
  bool reporting() const { return !destroying.load() && !forgotten.load(); }
  void notify() {
    { std::lock_guard lock(mutex); }
    cv.notify_all();
  }
};

namespace {

// --- Priorities ---------------------------------------------------------------
// 0 runs only when the processor is otherwise idle; 1 to 6 are nice values
// from 10 to -20.  Raising a thread above normal (and taking it back from a
// lower level) needs privileges; when they are refused the thread keeps the
// level it had, which is what reading answers.

constexpr std::array<int, 7> kNice = {0, 10, 5, 0, -5, -10, -20};

bool applyPriority(pid_t tid, int32_t priority) {
  sched_param param{};
  const int policy = ::sched_getscheduler(tid);
  if (policy < 0) return false;
  if (priority == 0) return policy == SCHED_IDLE || ::sched_setscheduler(tid, SCHED_IDLE, &param) == 0;
  if (policy == SCHED_IDLE && ::sched_setscheduler(tid, SCHED_OTHER, &param) != 0) return false;
  return ::setpriority(PRIO_PROCESS, id_t(tid), kNice[size_t(priority)]) == 0;
}

// The level in effect for a thread, -1 when it cannot be read.
int32_t priorityOf(pid_t tid) {
  const int policy = ::sched_getscheduler(tid);
  if (policy < 0) return -1;
  if (policy == SCHED_IDLE) return 0;
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, id_t(tid));
  if (errno) return -1;
  return nice >= 8 ? 1 : nice >= 3 ? 2 : nice > -3 ? 3 : nice > -8 ? 4 : nice > -15 ? 5 : 6;
}

// --- Worker threads -----------------------------------------------------------

// Worker threads alive, forgotten ones included, so the end of the program
// can give terminated work a moment to unwind before the process goes.
// Never destroyed: a forgotten thread may still be ending while the
// process runs its static destructors.
struct Alive {
  std::mutex mutex;
  std::condition_variable cv;
  int count = 0;
};
Alive& alive() {
  static auto* const a = new Alive;
  return *a;
}
// Made first on a worker thread, so it is the last of the thread's own
// objects to go: the count drops only when the thread has nothing of ours
// left to clean up.
struct AliveMark {
  ~AliveMark() {
    Alive& a = alive();
    std::lock_guard lock(a.mutex);
    --a.count;
    a.cv.notify_all();
  }
};

// A block of machine memory holding an event record of 32-bit fields.
struct Record {
  Addr at;
  explicit Record(std::initializer_list<int32_t> fields) : at(mem::allocateZeroed(4 * fields.size())) {
    Addr a = at;
    for (int32_t f : fields) {
      mem::store<int32_t>(a, f);
      a += 4;
    }
  }
  ~Record() { mem::release(at); }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  int32_t field(int i) const { return mem::load<int32_t>(at + Addr(4 * i)); }
};

// Calls a handler with (Sender, record address) on the main thread, where
// its errors are swallowed.
void callHandler(int32_t handler, uint32_t sender, int32_t record) {
  if (handler == 0 || objectsTearingDown()) return;
  try {
    std::array<int32_t, 2> words = {int32_t(sender), record};
    CallScriptProc(TKXVM::current(), handler, words.data(), 1);
  } catch (...) {
  }
}

// The main thread's part of the end of a run.
void deliver(const std::shared_ptr<WorkerRun>& run, uint32_t self) {
  CThread* thread = dynamic_cast<CThread*>(findObject(self));
  if (thread && run->reporting()) thread->complete(run);
  run->delivered = true;
}

// The worker thread.
void work(std::shared_ptr<WorkerRun> run, TKXVM* vm, uint32_t self, int32_t handler, int32_t argument,
          int32_t priority, fenv_t environment) {
  thread_local AliveMark mark;
  (void)mark;
  WorkerThreadScope scope(run->control);
  std::fesetenv(&environment);
  // The priority is in effect, and ThreadID known, when RunAsync returns.
  if (priority != 3) applyPriority(::gettid(), priority);
  {
    std::lock_guard lock(run->mutex);
    run->tid = ::gettid();
    run->started = true;
  }
  run->cv.notify_all();

  if (handler && vm && !run->destroying) {
    try {
      Record record{argument, 0, 0};
      try {
        std::array<int32_t, 2> words = {int32_t(self), int32_t(record.at)};
        CallScriptProc(vm, handler, words.data(), 1);
      } catch (const RunTerminated&) {
        throw;
      } catch (...) {
        run->error = true;
        run->errorMessage = exceptionMessage(std::current_exception());
      }
      run->result = record.field(1);
      run->cancelled = record.field(2) != 0;
    } catch (const RunTerminated&) {
      // Forgotten already: nothing is reported.
    } catch (...) {
      run->error = true;
      run->errorMessage = exceptionMessage(std::current_exception());
    }
  }
  run->workEnded = true;
  run->notify();
  if (run->reporting()) postToMainThread([run, self] { deliver(run, self); });
}

}  // namespace

void waitForWorkerThreads() {
  Alive& a = alive();
  std::unique_lock lock(a.mutex);
  a.cv.wait_for(lock, std::chrono::seconds(2), [&] { return a.count == 0; });
}

// --- CThread ------------------------------------------------------------------

std::shared_ptr<WorkerRun> CThread::current() const {
  std::lock_guard lock(mutex_);
  return run_;
}

void CThread::runAsync(int32_t argument) {
  std::unique_lock lock(mutex_);
  if (run_) return;
  auto run = std::make_shared<WorkerRun>();
  fenv_t environment;
  std::fegetenv(&environment);  // the worker computes as the caller does
  {
    std::lock_guard lock(alive().mutex);
    ++alive().count;
  }
  try {
    run->thread = std::thread(work, run, TKXVM::current(), handle(), onDoWork.load(), argument, priority_, environment);
  } catch (...) {
    std::lock_guard lock(alive().mutex);
    --alive().count;
    throw;
  }
  run_ = run;
  lock.unlock();
  // ThreadID answers as soon as RunAsync returns.
  std::unique_lock started(run->mutex);
  run->cv.wait(started, [&] { return run->started; });
}

bool CThread::isBusy() const { return current() != nullptr; }

void CThread::cancelAsync() {
  auto run = current();
  if (!run || !supportsCancellation) return;
  run->cancel = true;
  run->control.resume();
}

bool CThread::cancellationPending() const {
  auto run = current();
  return run && run->cancel;
}

void CThread::suspendAsync() {
  auto run = current();
  if (run && supportsSuspending) run->control.suspend();
}

void CThread::resumeAsync() {
  if (auto run = current()) run->control.resume();
}

bool CThread::isSuspended() const {
  auto run = current();
  return run && run->control.parked();
}

void CThread::unsafeTerminate() {
  if (!supportsUnsafeTermination) return;
  std::shared_ptr<WorkerRun> run;
  {
    std::lock_guard lock(mutex_);
    run = std::move(run_);
  }
  if (!run) return;
  run->forgotten = true;
  run->control.terminate();
  run->notify();
  // The work unwinds at its next check point; a run terminating itself
  // is on its way out at once.
  const bool self = run->thread.get_id() == std::this_thread::get_id();
  run->thread.detach();
  if (self) throw RunTerminated{};
}

int32_t CThread::waitFor() {
  auto run = current();
  if (!run) return 0;
  run->control.resume();
  if (run->thread.get_id() == std::this_thread::get_id()) return 0;  // the work cannot wait for itself
  if (isMainThread()) {
    // Waiting inside a handler the work itself is waiting for could never
    // end; it returns at once instead.
    if (run->handlersRunning > 0) return 0;
    // Progress and synchronisation requests run meanwhile; the completion
    // has run when this returns.
    while (!run->delivered && run->reporting()) waitForMainThreadRequests();
  } else {
    std::unique_lock lock(run->mutex);
    waitServing(lock, run->cv, [&] { return run->workEnded.load() || !run->reporting(); });
  }
  return 0;
}

void CThread::onMainThread(const std::shared_ptr<WorkerRun>& run, int32_t handler, int32_t record) {
  const uint32_t self = handle();
  if (isMainThread()) {
    callHandler(handler, self, record);
    return;
  }
  struct Answer {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
  };
  auto answer = std::make_shared<Answer>();
  postToMainThread([run, answer, handler, record, self] {
    if (run->reporting() && findObject(self)) {
      ++run->handlersRunning;
      callHandler(handler, self, record);
      --run->handlersRunning;
    }
    {
      std::lock_guard lock(answer->mutex);
      answer->done = true;
    }
    answer->cv.notify_all();
  });
  std::unique_lock lock(answer->mutex);
  // A CThread being freed answers for the main thread, which is waiting
  // for this work to end.
  waitServing(lock, answer->cv, [&] { return answer->done || !run->reporting(); });
}

void CThread::reportProgress(int32_t progress, int32_t data) {
  auto run = current();
  if (!run || !reportsProgress) return;
  run->progress = progress;
  run->data = data;
  Record record{progress, data};
  onMainThread(run, onProgressChanged, int32_t(record.at));
}

int32_t CThread::performSynchronization(int32_t argument) {
  auto run = current();
  if (!run || !supportsSynchronization) return 0;
  Record record{argument, 0};
  onMainThread(run, onSynchronize, int32_t(record.at));
  return record.field(1);
}

int32_t CThread::threadId() const {
  auto run = current();
  return run ? int32_t(run->tid) : 0;
}

std::string CThread::lastErrorMessage() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

int32_t CThread::threadPriority() const {
  auto run = current();
  if (run) {
    int32_t inEffect = priorityOf(run->tid);
    if (inEffect >= 0) return inEffect;
  }
  std::lock_guard lock(mutex_);
  return priority_;
}

void CThread::setThreadPriority(int32_t priority) {
  if (priority < 0 || priority > 6) return;
  std::shared_ptr<WorkerRun> run;
  {
    std::lock_guard lock(mutex_);
    priority_ = priority;
    run = run_;
  }
  if (run) applyPriority(run->tid, priority);
}

void CThread::complete(const std::shared_ptr<WorkerRun>& run) {
  {
    std::lock_guard lock(mutex_);
    if (run_ != run) return;
    run_.reset();
    if (run->error) lastError_ = run->errorMessage;
  }
  if (run->thread.joinable()) run->thread.join();
  Record record{run->cancelled ? -1 : 0, run->error ? -1 : 0, run->data.load(), run->result};
  callHandler(onRunCompleted, handle(), int32_t(record.at));
}

void CThread::finish() noexcept {
  std::shared_ptr<WorkerRun> run = current();
  if (!run) return;
  run->cancel = true;
  run->destroying = true;
  run->control.resume();
  run->notify();
  if (run->thread.get_id() == std::this_thread::get_id()) {
    // Freed by its own work, which goes on to its end unreported.
    std::lock_guard lock(mutex_);
    if (run_ == run) {
      run_->thread.detach();
      run_.reset();
    }
    return;
  }
  {
    // Not interruptible: the object must go, whatever the caller's thread
    // is asked meanwhile.
    std::unique_lock lock(run->mutex);
    run->cv.wait(lock, [&] { return run->workEnded.load(); });
  }
  std::lock_guard lock(mutex_);
  if (run_ == run) {
    run_->thread.join();
    run_.reset();
  }
}

}  // namespace kx::classes
