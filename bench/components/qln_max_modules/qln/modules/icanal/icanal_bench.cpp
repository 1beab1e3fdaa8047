// Benchmark of a memory input channel copying one window out of its input ring, the window
// crossing the ring's end, for mono and stereo input.
#include <benchmark/benchmark.h>

#include <vector>

#include "qln/core/Globals.h"
#include "qln/modules/icanal/Canal_Num_Mem.h"

using namespace QLN_NAMESPACE;

namespace {

// Opens the ring copy to the benchmark.
class RingReader : public Canal_Num_Mem {
 public:
  using Canal_Num_Mem::Canal_Num_Mem;
  using Module_Canal::copyFromRing;
  using Module_Canal::storedFrames;
};

void BM_CopyFromRing(benchmark::State& state) {
  int const channels = static_cast<int>(state.range(0));
  int const window = static_cast<int>(state.range(1));
  Globals g;
  g.mNumChannels = channels;
  ParametresCanal& p = g.mCanal[0];
  p.mReadMode = "num-mem";
  p.mSourceName = "-";
  p.mSampleRate = 44100.0;
  p.mWinSamples = window;
  p.mMaxWinSamples = window;
  RingReader reader(&g, &g.mCanal[0], 0, 0);
  std::vector<float>& ring = g.mInputRing[0];
  for (size_t i = 0; i < ring.size(); ++i) ring[i] = static_cast<float>(i);
  // A full ring whose write index sits a third of the way in: the newest window wraps.
  g.mRingWraps[0] = 1;
  g.mRingWritePos[0] = static_cast<int>(ring.size() / channels / 3) * channels;
  int64_t const first = reader.storedFrames() - window;
  std::vector<float> out(static_cast<size_t>(window));
  for (auto _ : state) {
    reader.copyFromRing(first, window, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * window);
}
BENCHMARK(BM_CopyFromRing)->Args({1, 1024})->Args({1, 4096})->Args({2, 1024})->Args({2, 4096});

}  // namespace

BENCHMARK_MAIN();
