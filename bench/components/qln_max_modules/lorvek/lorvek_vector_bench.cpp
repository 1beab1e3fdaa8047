// Regrowth of an emptied vector to an analysis frame's length, as recycled frames do every
// frame: zero growth and growth filled with a value, for the element types frames hold.
#include <benchmark/benchmark.h>

#include "lorvek/lorvek.h"

namespace {

constexpr int kBins = 513;

template <class T>
void Regrow(benchmark::State& state) {
  LorvekVector<T> v;
  v.reserve(kBins);
  for (auto _ : state) {
    v.clear();
    v.resize(kBins);
    benchmark::DoNotOptimize(v.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBins);
}

template <class T>
void RegrowFilled(benchmark::State& state) {
  LorvekVector<T> v;
  v.reserve(kBins);
  T const value(1);
  for (auto _ : state) {
    v.clear();
    v.resize(kBins, value);
    benchmark::DoNotOptimize(v.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBins);
}

BENCHMARK_TEMPLATE(Regrow, float);
BENCHMARK_TEMPLATE(Regrow, double);
BENCHMARK_TEMPLATE(Regrow, int);
BENCHMARK_TEMPLATE(Regrow, cplx<float>);
BENCHMARK_TEMPLATE(RegrowFilled, float);
BENCHMARK_TEMPLATE(RegrowFilled, cplx<float>);

}  // namespace

BENCHMARK_MAIN();
