// CThread in a console program: runs, their events, cancelling, suspending,
// terminating and freeing busy workers, priorities, and a stress run of
// nine threads in one machine.  Every script runs under a watchdog, so a
// wait that never ends fails the test instead of hanging it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>

#include "classes/classes.h"
#include "runners/compile_hook.h"
#include "vm/heap.h"
#include "vm/machine.h"

namespace {

using namespace std::chrono_literals;

// Ends the process with a message when a scope outlives its limit.
class Watchdog {
 public:
  // The worker thread starts inside the member initialiser and may touch mutex_, cv_ and done_ at
  // once. This works because thread_ is declared after them, so those members are built, in
  // declaration order, before the lambda runs. Moving thread_ above them would let the worker use
  // a mutex that is not yet constructed.
  Watchdog(std::string what, std::chrono::seconds limit)
      : thread_([this, what = std::move(what), limit] {
          std::unique_lock lock(mutex_);
          // The predicate makes wait_for return false only when the limit has passed with done_
          // still unset, so spurious wakeups and a notify that comes early are both handled.
          if (!cv_.wait_for(lock, limit, [&] { return done_; })) {
            std::fprintf(stderr, "watchdog: %s did not finish within %llds\n", what.c_str(),
                         static_cast<long long>(limit.count()));
            // std::_Exit ends the process without running destructors or atexit handlers, so a
            // machine thread that is stuck cannot also block the exit; status 3 marks the timeout.
            std::_Exit(3);
          }
        }) {}
  ~Watchdog() {
    {
      // done_ is set under the lock because the watcher checks it under the same lock; otherwise
      // it could test the flag just before the change and then sleep through the notify.
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    // Joining keeps the watcher thread from outliving the members it reads.
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

struct Outcome {
  // error holds the compiler's message or the text of an exception thrown by Link or Execute;
  // output holds the captured standard output.
  std::string output, error;
};

// Compiles and runs a program on this (the main) thread, output captured.
Outcome run(const std::string& source, std::chrono::seconds limit = 60s) {
  // Runs before each compile, and each compile gets a newly made machine.
  kx::classes::registerClasses();
  Outcome outcome;
  auto vm = std::make_unique<kx::TKXVM>();
  // On a compile error the failure is recorded and an Outcome with empty output is returned; no
  // watchdog or capture is started.
  if (!kx::compileSource(*vm, kx::SourceRef{"thread_test.kxs", source}, outcome.error)) {
    ADD_FAILURE() << outcome.error;
    return outcome;
  }
  // The watchdog is built after compiling, so only linking and running are timed; it is destroyed
  // at return, after the captured text has been read. Its label is the first 60 characters of the
  // source.
  Watchdog watchdog(source.substr(0, 60), limit);
  testing::internal::CaptureStdout();
  try {
    vm->Link();
    // Exceptions are caught so that the capture started above is always read back before
    // returning.
    vm->Execute(0, nullptr, 0);
  } catch (const std::exception& e) {
    outcome.error = e.what();
  }
  // Flushing first moves text still buffered in stdout into the capture; without it, trailing
  // WriteLn output could be missing.
  std::fflush(stdout);
  // Code offsets in error texts change with the library; they are blanked.
  outcome.output = std::regex_replace(testing::internal::GetCapturedStdout(), std::regex(" at [0-9]+"), " at N");
  return outcome;
}

TEST(Thread, RunsReportCompletionOnceAndIgnoreRunAsyncWhileBusy) {
  Outcome o = run(R"(program P;
var T: CThread; Log: string;
procedure AddUp(Sender: CObject; var Args: TDoWorkArgs);
var i, s: Integer;
begin
  s := 0;
  for i := 1 to Args.Argument do s := s + i;
  Sleep(30);
  Args.Result := s;
end;
procedure Other(Sender: CObject; var Args: TDoWorkArgs);
begin
  Args.Result := -1;
end;
procedure Done(Sender: CObject; var Args: TRunCompletedArgs);
begin
  Log := Log + 'done ' + IntToStr(Args.Cancelled) + ' ' + IntToStr(Args.Error) + ' ' + IntToStr(Args.Data) + ' ' +
    IntToStr(Args.Result) + ' busy ' + BoolToStr(T.IsBusy) + ';';
end;
begin
  T := CThread.Create;
  WriteLn('idle ' + BoolToStr(T.IsBusy) + ' ' + IntToStr(T.ThreadID) + ' ' + IntToStr(T.WaitFor));
  T.OnDoWork := @AddUp;
  T.OnRunCompleted := @Done;
  T.RunAsync(100);
  T.OnDoWork := @Other;
  T.RunAsync(7);                 { busy: nothing happens }
  WriteLn('busy ' + BoolToStr(T.IsBusy) + ' ' + BoolToStr(T.ThreadID > 0));
  Sleep(100);
  WriteLn('still busy ' + BoolToStr(T.IsBusy) + ' [' + Log + ']');  { the completion waits for a loop }
  T.WaitFor;
  WriteLn(Log);
  T.RunAsync(0);
  T.WaitFor;
  WriteLn(Log);
  T.OnDoWork := nil;               { no work procedure: the run completes at once }
  T.RunAsync(0);
  T.WaitFor;
  WriteLn(Log);
end.)");
  EXPECT_EQ(o.error, "");
  // The sum of 1..100 gives 5050. The second RunAsync with 7 is dropped while the first run is
  // busy, so the first completion still shows 5050, and the swapped handler only runs on the next
  // call, giving -1. The log stays empty through the 100 ms sleep, and the run with no work
  // procedure completes with result 0. Before any run, ThreadID and WaitFor both answer 0.
  EXPECT_EQ(o.output,
            "idle False 0 0\n"
            "busy True True\n"
            "still busy True []\n"
            "done 0 0 0 5050 busy False;\n"
            "done 0 0 0 5050 busy False;done 0 0 0 -1 busy False;\n"
            "done 0 0 0 5050 busy False;done 0 0 0 -1 busy False;done 0 0 0 0 busy False;\n");
}

TEST(Thread, ErrorsEndTheWorkAndCancellationIsTheWorksChoice) {
  Outcome o = run(R"(program P;
var T: CThread;
procedure Fails(Sender: CObject; var Args: TDoWorkArgs);
begin
  Args.Result := 3;
  raise 'the work failed';
end;
procedure Cancellable(Sender: CObject; var Args: TDoWorkArgs);
begin
  while not T.CancellationPending do Args.Result := Args.Result + 1;
  Args.Cancel := 1;
end;
procedure Done(Sender: CObject; var Args: TRunCompletedArgs);
begin
  WriteLn('done cancelled ' + IntToStr(Args.Cancelled) + ' error ' + IntToStr(Args.Error) + ' result>0 ' +
    BoolToStr(Args.Result > 0));
  raise 'ignored';               { errors of the completion handler are swallowed }
end;
begin
  T := CThread.Create;
  T.OnRunCompleted := @Done;
  T.OnDoWork := @Fails;
  T.RunAsync(0);
  T.WaitFor;
  WriteLn('[' + T.LastErrorMessage + ']');
  T.OnDoWork := @Cancellable;
  T.RunAsync(0);
  Sleep(20);
  WriteLn('pending ' + BoolToStr(T.CancellationPending));
  T.CancelAsync;
  T.WaitFor;
  WriteLn('kept [' + T.LastErrorMessage + ']');
  T.SupportsCancellation := False;
  T.RunAsync(0);
  T.CancelAsync;                 { no effect now }
  Sleep(20);
  WriteLn('pending ' + BoolToStr(T.CancellationPending) + ' busy ' + BoolToStr(T.IsBusy));
  T.UnsafeTerminate;
end.)");
  EXPECT_EQ(o.error, "");
  // The failing work keeps its Result of 3 and reports Error -1; the cancelled run reports
  // Cancelled -1 and Error 0. The error raised in the completion handler leaves o.error empty.
  // LastErrorMessage still holds the first failure after the cancelled run. With
  // SupportsCancellation off the loop never sees the request, so the run stays busy until
  // UnsafeTerminate, and no completion line appears for it.
  EXPECT_EQ(o.output,
            "done cancelled 0 error -1 result>0 True\n"
            "[Runtime error: \"the work failed\" at N]\n"
            "pending False\n"
            "done cancelled -1 error 0 result>0 True\n"
            "kept [Runtime error: \"the work failed\" at N]\n"
            "pending False busy True\n");
}

TEST(Thread, ProgressAndSynchronisationRunOnTheMainThreadInOrder) {
  Outcome o = run(R"(program P;
var T: CThread; Seen: string; Shared: Integer;
procedure Work(Sender: CObject; var Args: TDoWorkArgs);
var i: Integer;
begin
  for i := 1 to 50 do T.ReportProgress(i, i * 10);
  Args.Result := T.PerformSynchronization(21);
end;
procedure Progress(Sender: CObject; var Args: TProgressArgs);
begin
  Seen := Seen + IntToStr(Args.Progress) + ',';
  Shared := Args.Data;
  { The work waits for this handler: waiting for the work here returns at once. }
  if Args.Progress = 1 then WriteLn('nested wait ' + IntToStr(T.WaitFor));
end;
procedure Sync(Sender: CObject; var Args: TSynchronizeArgs);
begin
  Args.Result := Args.Argument * 2 + Shared;
end;
procedure Done(Sender: CObject; var Args: TRunCompletedArgs);
begin
  WriteLn('data ' + IntToStr(Args.Data) + ' result ' + IntToStr(Args.Result));
end;
var i: Integer; Expected: string;
begin
  T := CThread.Create;
  T.OnDoWork := @Work;
  T.OnProgressChanged := @Progress;
  T.OnSynchronize := @Sync;
  T.OnRunCompleted := @Done;
  T.RunAsync(0);
  T.WaitFor;
  for i := 1 to 50 do Expected := Expected + IntToStr(i) + ',';
  WriteLn('in order ' + BoolToStr(Seen = Expected));
  { Switched off: no handler runs, PerformSynchronization answers 0 and the
    completion reports no data. }
  Seen := '';
  T.ReportsProgress := False;
  T.SupportsSynchronization := False;
  T.RunAsync(0);
  T.WaitFor;
  WriteLn('seen [' + Seen + ']');
  { On the main thread, outside a run, both do nothing. }
  T.ReportsProgress := True;
  T.SupportsSynchronization := True;
  T.ReportProgress(1, 1);
  WriteLn('idle sync ' + IntToStr(T.PerformSynchronization(5)) + ' seen [' + Seen + ']');
end.)");
  EXPECT_EQ(o.error, "");
  // The WaitFor called inside the first progress handler answers 0 instead of blocking. The
  // handlers see 1..50 in order, and the last Data is 50 * 10 = 500, so Sync returns 21 * 2 + 500
  // = 542. With progress and synchronisation switched off, the completion reports data 0 and
  // result 0.
  EXPECT_EQ(o.output,
            "nested wait 0\n"
            "data 500 result 542\n"
            "in order True\n"
            "data 0 result 0\n"
            "seen []\n"
            "idle sync 0 seen []\n");
}

TEST(Thread, SuspendResumeAndUnsafeTerminateAreObeyedAtCheckPoints) {
  // Count is read only while the worker is suspended: IsSuspended answers
  // True once the worker has stopped, and what it wrote before is visible.
  Outcome o = run(R"(program P;
var T: CThread; Count, Completions: Integer;
procedure Spin(Sender: CObject; var Args: TDoWorkArgs);
begin
  while True do Count := Count + 1;       { an endless loop: only a request ends it }
end;
function Depth(N: Integer): Integer;
begin
  if N > 0 then Result := Depth(N - 1) + 1 else Result := 0;
end;
procedure Deep(Sender: CObject; var Args: TDoWorkArgs);
var k: Integer;
begin
  k := 0;
  repeat k := k + Depth(10) until k < 0;  { calls are check points too }
end;
procedure Sleeper(Sender: CObject; var Args: TDoWorkArgs);
begin
  Sleep(100000);
end;
procedure Done(Sender: CObject; var Args: TRunCompletedArgs);
begin
  Completions := Completions + 1;
end;
procedure Pause;
begin
  T.SuspendAsync;
  while not T.IsSuspended do Sleep(1);
end;
var Before, Paused: Integer;
begin
  T := CThread.Create;
  T.OnDoWork := @Spin;
  T.OnRunCompleted := @Done;
  T.RunAsync(0);
  Sleep(20);
  Pause;
  Before := Count;
  Sleep(50);
  WriteLn('suspended ' + BoolToStr(T.IsSuspended) + ' still ' + BoolToStr(Count = Before));
  T.ResumeAsync;
  Sleep(50);
  Pause;
  WriteLn('resumed and moved ' + BoolToStr(Count > Before));
  T.UnsafeTerminate;                      { also ends a suspended run }
  WriteLn('idle at once ' + BoolToStr(not T.IsBusy) + ' ' + IntToStr(T.WaitFor));
  T.OnDoWork := @Deep;
  T.RunAsync(0);
  Sleep(20);
  T.UnsafeTerminate;
  T.OnDoWork := @Sleeper;                 { Sleep is a check point too }
  T.RunAsync(0);
  Sleep(20);
  T.UnsafeTerminate;
  T.SupportsSuspending := False;
  T.OnDoWork := @Sleeper;
  T.RunAsync(0);
  T.SuspendAsync;                         { no effect now }
  Sleep(20);
  WriteLn('not suspended ' + BoolToStr(not T.IsSuspended));
  T.UnsafeTerminate;
  T.OnDoWork := nil;
  T.RunAsync(0);
  T.WaitFor;
  WriteLn('completions ' + IntToStr(Completions));   { only the last run completed }
end.)");
  EXPECT_EQ(o.error, "");
  // Runs ended by UnsafeTerminate raise no completion. Of the five runs only the last, with no
  // work procedure, adds to Completions, which gives 1. WaitFor answers 0 right after a
  // termination.
  EXPECT_EQ(o.output,
            "suspended True still True\n"
            "resumed and moved True\n"
            "idle at once True 0\n"
            "not suspended True\n"
            "completions 1\n");
}

TEST(Thread, FreeingABusyThreadWaitsAndAnswersItsRequestsWithoutHandlers) {
  Outcome o = run(R"(program P;
var T, Self: CThread; Ended: Boolean; Calls: Integer;
procedure Work(Sender: CObject; var Args: TDoWorkArgs);
begin
  while not T.CancellationPending do Sleep(1);
  T.ReportProgress(1, 1);                 { answered without the handler }
  Args.Result := T.PerformSynchronization(1);
  Sleep(50);
  Ended := True;
end;
procedure Count(Sender: CObject; var Args: TProgressArgs);
begin
  Calls := Calls + 1;
end;
procedure CountSync(Sender: CObject; var Args: TSynchronizeArgs);
begin
  Calls := Calls + 1;
end;
procedure Done(Sender: CObject; var Args: TRunCompletedArgs);
begin
  Calls := Calls + 100;
end;
procedure FreesItself(Sender: CObject; var Args: TDoWorkArgs);
begin
  Sender.Free;
end;
begin
  T := CThread.Create;
  T.OnDoWork := @Work;
  T.OnProgressChanged := @Count;
  T.OnSynchronize := @CountSync;
  T.OnRunCompleted := @Done;
  T.RunAsync(0);
  Sleep(20);
  T.Free;
  WriteLn('ended ' + BoolToStr(Ended) + ' calls ' + IntToStr(Calls));
  Self := CThread.Create;
  Self.OnDoWork := @FreesItself;
  Self.OnRunCompleted := @Done;
  Self.RunAsync(0);
  Sleep(50);
  { A thread still busy at the end of the program is freed the same way. }
  T := CThread.Create;
  T.OnDoWork := @Work;
  Ended := False;
  T.RunAsync(0);
end.)");
  EXPECT_EQ(o.error, "");
  // Free on the busy T must make CancellationPending true, since the loop ends and Ended is True
  // by the time WriteLn runs. Calls 0 shows that neither the progress, the synchronisation nor the
  // completion handler (which would add 100) ran. The self-freeing thread and the thread still
  // busy at the end add no output and no error.
  EXPECT_EQ(o.output, "ended True calls 0\n");
}

TEST(Thread, PrioritiesAreTheLevelsInEffect) {
  Outcome o = run(R"(program P;
var T: CThread;
procedure Work(Sender: CObject; var Args: TDoWorkArgs);
begin
  while not T.CancellationPending do Sleep(1);
end;
begin
  T := CThread.Create;
  WriteLn(IntToStr(T.ThreadPriority));
  T.ThreadPriority := 2;
  WriteLn(IntToStr(T.ThreadPriority));   { idle: the level the next run takes }
  T.OnDoWork := @Work;
  T.RunAsync(0);
  WriteLn(IntToStr(T.ThreadPriority));
  T.ThreadPriority := 1;
  WriteLn(IntToStr(T.ThreadPriority));
  T.ThreadPriority := 0;
  WriteLn(IntToStr(T.ThreadPriority));
  T.ThreadPriority := 9;                 { out of range: ignored }
  WriteLn(IntToStr(T.ThreadPriority));
  T.ThreadPriority := 6;                 { needs privileges }
  WriteLn(IntToStr(T.ThreadPriority));
  T.CancelAsync;
  T.WaitFor;
end.)");
  EXPECT_EQ(o.error, "");
  // Without the right to raise priorities the thread stays idle-scheduled.
  EXPECT_TRUE(o.output == "3\n2\n2\n1\n0\n0\n0\n" || o.output == "3\n2\n2\n1\n0\n0\n6\n") << o.output;
}

// Eight workers and the main thread call the same procedure 10,000 times
// each: strings built and compared, lists filled and freed, errors raised
// and handled.  Each thread keeps its own tally in a global array; nothing
// may be lost, leak or crash.
TEST(Thread, NineThreadsShareOneMachineSafely) {
  const std::string program = R"(program P;
const Workers = 8; Rounds = 10000;
var Threads: array[0..7] of CThread; Tally: array[0..8] of Integer; Failures: array[0..8] of Integer;
    i, Total: Integer; Ok: Boolean;
procedure Step(Who, N: Integer);
var S: string; L: CStrings; k: Integer;
begin
  S := 'w' + IntToStr(Who) + '-' + IntToStr(N);
  S := S + UpperCase(S) + StringOfChar('x', N mod 17);
  L := CStrings.Create;
  try
    for k := 0 to 4 do L.Add(S + IntToStr(k));
    if L.Count <> 5 then Failures[Who] := Failures[Who] + 1;
    if Copy(L.Strings(4), 1, Length(S)) <> S then Failures[Who] := Failures[Who] + 1;
    try
      if N mod 3 = 0 then raise 'step ' + IntToStr(N);
      Tally[Who] := Tally[Who] + 1;
    except
      if ErrMessage = 'step ' + IntToStr(N) then Tally[Who] := Tally[Who] + 1
      else Failures[Who] := Failures[Who] + 1;
    end;
  finally
    L.Free;
  end;
end;
procedure Work(Sender: CObject; var Args: TDoWorkArgs);
var n: Integer;
begin
  for n := 1 to Rounds do Step(Args.Argument, n);
end;
begin
  for i := 0 to Workers - 1 do begin
    Threads[i] := CThread.Create;
    Threads[i].OnDoWork := @Work;
    Threads[i].RunAsync(i);
  end;
  for i := 1 to Rounds do Step(8, i);
  for i := 0 to Workers - 1 do Threads[i].WaitFor;
  Ok := True;
  for i := 0 to 8 do begin
    Total := Total + Tally[i];
    if Failures[i] <> 0 then Ok := False;
  end;
  WriteLn(IntToStr(Total) + ' ' + BoolToStr(Ok));
  for i := 0 to Workers - 1 do Threads[i].Free;
end.)";
  // A short run first: the caches of the machine and the library that
  // stay for the life of the process are filled before counting.
  auto withRounds = [&](const char* rounds) {
    std::string text = program;
    // Replaces the first "10000", which is the Rounds constant: "Rounds = 10000" becomes "Rounds =
    // 1". If that text were absent, find would return npos and replace would throw.
    text.replace(text.find("10000"), 5, rounds);
    return text;
  };
  // Each Step adds 1 to its own Tally whether it raised or not, so nine threads give 9 * Rounds: 9
  // with one round, 90000 with 10000.
  EXPECT_EQ(run(withRounds("1")).output, "9 True\n");
  // The counters are read after the warm-up run, so only growth caused by the long run counts;
  // both must be back at these values once it ends.
  const size_t blocksBefore = kx::mem::bytesInUse();
  const size_t objectsBefore = kx::classes::liveObjectCount();
  // The longer limit of 600 s covers 90,000 Step calls spread over nine threads.
  Outcome o = run(program, 600s);
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.output, "90000 True\n");
  EXPECT_EQ(kx::classes::liveObjectCount(), objectsBefore);
  EXPECT_EQ(kx::mem::bytesInUse(), blocksBefore);
}

}  // namespace
