// The spectrum conversions that every analysis frame runs, the scalar form beside the
// vector form.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "libfft/spectrum_conversions.h"

using namespace qln_2_99_139;

namespace {

// Fixed, repeatable input of N values with room for N / 2 + 1 complex bins: at N 1024 that is 513
// pairs, 1026 floats. The loop stops at N, so the last two floats stay zero.
std::vector<float> spectrum(int N) {
  std::vector<float> s(static_cast<size_t>(N) + 2);
  for (int i = 0; i < N; ++i) s[i] = static_cast<float>(std::sin(0.3 * i) * std::cos(0.0071 * i * i));
  return s;
}

void CarToPol(benchmark::State& state) {
  int const N = static_cast<int>(state.range(0));
  // The second argument picks the form: 0 scalar, 1 vector.
  bool const vec = state.range(1) != 0;
  auto const s = spectrum(N);
  std::vector<float> out(static_cast<size_t>(N) + 2);
  for (auto _ : state) {
    carToPol(N, s.data(), out.data(), vec);
    benchmark::DoNotOptimize(out.data());
    // Makes the writes count as read, so the compiler cannot drop repeated conversions of the same
    // input.
    benchmark::ClobberMemory();
  }
}

void CartofreqVS(benchmark::State& state) {
  int const N = static_cast<int>(state.range(0));
  bool const vec = state.range(1) != 0;
  auto const s = spectrum(N);
  std::vector<float> out(static_cast<size_t>(N) + 2), freq(static_cast<size_t>(N) / 2 + 1),
      phases(static_cast<size_t>(N) / 2 + 1, 0.f);
  // phases is zeroed once, outside the loop, so whatever a call leaves in it is what the next call
  // starts from.
  for (auto _ : state) {
    cartofreqVS(N / 2 + 1, N, 44100.0, s.data(), 256.0, out.data(), freq.data(), phases.data(), vec);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

void CarToAmpNP(benchmark::State& state) {
  int const N = static_cast<int>(state.range(0));
  bool const vec = state.range(1) != 0;
  auto const s = spectrum(N);
  std::vector<float> amp(static_cast<size_t>(N) / 2 + 1);
  for (auto _ : state) {
    carToAmpNP(N / 2 + 1, s.data(), amp.data(), vec);
    benchmark::DoNotOptimize(amp.data());
    benchmark::ClobberMemory();
  }
}

// Four rows for each conversion: both sizes, each in both forms.
BENCHMARK(CarToPol)->ArgsProduct({{1024, 4096}, {0, 1}});
BENCHMARK(CartofreqVS)->ArgsProduct({{1024, 4096}, {0, 1}});
BENCHMARK(CarToAmpNP)->ArgsProduct({{1024, 4096}, {0, 1}});

}  // namespace
