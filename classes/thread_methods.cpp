// The published methods of CThread.
#include "classes/class_builder.h"
#include "classes/thread.h"
#include "vm/run_hooks.h"

namespace kx::classes {
namespace {

// Publishes CThread to the script machine. Each free function adapts one CThread member to the
// shape ClassBuilder::method takes, with the arguments first and the object (self) last.
// registerThreadClasses binds each adapter to a script-visible name. The Boolean option flags
// share one getter/setter template pair, instantiated per atomic member pointer, so every flag
// gets a Get and a Set method without a hand-written wrapper. Registration first registers the
// component class and adds a hook for the end of the outermost run. It then publishes the methods,
// the five flags and the four event handlers.
CThread* Create(NoObject) { return new CThread; }
void RunAsync(int32_t argument, CThread& self) { self.runAsync(argument); }
bool IsBusy(CThread& self) { return self.isBusy(); }
void CancelAsync(CThread& self) { self.cancelAsync(); }
bool CancellationPending(CThread& self) { return self.cancellationPending(); }
void SuspendAsync(CThread& self) { self.suspendAsync(); }
void ResumeAsync(CThread& self) { self.resumeAsync(); }
bool IsSuspended(CThread& self) { return self.isSuspended(); }
void UnsafeTerminate(CThread& self) { self.unsafeTerminate(); }
int32_t WaitFor(CThread& self) { return self.waitFor(); }
void ReportProgress(int32_t progress, int32_t data, CThread& self) { self.reportProgress(progress, data); }
int32_t PerformSynchronization(int32_t argument, CThread& self) { return self.performSynchronization(argument); }
int32_t ThreadID(CThread& self) { return self.threadId(); }
String LastErrorMessage(CThread& self) { return String(self.lastErrorMessage()); }
int32_t GetThreadPriority(CThread& self) { return self.threadPriority(); }
void SetThreadPriority(int32_t priority, CThread& self) { self.setThreadPriority(priority); }

// The Boolean flags, one getter and setter pair each.
template <std::atomic<bool> CThread::*Flag>
bool getFlag(CThread& self) {
  // The flags are std::atomic<bool>, so load and store use the default sequentially consistent
  // order, and a worker thread reading a flag concurrently sees either the old or the new value.
  return (self.*Flag).load();
}
template <std::atomic<bool> CThread::*Flag>
void setFlag(bool value, CThread& self) {
  (self.*Flag).store(value);
}
template <std::atomic<bool> CThread::*Flag>
void publishFlag(ClassBuilder<CThread>& c, const std::string& name) {
  // With name "ReportsProgress" this registers GetReportsProgress and SetReportsProgress, both
  // reaching the same member through the template argument.
  c.method<&getFlag<Flag>>("Get" + name);
  c.method<&setFlag<Flag>>("Set" + name);
}

}  // namespace

void registerThreadClasses() {
  registerComponentClass();
  // waitForWorkerThreads is attached to the end of the outermost run before any method is
  // published.
  addOutermostRunEndHook(waitForWorkerThreads);
  auto c = publishClass<CThread>();
  // __Create takes NoObject because no self exists yet, and hands the script machine a new heap
  // CThread.
  c.method<&Create>("__Create");
  c.method<&RunAsync>("RunAsync");
  c.method<&IsBusy>("IsBusy");
  c.method<&CancelAsync>("CancelAsync");
  c.method<&CancellationPending>("CancellationPending");
  c.method<&SuspendAsync>("SuspendAsync");
  c.method<&ResumeAsync>("ResumeAsync");
  c.method<&IsSuspended>("IsSuspended");
  c.method<&UnsafeTerminate>("UnsafeTerminate");
  c.method<&WaitFor>("WaitFor");
  c.method<&ReportProgress>("ReportProgress");
  c.method<&PerformSynchronization>("PerformSynchronization");
  c.method<&ThreadID>("ThreadID");
  c.method<&LastErrorMessage>("LastErrorMessage");
  c.method<&GetThreadPriority>("GetThreadPriority");
  c.method<&SetThreadPriority>("SetThreadPriority");
  // Each call adds two methods, so these five lines publish ten accessors.
  publishFlag<&CThread::reportsProgress>(c, "ReportsProgress");
  publishFlag<&CThread::supportsCancellation>(c, "SupportsCancellation");
  publishFlag<&CThread::supportsSuspending>(c, "SupportsSuspending");
  publishFlag<&CThread::supportsSynchronization>(c, "SupportsSynchronization");
  publishFlag<&CThread::supportsUnsafeTermination>(c, "SupportsUnsafeTermination");
  // Event handlers bind straight to CThread members, with no wrapper function in between.
  c.handler<&CThread::onDoWork>("OnDoWork");
  c.handler<&CThread::onProgressChanged>("OnProgressChanged");
  c.handler<&CThread::onRunCompleted>("OnRunCompleted");
  c.handler<&CThread::onSynchronize>("OnSynchronize");
}

}  // namespace kx::classes
