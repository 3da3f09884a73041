// External calls, call-backs through CallScriptProc, nested runs, RunDepth
// and the end-of-run hooks.
#include <atomic>
#include <stdexcept>
#include <thread>

#include "tests/unit/interp_harness.h"
#include "vm/run_hooks.h"

using namespace kx;
using namespace kx::test;

namespace {

int32_t arg(NativeCall& call, int index) { return mem::load<int32_t>(call.sp + Addr(4 * index)); }

NativeResult nativeSub(NativeCall& call, const void*) {  // sub(a, b) = a - b
  int32_t b = arg(call, 0), a = arg(call, 1);
  call.sp += 8;
  return NativeResult::ofInt(a - b);
}
NativeResult nativeHalf(NativeCall& call, const void*) {
  int32_t a = arg(call, 0);
  call.sp += 4;
  return NativeResult::ofReal(a / 2.0);
}
NativeResult nativeFive(NativeCall&, const void*) { return NativeResult::ofInt(5); }
NativeResult nativeStore(NativeCall& call, const void*) {  // store(value, var address)
  Addr var = Addr(arg(call, 0));
  mem::store<int32_t>(var, arg(call, 1));
  call.sp += 8;
  return {};
}
NativeResult nativeConvert(NativeCall&, const void*) { throw EConvertError("'x1' is not a valid integer value"); }
NativeResult nativeStd(NativeCall&, const void*) { throw std::runtime_error("host failure"); }
NativeResult nativeThrowInt(NativeCall&, const void*) { throw 42; }

// callback(proc, arg): runs the script procedure proc with one argument.
NativeResult nativeCallback(NativeCall& call, const void*) {
  int32_t a = arg(call, 0), proc = arg(call, 1);
  call.sp += 8;
  int32_t args[1] = {a};
  int32_t r = CallScriptProc(&call.vm, proc, args, 0);
  return NativeResult::ofInt(r);
}
NativeResult nativeDepth(NativeCall& call, const void*) { return NativeResult::ofInt(call.vm.RunDepth.load()); }

// Binds the names to entries in the machine's Externals, in order.
void bind(TKXVM& vm, std::initializer_list<std::pair<const char*, NativeFn>> entries) {
  for (auto& [name, fn] : entries) {
    int32_t i = vm.AddExternal(name);
    vm.externals()[i].EntryPoint = registerNativeEntry(NativeEntry{fn, nullptr, 0, CallKind::Func});
  }
}

TEST(InterpNative, CallKindsPushTheirResults) {
  const struct {
    const char* code;
    int32_t expected;
  } cases[] = {
      {"PUSHC 50\nPUSHC 8\nFUNC 4", 42},               // external 0: sub
      {"PUSHC 9\nFFUNC 12\nFPUSHC 4.5\nFEQ", -1},      // external 1: half
      {"BFUNC 20", -1},                                 // external 2: five, as a Boolean
      {"FUNC 20", 5},
      {"PUSHC 77\nGLOBAL 0\nPROC 28\nPUSHGLB 0", 77},  // external 3: store, nothing pushed
  };
  expectResults(cases, [](Machine& m) {
    bind(*m.vm, {{"sub", nativeSub}, {"half", nativeHalf}, {"five", nativeFive}, {"store", nativeStore}});
  });
}

TEST(InterpNative, BadExternalOperandsAreAccessViolations) {
  for (const char* code : {"FUNC 4", "FUNC 12", "FUNC 5", "FUNC -4"}) {
    SCOPED_TRACE(code);
    Machine m(code);
    m.vm->AddExternal("unlinked");  // EntryPoint 0: the image was not linked
    Outcome o = m.run();
    expectRuntimeError(o, "Memory access violation", 0);
  }
}

TEST(InterpNative, NativeFailuresAreClassified) {
  const struct {
    NativeFn fn;
    const char* uncaught;  // message of the run-time error
    const char* name;      // ErrName inside a handler
    const char* message;   // ErrMessage inside a handler
  } cases[] = {
      {nativeConvert, "Conversion error", "EConvertError", "'x1' is not a valid integer value"},
      {nativeStd, "host failure", "Exception", "host failure"},
      {nativeThrowInt, "Critical exception", "Critical exception", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uncaught);
    Machine plain("ENTER 0, 0, 0\nFUNC 4\nRET");
    bind(*plain.vm, {{"f", c.fn}});
    Outcome o = plain.run();
    expectRuntimeError(o, c.uncaught, 13);
    EXPECT_FALSE(o.userError);
    EXPECT_EQ(plain.vm->ErrorName, c.uncaught);

    // In a handler the record holds the class name, the failure's own
    // message and the offset of the FUNC instruction.
    Machine handled("ENTER 0, 0, 0\nTRY h\nFUNC 4\nENDTRY out\nh: EXCEPT\nENDEXCEPT\nout: RET");
    bind(*handled.vm, {{"f", c.fn}});
    o = handled.run();
    ASSERT_TRUE(o.ok) << o.message;
    EXPECT_EQ(handled.vm->ErrorName, c.name);
    EXPECT_EQ(handled.vm->ErrorMessage, c.message);
    EXPECT_EQ(handled.vm->ErrorAddress, 18);
  }
}

// Script procedure "twice": ENTER 4, result = 2 * argument.
constexpr const char* kTwice =
    "twice: ENTER 4, 0, 0\nARG 0\nPUSHARG 4\nPUSHC 2\nMUL\nPOP\nRET\n"
    "boom: ENTER 4, 0, 0\nPUSHARG 4\nPUSHC 0\ninner: DIV\nRET\n";

TEST(InterpNative, CallBacksRunNestedOnTheSameMachine) {
  std::string src = returning("PUSHC twice\nPUSHC 21\nFUNC 4") + kTwice;
  Machine m(src);
  bind(*m.vm, {{"callback", nativeCallback}});
  Outcome o = m.run();
  ASSERT_TRUE(o.ok) << o.message;
  EXPECT_EQ(o.low(), 42);
  EXPECT_EQ(m.vm->RunDepth.load(), 0);

  // CallScriptProc called directly: arguments in declaration order.
  int32_t args[1] = {8};
  EXPECT_EQ(CallScriptProc(m.vm.get(), labelOffset(src, "twice"), args, 0), 16);
}

TEST(InterpNative, ErrorsOfNestedRunsPropagateWithTheirRecord) {
  // Uncaught: the message names the instruction of the nested run.
  std::string src = "ENTER 0, 0, 0\nPUSHC boom\nPUSHC 1\nFUNC 4\nRET\n" + std::string(kTwice);
  Machine m(src);
  bind(*m.vm, {{"callback", nativeCallback}});
  Outcome o = m.run();
  expectRuntimeError(o, "Dividing by zero", labelOffset(src, "inner"));
  EXPECT_EQ(m.vm->RunDepth.load(), 0);

  // Caught around the library call: the record keeps the nested run's values.
  std::string caught =
      "ENTER 0, 0, 0\nTRY h\nPUSHC boom\nPUSHC 1\nFUNC 4\nENDTRY out\nh: EXCEPT\nENDEXCEPT\nout: RET\n" +
      std::string(kTwice);
  Machine c(caught);
  bind(*c.vm, {{"callback", nativeCallback}});
  o = c.run();
  ASSERT_TRUE(o.ok) << o.message;
  EXPECT_EQ(c.vm->ErrorName, "Dividing by zero");
  EXPECT_EQ(c.vm->ErrorAddress, labelOffset(caught, "inner"));
}

std::atomic<int> g_hookRuns{0};
void countingHook() { ++g_hookRuns; }

TEST(InterpNative, RunDepthCountsNestedRunsAndHooksRunAtTheOutermostEnd) {
  addOutermostRunEndHook(countingHook);
  addOutermostRunEndHook(countingHook);  // once only
  // depth() from the outer run and from a call-back.
  std::string src = returning("FUNC 12\nPUSHC 100\nMUL\nPUSHC probe\nPUSHC 0\nFUNC 4\nADD") +
                    "probe: ENTER 4, 0, 0\nARG 0\nFUNC 12\nPOP\nRET\n";
  Machine m(src);
  bind(*m.vm, {{"callback", nativeCallback}, {"depth", nativeDepth}});
  int before = g_hookRuns;
  Outcome o = m.run();
  ASSERT_TRUE(o.ok) << o.message;
  EXPECT_EQ(o.low(), 102);
  EXPECT_EQ(g_hookRuns - before, 1);
  EXPECT_EQ(m.vm->RunDepth.load(), 0);

  // An error run ends the outermost run as well.
  Machine bad("PUSHC 0\nPUSH");
  before = g_hookRuns;
  EXPECT_FALSE(bad.run().ok);
  EXPECT_EQ(g_hookRuns - before, 1);
}

TEST(InterpNative, CallScriptProcWithoutAMachineRunsNothing) {
  ASSERT_EQ(TKXVM::current(), nullptr);
  int32_t args[2] = {1, 2};
  EXPECT_EQ(CallScriptProc(nullptr, 0, args, 1), 0);
  EXPECT_EQ(args[0], 1);  // not even reversed
}

TEST(InterpNative, EndlessCallBackRecursionIsAStackOverflow) {
  // rec(x) calls back into itself through the library.
  std::string src =
      "ENTER 0, 0, 0\nPUSHC rec\nPUSHC 0\nFUNC 4\nFREE 4\nRET\n"
      "rec: ENTER 4, 0, 0\nARG 0\nPUSHC rec\nPUSHARG 4\nFUNC 4\nPOP\nRET";
  Machine m(src);
  bind(*m.vm, {{"callback", nativeCallback}});
  Outcome o = m.run();
  ASSERT_FALSE(o.ok);
  EXPECT_NE(o.message.find("\"Stack overflow\""), std::string::npos) << o.message;
  EXPECT_EQ(m.vm->RunDepth.load(), 0);
}

}  // namespace

