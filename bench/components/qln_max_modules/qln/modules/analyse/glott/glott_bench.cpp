// Time per voiced frame of the Rd estimator (521 grid points, harmonics of an LF-excited
// vowel): the grid search at 110 and 220 Hz with and without feeding the Viterbi smoothing,
// and the two-pole vocal-tract search (method 4) at 110 Hz.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>

#include "qln/modules/analyse/glott/EstimRdData.h"

using namespace QLN_NAMESPACE;

namespace {
constexpr double kRate = 44100;

// Harmonics 0 .. P of grid point g's pulse through a three-formant tract.
void vowelHarmonics(EstimRdData& e, int g, int P, double f0) {
  double const fs[3] = {700, 1220, 2600}, bw[3] = {80, 90, 120};
  e.mHarmonics.resize(P + 1);
  cplx<float> const* S = e.tableColumn(g);
  for (int k = 0; k <= P; ++k) {
    std::complex<double> h(S[k].re, S[k].im);
    std::complex<double> const zi = std::polar(1.0, -2 * M_PI * k * f0 / kRate);
    for (int j = 0; j < 3; ++j) {
      std::complex<double> const p = std::polar(std::exp(-M_PI * bw[j] / kRate), 2 * M_PI * fs[j] / kRate);
      h /= (1.0 - p * zi) * (1.0 - std::conj(p) * zi);
    }
    e.mHarmonics[k] = cplx<float>(static_cast<float>(h.real()), static_cast<float>(h.imag()));
  }
}

// range(0): f0 in Hz; range(1): 1 with Viterbi feeding.
void RdGridFrame(benchmark::State& state) {
  double const f0 = static_cast<double>(state.range(0));
  bool const viterbi = state.range(1) != 0;
  EstimRdData e(1024);
  e.initParams(viterbi ? "vit" : "");
  e.setSize(2048);
  int const P = static_cast<int>(std::lrint(8000.0 / f0));
  int frames = 0;
  for (auto _ : state) {
    vowelHarmonics(e, 70, P, f0);
    benchmark::DoNotOptimize(e.getRdFromHarmonics(frames * 0.005, 0.005, static_cast<float>(f0), P));
    if (viterbi && ++frames % 64 == 0) e.decodeRdSequence();
  }
  state.counters["grid"] = e.mRDGrid.mSize;
}
BENCHMARK(RdGridFrame)->Args({110, 0})->Args({220, 0})->Args({110, 1})->Unit(benchmark::kMicrosecond);

// Method 4 with its default pole grids (40401 pole pairs per grid point) on 8 partials.
void RdFormantSearchFrame(benchmark::State& state) {
  double const f0 = 110.0;
  EstimRdData e(1024);
  e.initParams("optmet4,mhpart8");
  e.setSize(2048);
  for (auto _ : state) {
    vowelHarmonics(e, 70, 8, f0);
    benchmark::DoNotOptimize(e.getRdFromHarmonics(0.0, 0.005, static_cast<float>(f0), 8));
  }
  state.counters["grid"] = e.mRDGrid.mSize;
}
BENCHMARK(RdFormantSearchFrame)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
