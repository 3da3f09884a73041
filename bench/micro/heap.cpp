// The script heap against glibc malloc and mimalloc (when installed).
//
// Patterns: a tight allocate/release pair (strings built and dropped), a
// churn of random sizes with a working set of 1024 blocks, and the same churn
// on two threads at once.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "vm/heap.h"

#if __has_include(<mimalloc.h>) && defined(KX_HAVE_MIMALLOC)
#include <mimalloc.h>
#define KX_BENCH_MIMALLOC 1
#endif

namespace {

struct Ours {
  static uintptr_t alloc(size_t n) { return kx::mem::allocate(n); }
  static void release(uintptr_t p) { kx::mem::release(kx::Addr(p)); }
};
struct Glibc {
  static uintptr_t alloc(size_t n) { return reinterpret_cast<uintptr_t>(std::malloc(n)); }
  static void release(uintptr_t p) { std::free(reinterpret_cast<void*>(p)); }
};
#ifdef KX_BENCH_MIMALLOC
struct Mimalloc {
  static uintptr_t alloc(size_t n) { return reinterpret_cast<uintptr_t>(mi_malloc(n)); }
  static void release(uintptr_t p) { mi_free(reinterpret_cast<void*>(p)); }
};
#endif

template <class A>
void Pair(benchmark::State& state) {
  size_t n = size_t(state.range(0));
  for (auto _ : state) {
    uintptr_t p = A::alloc(n);
    benchmark::DoNotOptimize(p);
    A::release(p);
  }
}

template <class A>
void Churn(benchmark::State& state) {
  std::mt19937 rng(42 + unsigned(state.thread_index()));
  std::vector<uintptr_t> live(1024, 0);
  std::vector<size_t> sizes(4096);
  for (auto& s : sizes) s = 8 + rng() % (rng() % 16 == 0 ? 4000 : 120);
  size_t i = 0;
  for (auto _ : state) {
    size_t k = (i * 7) & 1023;
    if (live[k]) A::release(live[k]);
    live[k] = A::alloc(sizes[i & 4095]);
    ++i;
  }
  for (auto p : live)
    if (p) A::release(p);
}

}  // namespace

BENCHMARK(Pair<Ours>)->Arg(16)->Arg(200)->Arg(100000);
BENCHMARK(Pair<Glibc>)->Arg(16)->Arg(200)->Arg(100000);
BENCHMARK(Churn<Ours>)->Threads(1)->Threads(2);
BENCHMARK(Churn<Glibc>)->Threads(1)->Threads(2);
#ifdef KX_BENCH_MIMALLOC
BENCHMARK(Pair<Mimalloc>)->Arg(16)->Arg(200)->Arg(100000);
BENCHMARK(Churn<Mimalloc>)->Threads(1)->Threads(2);
#endif

BENCHMARK_MAIN();