namespace {

TEST(InterpNative, WorkerThreadsRunScriptProceduresConcurrently) {
  // cmp(i): compares two strings built in the run's own string slots and
  // returns i * 2 + (a < b); each thread has its own stacks.
  std::string src =
      "cmp: ENTER 4, 0, 12\n"
      "SPUSHC 0, \"apple\"\nPUSHARG 4\nANDC 1\nCHTOS 4\nSADD 8\n"  // "apple" or "apple\x01"
      "SPUSHC 4, \"Apple\"\nSLT\n"                                  // lower case sorts first: -1
      "ARG 0\nXCHG\nPUSHARG 4\nPUSHC 2\nMUL\nADD\nPOP\n"
      "LOCALSTR 0\nSCLEAR 12\nRET";
  Machine m(src);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        int32_t arg = t * 10000 + i;
        int32_t r = CallScriptProc(m.vm.get(), 0, &arg, 0);
        if (r != (t * 10000 + i) * 2 - 1) ++wrong;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(m.vm->RunDepth.load(), 0);
}

}  // namespace

namespace {

// A hook that runs script code (as freeing objects with script events
// does) ends another outermost run; that must not run the hooks again.
std::atomic<bool> g_hookCallsScript{false};
std::atomic<int> g_scriptHookRuns{0};
void hookThatRunsScript() {
  if (!g_hookCallsScript) return;
  ++g_scriptHookRuns;
  int32_t arg = 5;
  CallScriptProc(nullptr, 0, &arg, 0);
}

TEST(InterpNative, HooksThatRunScriptCodeRunOnce) {
  addOutermostRunEndHook(hookThatRunsScript);
  Machine m("ENTER 4, 0, 0\nGLOBAL 0\nPUSHARG 4\nPOP\nRET");
  g_hookCallsScript = true;
  int32_t arg = 1;
  CallScriptProc(m.vm.get(), 0, &arg, 0);
  g_hookCallsScript = false;
  EXPECT_EQ(g_scriptHookRuns.load(), 1);
  EXPECT_EQ(m.global(0), 5);  // the hook's own run happened
  EXPECT_EQ(m.vm->RunDepth.load(), 0);
}

}  // namespace
