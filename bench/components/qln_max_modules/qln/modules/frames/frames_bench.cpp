// Per-frame costs of the frame layer: assigning an analysis frame into a connection frame
// (what a thread connector or an analysis shell does for every frame) and the half-bin
// interpolation of a spectrum, both after their first call has sized everything.
#include <benchmark/benchmark.h>

#include <cmath>

#include "qln/core/Globals.h"
#include "qln/modules/frames/AnaFrame.h"
#include "qln/modules/synthese/Module_Synthese.h"

using namespace QLN_NAMESPACE;

namespace {
struct Synth : Module_Synthese {
  explicit Synth(Globals* g) : Module_Synthese(g, 0) {}
  int32_t run(bool) override { return ISZERO; }
};

void BM_AnaFrameAssign(benchmark::State& state) {
  int const n = static_cast<int>(state.range(0));
  AnaFrame src(n + 2, 0x800, false), dst(n + 2, 0x800, false);
  src.mOriCplx.resize(n / 2 + 1, cplx<float>(1.0f, 0.5f));
  src.mvOriCplx_Sin.resize(n / 2 + 1);
  src.mEnv.mData.resize(n / 2 + 1, 1.0f);
  src.mReassA.resize(n / 2, 0.0f);
  src.mReassReady = true;
  for (auto _ : state) {
    dst.assignTo(src);
    benchmark::DoNotOptimize(dst.mBD.data());
  }
}
BENCHMARK(BM_AnaFrameAssign)->Arg(1024)->Arg(4096);

void BM_FreqInterpol2(benchmark::State& state) {
  int const n = static_cast<int>(state.range(0));
  Globals globals;
  Synth synth(&globals);
  LorvekVector<float> b(12, 0.0f);
  for (int j = 0; j < 12; ++j) b[j] = std::cos(0.2f * (j - 5.5f));
  LorvekVector<cplx<float>> X(n / 2 + 1, cplx<float>()), Y;
  for (int k = 0; k < X.size(); ++k) X[k] = cplx<float>(std::sin(0.1f * k), std::cos(0.3f * k));
  for (auto _ : state) {
    synth.freqInterpol2(b, 0.9f, X, Y, X.size() - 1);
    benchmark::DoNotOptimize(Y.data());
  }
}
BENCHMARK(BM_FreqInterpol2)->Arg(1024)->Arg(4096);
}  // namespace

BENCHMARK_MAIN();
