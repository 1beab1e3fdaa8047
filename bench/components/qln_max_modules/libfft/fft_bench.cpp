// realfft forward + inverse through a cache and through the global lists, beside FFTW's own
// real transforms executed directly and the half-size complex pair the layer runs on.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "libfft/fft_plan_cache.h"
#include "libfft/fft_transforms.h"
#include "libfft/fftw_api.h"

using namespace qln_2_99_139;

namespace {

// The same samples for every routine below, computed in double and rounded to T last, so both
// precisions transform the same tone.
template <class T>
std::vector<T> signal(int n) {
  std::vector<T> x(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) x[i] = static_cast<T>(std::sin(0.01 * i) + 0.5 * std::cos(0.37 * i));
  return x;
}

// The layer's own planning flags, so both sides run the same FFTW algorithms.
unsigned flagsLikeTheLayer() { return lf_get_plan_rigor() == lf_PlanMeasure ? FFTW_MEASURE : FFTW_ESTIMATE; }

template <class T>
void RawFftw(benchmark::State& state) {
  using Api = libfft::FftwApi<T>;
  int const n = static_cast<int>(state.range(0));
  T* x = Api::alloc(static_cast<size_t>(n));
  T* y = Api::alloc(static_cast<size_t>(n));
  // Room for n / 2 + 1 complex bins: n 1000 needs 1002 reals and the odd 1323 needs 662 bins, 1324
  // reals, so n + 2 covers both parities.
  auto* X = reinterpret_cast<typename Api::Complex*>(Api::alloc(static_cast<size_t>(n) + 2));
  auto fwd = Api::planR2C(n, x, X, flagsLikeTheLayer());
  auto inv = Api::planC2R(n, X, y, flagsLikeTheLayer());
  auto const s = signal<T>(n);
  // Filled only after both plans exist, since planning with FFTW_MEASURE overwrites the arrays.
  std::copy(s.begin(), s.end(), x);
  for (auto _ : state) {
    Api::r2c(fwd, x, X);
    // FFTW's inverse is unscaled, so y comes out as n times x; the loop does not feed y back, so
    // values do not grow between iterations. The inverse may overwrite X, which the next forward
    // transform refills.
    Api::c2r(inv, X, y);
    benchmark::DoNotOptimize(y);
    benchmark::ClobberMemory();
  }
  Api::destroy(fwd);
  Api::destroy(inv);
  Api::release(x);
  Api::release(y);
  Api::release(reinterpret_cast<T*>(X));
}

// The complex n/2-point pair that the layer's even sizes rest on: the floor of its cost.
template <class T>
void FftwHalfComplex(benchmark::State& state) {
  using Api = libfft::FftwApi<T>;
  int const n = static_cast<int>(state.range(0));
  T* x = Api::alloc(static_cast<size_t>(n));
  T* y = Api::alloc(static_cast<size_t>(n));
  T* z = Api::alloc(static_cast<size_t>(n));
  // The n reals are viewed in place as n / 2 interleaved complex values.
  auto* cx = reinterpret_cast<typename Api::Complex*>(x);
  auto* cy = reinterpret_cast<typename Api::Complex*>(y);
  auto* cz = reinterpret_cast<typename Api::Complex*>(z);
  auto fwd = Api::planC2C(n / 2, cx, cy, FFTW_FORWARD, flagsLikeTheLayer());
  // FFTW_DESTROY_INPUT lets FFTW use y as scratch; the forward transform rewrites it before each
  // inverse.
  auto inv = Api::planC2C(n / 2, cy, cz, FFTW_BACKWARD, flagsLikeTheLayer() | FFTW_DESTROY_INPUT);
  auto const s = signal<T>(n);
  std::copy(s.begin(), s.end(), x);
  for (auto _ : state) {
    Api::c2c(fwd, cx, cy);
    Api::c2c(inv, cy, cz);
    benchmark::DoNotOptimize(z);
    benchmark::ClobberMemory();
  }
  Api::destroy(fwd);
  Api::destroy(inv);
  Api::release(x);
  Api::release(y);
  Api::release(z);
}

template <class T>
void LayerRoundTrip(benchmark::State& state, bool cached) {
  int const n = static_cast<int>(state.range(0));
  // A null cache sends realfft to the global lists; a created one serves this row alone and is
  // freed at its end.
  fft_list_s* cache = cached ? lf_create_cache() : nullptr;
  auto const s = signal<T>(n);
  T* x = libfft::FftwApi<T>::alloc(static_cast<size_t>(n));
  // Here n values hold the spectrum, against the n + 2 reals of RawFftw.
  T* spec = libfft::FftwApi<T>::alloc(static_cast<size_t>(n));
  T* y = libfft::FftwApi<T>::alloc(static_cast<size_t>(n));
  std::copy(s.begin(), s.end(), x);
  libfft::realfft(x, spec, n, 1, cache);  // plans outside the timed loop
  for (auto _ : state) {
    libfft::realfft(x, spec, n, 1, cache);
    // The time-domain array stays first for the inverse too: sign -1 reads spec and writes y.
    libfft::realfft(y, spec, n, -1, cache);
    benchmark::DoNotOptimize(y);
    benchmark::ClobberMemory();
  }
  libfft::FftwApi<T>::release(x);
  libfft::FftwApi<T>::release(spec);
  libfft::FftwApi<T>::release(y);
  lf_free_cache(cache);
}

// Registration takes a function of the state alone, so these two wrappers fix the cached flag.
template <class T>
void Cache(benchmark::State& state) {
  LayerRoundTrip<T>(state, true);
}
template <class T>
void GlobalLists(benchmark::State& state) {
  LayerRoundTrip<T>(state, false);
}

// Ten sizes for each function and type: the six powers of two from 256 to 8192, then 1000, 1323
// (27 times 49, the only odd one), 2002 (2 7 11 13) and 44100.
#define QLN_FFT_BENCH(fn, T) BENCHMARK_TEMPLATE(fn, T)->RangeMultiplier(2)->Range(256, 8192)->Arg(1000)->Arg(1323)->Arg(2002)->Arg(44100)
QLN_FFT_BENCH(RawFftw, float);
QLN_FFT_BENCH(FftwHalfComplex, float);
QLN_FFT_BENCH(Cache, float);
QLN_FFT_BENCH(GlobalLists, float);
QLN_FFT_BENCH(RawFftw, double);
QLN_FFT_BENCH(FftwHalfComplex, double);
QLN_FFT_BENCH(Cache, double);
QLN_FFT_BENCH(GlobalLists, double);

}  // namespace

BENCHMARK_MAIN();
