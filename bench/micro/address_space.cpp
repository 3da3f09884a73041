// What the checked accessors cost: summing an array of cells through
// mem::load (bounds check per access) against a raw host pointer.
#include <benchmark/benchmark.h>

#include "vm/heap.h"

namespace {

constexpr size_t kCells = 64 * 1024;

kx::Addr table() {
  static kx::Addr a = [] {
    kx::Addr t = kx::mem::allocate(kCells * 4);
    for (size_t i = 0; i < kCells; ++i) kx::mem::store<int32_t>(t + kx::Addr(4 * i), int32_t(i));
    return t;
  }();
  return a;
}

void Checked(benchmark::State& state) {
  kx::Addr t = table();
  for (auto _ : state) {
    int64_t sum = 0;
    for (size_t i = 0; i < kCells; ++i) sum += kx::mem::load<int32_t>(t + kx::Addr(4 * i));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kCells));
}

void Raw(benchmark::State& state) {
  const int32_t* p = reinterpret_cast<const int32_t*>(kx::mem::hostUnchecked(table()));
  for (auto _ : state) {
    int64_t sum = 0;
    for (size_t i = 0; i < kCells; ++i) {
      benchmark::DoNotOptimize(p);  // keep the loop scalar, like interpreted loads
      sum += p[i];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kCells));
}

}  // namespace

BENCHMARK(Checked);
BENCHMARK(Raw);
BENCHMARK_MAIN();
