// Cost of an external call through the typed adapter, of a method call
// that resolves its object handle, of a libffi module call, and of creating
// and freeing an object.
#include <benchmark/benchmark.h>

#include "classes/classes.h"
#include "vm/heap.h"
#include "vm/link.h"

using namespace kx;

namespace {

// Goes through runtime::entryPointOf, so the adapter reads its three parameters from three stack
// cells.
int32_t add3(int32_t a, int32_t b, int32_t c) { return a + b + c; }

// 4096 zeroed bytes of script heap with top one past the end; arguments are laid just below top,
// and the block is released with the Stack.
struct Stack {
  Addr base = mem::allocateZeroed(4096);
  Addr top = base + 4096;
  ~Stack() { mem::release(base); }
};

// Calls an entry as a script call does: a NativeCall over the VM and stack pointer, with the
// entry's own data; sp stays observable afterwards.
NativeResult callWith(const NativeEntry& e, TKXVM& vm, Addr sp) {
  NativeCall c{vm, sp};
  NativeResult r = e.fn(c, e.data);
  benchmark::DoNotOptimize(c.sp);
  return r;
}

void BM_ExportCall3Ints(benchmark::State& state) {
  TKXVM vm;
  Stack s;
  Addr sp = s.top - 12;
  for (int i = 0; i < 3; ++i) mem::store<int32_t>(sp + 4 * i, i);
  const NativeEntry& e = nativeEntry(runtime::entryPointOf<&add3>());
  for (auto _ : state) benchmark::DoNotOptimize(callWith(e, vm, sp));
}
BENCHMARK(BM_ExportCall3Ints);

void BM_MethodCallClassNameIs(benchmark::State& state) {
  classes::registerClasses();
  TKXVM vm;
  Stack s;
  auto* object = new classes::CObject;
  Addr name = str::make("cobject");
  // The string goes at sp + 4, and the object's handle at sp, nearest the top, which the method
  // resolves on every call.
  Addr sp = s.top - 8;
  mem::store<Addr>(sp + 4, name);
  mem::store<uint32_t>(sp, object->handle());
  const NativeEntry& e = nativeEntry(classes::CObject::staticClass().findMethod("ClassNameIs"));
  for (auto _ : state) benchmark::DoNotOptimize(callWith(e, vm, sp));
  str::release(name);
  classes::FreeAllObjects();
}
BENCHMARK(BM_MethodCallClassNameIs);

void BM_ModuleCallFloor(benchmark::State& state) {
  TKXVM vm;
  vm.AddExternal("libm.so.6\nfloor\nxff");
  vm.Link();
  Stack s;
  Addr sp = s.top - 8;
  mem::store<double>(sp, 2.5);
  // After Link the first external is floor from libm, called with 2.5 in the cells at sp.
  const NativeEntry& e = nativeEntry(vm.externals()[0].EntryPoint);
  for (auto _ : state) benchmark::DoNotOptimize(callWith(e, vm, sp));
}
BENCHMARK(BM_ModuleCallFloor);

void BM_CreateAndFreeObject(benchmark::State& state) {
  for (auto _ : state) classes::freeObject(new classes::CObject);
}
BENCHMARK(BM_CreateAndFreeObject);

}  // namespace

BENCHMARK_MAIN();
