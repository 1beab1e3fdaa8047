// Windowing a grain in place, as the synthesis does to every frame it decodes: Hann windows
// of the player's lengths, each run on fresh samples (the copy is part of the time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "libfft/SWindow.h"

using namespace qln_2_99_139;

namespace {

void WindowApply(benchmark::State& state) {
  int const n = static_cast<int>(state.range(0));
  SWindow w;
  w.init("hanning", n, 0.f);
  std::vector<float> src(n), buf(n);
  for (int i = 0; i < n; ++i) src[i] = static_cast<float>(std::sin(0.3 * i));
  for (auto _ : state) {
    std::copy(src.begin(), src.end(), buf.begin());
    w.apply(buf.data());
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(WindowApply)->Arg(1024)->Arg(2048)->Arg(4096);
