// Frames per second through the C-style interface as a host drives it: a memory-fed
// stereo pass-through instance, one signal vector in and one out per block.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "qln/core/EngineInterface.h"
#include "qln/core/QLNConfigInfo.h"
#include "qln/core/qln_interface.h"

using namespace qln_2_99_139;

namespace {

constexpr int kChannels = 2;

void PassThroughBlocks(benchmark::State& state) {
  int const vector = static_cast<int>(state.range(0));
  char const* const argv[] = {"qln", "-quiet", "-Imem", "-nmt", "-numC", "2", "-M512", "--"};
  P_handle* instance = nullptr;
  if (qlninit(8, argv, &instance, vector, 0, nullptr)) {
    state.SkipWithError("the pass-through instance could not be made");
    return;
  }
  QLN_handleS* h = QLNConfigInfo::adopt(instance, 1).release();
  std::vector<float> in(static_cast<size_t>(4096) * kChannels), out(static_cast<size_t>(vector) * kChannels);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(std::sin(0.01 * i));
  for (auto _ : state) {
    while (qln_getOBufSize(h) < vector) {
      int n = qln_getRequiredSampleFrames(h, 0);
      if (n <= 0 || n > 4096) n = vector;
      qln_process_f(h, in.data(), n);
    }
    benchmark::DoNotOptimize(qln_getOutput_f(h, out.data(), vector));
  }
  state.SetItemsProcessed(state.iterations() * vector);
  qln_deinit(h);
}
BENCHMARK(PassThroughBlocks)->Arg(64)->Arg(512);

}  // namespace

BENCHMARK_MAIN();
