// f0_sur_un_spectre on a 4096-point spectrum of a harmonic tone and of noise, for the histogram
// method and for the candidate-evaluation costs (spectral match, DIP, Viterbi).
#include <benchmark/benchmark.h>

#include <vector>

#include "f0_test_spectra.h"

namespace {

enum Method { kHistogram, kSpectralMatch, kDIP, kViterbi };

void F0PerSpectrum(benchmark::State& state) {
  auto const method = static_cast<Method>(state.range(0));
  bool const noise = state.range(1) != 0;
  double const sr = 44100;
  BelvoF0::F0 f0;
  f0test::configure(f0, sr, 4096, 50, 1000, 3500, method == kHistogram);
  if (method == kSpectralMatch) f0.setScoreParams(0.26, 0.14, 40, 1, 0.5);
  if (method == kDIP) {
    f0.setDIPParams(1, 1, 1, 1, 0.5, 229, 1);
    f0.setUsePeakSalience(true);
  }
  if (method == kViterbi) f0.setViterbiparams(0.3, 0.9, 0, 0.5, 1);
  f0.completeInitialisations();
  f0.adjustArrays();
  auto const x = noise ? f0test::whiteNoise(4096, 3) : f0test::harmonicTone(220, f0test::invHarmonics(40), sr, 4096);
  auto const spec = f0test::magnitudeSpectrum(x);
  std::vector<BelvoF0::struct_fft> work(spec);
  BelvoF0::struct_resultats ri[3][5], rp[3][5];
  for (auto _ : state) {
    work = spec;  // the estimate normalises in place
    f0.f0_sur_un_spectre(0, work.data(), ri, rp);
    benchmark::DoNotOptimize(ri[0][0].f0);
  }
}

}  // namespace

BENCHMARK(F0PerSpectrum)
    ->ArgNames({"method", "noise"})
    ->ArgsProduct({{kHistogram, kSpectralMatch, kDIP, kViterbi}, {0, 1}});

BENCHMARK_MAIN();
