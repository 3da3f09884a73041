// Suspend and terminate requests of worker threads (vm/run_control.h).
#include "vm/run_control.h"

#include <thread>

namespace kx {
namespace {

// The control of threads that installed none. serve() returns at once for it.
RunControl g_uncontrolled;  // never asked anything
// Set by WorkerThreadScope and null on threads that installed none. threadRunControl and
// isWorkerThread both read it.
thread_local RunControl* t_control = nullptr;

}  // namespace

// Putting every registered run's jump limit to 0 makes each run's next jump call serveRunControl.
void RunControl::lowerLimits() {
  for (auto* limit : limits_) limit->store(0, std::memory_order_relaxed);
}

void RunControl::suspend() {
  // The bit is set and the limits are lowered under one lock, the same lock Run takes. A run that
  // registers concurrently therefore either is lowered here or sees the bit itself.
  update([&] {
    requests_.fetch_or(kSuspend);
    lowerLimits();
  });
}
// Only the bit is cleared. The wake-up frees parked waiters, and each run raises its own limit in
// serve.
void RunControl::resume() { update([&] { requests_.fetch_and(~uint32_t(kSuspend)); }); }
void RunControl::terminate() {
  update([&] {
    requests_.fetch_or(kTerminate);
    lowerLimits();
  });
}
bool RunControl::parked() {
  std::lock_guard lock(mutex_);
  return parked_;
}

void RunControl::serve() {
  if (this == &g_uncontrolled) return;
  // A condition that always holds makes this return at once, unless the thread is suspended (it
  // waits) or terminated (it throws).
  waitUntil([] { return true; });
}

RunControl::Run::Run(std::atomic<uint32_t>& jumpLimit) : control_(t_control), limit_(&jumpLimit) {
  if (!control_) return;
  RunControl& control = *control_;
  std::lock_guard lock(control.mutex_);
  control.limits_.push_back(limit_);
  // A run that starts while a request is pending starts with its limit already at 0.
  if (control.requests_.load()) limit_->store(0, std::memory_order_relaxed);
}

RunControl::Run::~Run() {
  if (!control_) return;
  std::lock_guard lock(control_->mutex_);
  auto& limits = control_->limits_;
  // The search runs from the end, so the most recently registered entry is found first. Only one
  // entry is removed.
  for (size_t i = limits.size(); i-- > 0;)
    if (limits[i] == limit_) {
      limits.erase(limits.begin() + std::ptrdiff_t(i));
      break;
    }
}

void RunControl::serve(std::atomic<uint32_t>& jumpLimit, uint32_t fetchLimit) {
  for (;;) {
    serve();
    // The limit goes back up only with no request pending, decided under
    // the lock that requests are made under, so none is missed.
    std::lock_guard lock(mutex_);
    if (!requests_.load()) {
      jumpLimit.store(fetchLimit, std::memory_order_relaxed);
      return;
    }
  }
}

void serveRunControl(std::atomic<uint32_t>& jumpLimit, uint32_t fetchLimit) {
  threadRunControl().serve(jumpLimit, fetchLimit);
}

RunControl& threadRunControl() noexcept { return t_control ? *t_control : g_uncontrolled; }

bool isWorkerThread() noexcept { return t_control != nullptr; }

WorkerThreadScope::WorkerThreadScope(RunControl& control) noexcept : previous_(t_control) { t_control = &control; }
WorkerThreadScope::~WorkerThreadScope() { t_control = previous_; }

void interruptibleSleep(uint32_t ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  if (!t_control) {
    std::this_thread::sleep_until(deadline);
    return;
  }
  // The condition never holds, so the wait lasts to the deadline. A suspend still parks it and a
  // terminate still throws; the result is ignored.
  t_control->waitUntil([] { return false; }, deadline);
}

}  // namespace kx
