// The true-envelope estimator per analysis frame of a harmonic spectrum (f0 100 Hz, formants),
// at the order 30 and at the automatic order of f0 100 Hz, with and without the phase, and
// the caller's step from amplitudes with the logs taken where they are read.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "libfft/fft_transforms.h"
#include "lorvek/lorvek_true_env.h"

using namespace lorvek::sig_proc;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 44100.0;

// The log magnitude spectrum of a Hann-windowed harmonic tone of f0 through three formants,
// window length N (the player's frequency oversampling 0).
LorvekVectorDC<float> harmonicSpectrum(double f0, int N) {
  std::vector<double> x(N, 0.0);
  for (int h = 1; h * f0 < 0.5 * kRate - f0; ++h) {
    double const f = h * f0;
    double const level = -f / 6000 + 2.0 * std::exp(-0.5 * std::pow((f - 700) / 130, 2)) +
                         1.4 * std::exp(-0.5 * std::pow((f - 1220) / 200, 2)) +
                         0.9 * std::exp(-0.5 * std::pow((f - 2600) / 300, 2));
    for (int n = 0; n < N; ++n) x[n] += std::exp(level) * std::cos(2 * kPi * f * n / kRate + 0.7 * h * h);
  }
  for (int n = 0; n < N; ++n) x[n] *= 0.5 - 0.5 * std::cos(2 * kPi * (n + 0.5) / N);
  QLN_NAMESPACE::libfft::realfft(x.data(), x.data(), N, 1, nullptr);
  LorvekVectorDC<float> s(N / 2 + 1);
  for (int k = 0; k <= N / 2; ++k) {
    double const m = k == 0 ? std::fabs(x[0]) : k == N / 2 ? std::fabs(x[1]) : std::hypot(x[2 * k], x[2 * k + 1]);
    s[k] = static_cast<float>(std::log(std::max(m, 1.17549435e-36)));
  }
  return s;
}

// An estimator at the owner's default option word 0x201 (Hamming lifter, presmoothing) plus
// `flags`, with its plans and room for size N made before the timing.
struct Estimator {
  TrueEnvData<float> te;
  TrueEnvPlans plans;
  LorvekVector<float> out;
  Estimator(int N, int flags) {
    te.mOrderFactor = 1.2;
    te.mWindowMode = 3;
    te.mFlags = 0x200 | TENV_LOGINPUT | flags;
    te.mWindowLength = N;
    plans.prepare(N);
    te.reserve(N);
    out.reserve(N / 2 + 1);
  }
};

// Arguments: N, order (0: the automatic order of f0 100 Hz), phase, full grid.
void BM_getTrueEnvL(benchmark::State& state) {
  int const N = static_cast<int>(state.range(0));
  int const order = state.range(1) ? static_cast<int>(state.range(1)) : std::min(static_cast<int>(kRate / 200), N / 2);
  LorvekVectorDC<float> const in = harmonicSpectrum(100, N);
  Estimator e(N, (state.range(2) ? TENV_KEEPPHASE : 0) | (state.range(3) ? TENV_NOFAST : 0));
  auto& [te, plans, out] = e;
  te.getTrueEnvL(in, out, 2.0, order, plans);
  for (auto _ : state) {
    benchmark::DoNotOptimize(te.getTrueEnvL(in, out, 2.0, order, plans));
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["order"] = te.mCepOrder;
  state.counters["S"] = te.mReducedSize;
  state.counters["M"] = te.mDctSize;
}

// The caller's whole step from amplitudes, at the default options without phase. Arguments:
// N, order (0: the automatic order of f0 100 Hz), amplitudes (0: every log taken, then the
// estimation; 1: the estimator takes the logs it reads).
void BM_trueEnvFromAmplitudes(benchmark::State& state) {
  int const N = static_cast<int>(state.range(0));
  int const order = state.range(1) ? static_cast<int>(state.range(1)) : std::min(static_cast<int>(kRate / 200), N / 2);
  bool const fromAmplitudes = state.range(2) != 0;
  LorvekVectorDC<float> const logs = harmonicSpectrum(100, N);
  LorvekVectorDC<float> amplitudes(logs.size()), amp(logs.size());
  for (int k = 0; k < logs.size(); ++k) amplitudes[k] = std::exp(logs[k]);
  float const floor = 1.17549435e-36f;
  Estimator e(N, 0);
  auto& [te, plans, out] = e;
  for (auto _ : state) {
    std::copy(amplitudes.begin(), amplitudes.end(), amp.begin());
    if (fromAmplitudes) {
      benchmark::DoNotOptimize(te.getTrueEnvOfMagnitudes(amp, out, 2.0, order, plans, floor));
    } else {
      for (float& x : amp) x = std::log(std::max(x, floor));
      benchmark::DoNotOptimize(te.getTrueEnvL(amp, out, 2.0, order, plans));
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["S"] = te.mReducedSize;
}

}  // namespace

BENCHMARK(BM_trueEnvFromAmplitudes)
    ->ArgNames({"N", "order", "amplitudes"})
    ->ArgsProduct({{1024, 2048, 4096}, {30, 0}, {0, 1}})
    ->Args({2048, 1023, 0})  // the player's full order: every bin is read
    ->Args({2048, 1023, 1})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_getTrueEnvL)
    ->ArgNames({"N", "order", "phase", "full"})
    ->ArgsProduct({{1024, 2048, 4096}, {30, 0}, {0, 1}, {0}})
    ->Args({2048, 600, 1, 0})  // an order of a low voice at N 2048: no reduced grid
    ->Args({2048, 1023, 0, 0})  // the player's full order at window 2048
    ->Args({2048, 44, 0, 0})    // the player's order at its f0 limit 500 Hz, window 2048
    ->Args({2048, 44, 1, 0})
    ->Args({1024, 30, 1, 1})
    ->Args({1024, 0, 1, 1})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
