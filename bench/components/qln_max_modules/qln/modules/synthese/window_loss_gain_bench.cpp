// Per-grain cost of the window-loss gain: one grain of a dense spectrum, a peak every eight bins
// with its neighbours locked to it and the rest free, its phases drifted off the analysed ones.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "qln/modules/synthese/window_loss_gain.h"

using namespace QLN_NAMESPACE;

namespace {
// Arg: the FFT size; a hanning window of that length.
void BM_WindowLossGain(benchmark::State& state) {
  int const N = static_cast<int>(state.range(0)), K = N / 2 + 1;
  std::vector<float> window(N);
  for (int n = 0; n < N; ++n) window[n] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * (n + 0.5) / N));
  WindowLossGain gain;
  gain.prepare({window.data()}, {N}, N);
  std::vector<float> amps(K), keep(K), synth(K), analysed(K);
  std::vector<signed char> codes(K, 0);
  unsigned seed = 12345u;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f;
  };
  for (int k = 0; k < K; ++k) {
    keep[k] = 0.1f + next();
    analysed[k] = static_cast<float>(2.0 * M_PI * next() - M_PI);
    synth[k] = std::remainder(analysed[k] + 0.7f * k, static_cast<float>(2.0 * M_PI));
  }
  for (int p = 4; p + 2 < K; p += 8)
    for (int d : {-2, -1, 1, 2}) codes[p + d] = static_cast<signed char>(-d);
  for (auto _ : state) {
    amps = keep;
    benchmark::DoNotOptimize(gain.apply(amps.data(), 1, synth.data(), analysed.data(), 1, K, 0, codes.data(), K,
                                        nullptr, 0));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WindowLossGain)->Arg(1024)->Arg(4096);
}  // namespace

BENCHMARK_MAIN();
