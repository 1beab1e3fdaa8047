// Forward + inverse on the portable back end's plans, run directly so that either build
// compares them with FFTW: real vDSP plans for powers of two, real and complex mixed-radix plans
// for other sizes, and the split-radix DCT with its inverse.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "libfft/mac_fft_info.h"
#include "libfft/netlib_info.h"
#include "libfft/ou_info.h"

namespace {

using libfft_implementation::LocalBase;

template <class Plan, class T>
void RoundTrip(benchmark::State& state) {
  int const n = static_cast<int>(state.range(0));
  Plan plan(n);
  auto* w = plan.acquire();
  std::vector<T> x(static_cast<size_t>(n)), spec(x.size()), y(x.size());
  for (int i = 0; i < n; ++i) x[i] = static_cast<T>(std::sin(0.01 * i) + 0.5 * std::cos(0.37 * i));
  for (auto _ : state) {
    plan.realdft(x.data(), spec.data(), 1, w);
    plan.realdft(y.data(), spec.data(), -1, w);
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
}

template <class T>
void Vdsp(benchmark::State& state) {
  RoundTrip<libfft_implementation::MacFFTInfo<T, LocalBase>, T>(state);
}
template <class T>
void MixedRadix(benchmark::State& state) {
  RoundTrip<libfft_implementation::NetLibInfo<T, LocalBase>, T>(state);
}

// Complex forward + inverse of the mixed-radix plans, whose general pass differs from the real one.
template <class T>
void MixedRadixComplex(benchmark::State& state) {
  int const n = static_cast<int>(state.range(0));
  libfft_implementation::NetLibInfo<T, LocalBase> plan(n);
  auto* w = plan.acquire();
  std::vector<T> x(2 * static_cast<size_t>(n)), spec(x.size()), y(x.size());
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<T>(std::sin(0.01 * i) + 0.5 * std::cos(0.37 * i));
  for (auto _ : state) {
    plan.complexdft(x.data(), spec.data(), 1, w);
    plan.complexdft(y.data(), spec.data(), -1, w);
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
}

template <class T>
void SplitRadixDct(benchmark::State& state) {
  int const n = static_cast<int>(state.range(0));
  libfft_implementation::OUInfo<T, LocalBase> plan(n);
  std::vector<T> x(static_cast<size_t>(n)), coef(x.size()), y(x.size());
  for (int i = 0; i < n; ++i) x[i] = static_cast<T>(std::sin(0.01 * i) + 0.5 * std::cos(0.37 * i));
  for (auto _ : state) {
    plan.dct(x.data(), coef.data(), 1);
    plan.dct(y.data(), coef.data(), -1);
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK_TEMPLATE(SplitRadixDct, float)->RangeMultiplier(2)->Range(256, 8192);
BENCHMARK_TEMPLATE(SplitRadixDct, double)->RangeMultiplier(2)->Range(256, 8192);
BENCHMARK_TEMPLATE(Vdsp, float)->RangeMultiplier(2)->Range(256, 8192);
BENCHMARK_TEMPLATE(Vdsp, double)->RangeMultiplier(2)->Range(256, 8192);
// 2002 = 2 7 11 13: three general passes.
BENCHMARK_TEMPLATE(MixedRadix, float)->Arg(1000)->Arg(1323)->Arg(2002)->Arg(44100);
BENCHMARK_TEMPLATE(MixedRadix, double)->Arg(1000)->Arg(1323)->Arg(2002)->Arg(44100);
BENCHMARK_TEMPLATE(MixedRadixComplex, float)->Arg(1323)->Arg(2002);
BENCHMARK_TEMPLATE(MixedRadixComplex, double)->Arg(1323)->Arg(2002);

}  // namespace
