// Frames per second of the FFT front module followed by one analysis step (code 2048, direct
// mode), at FFT sizes 1024, 2048 and 4096 with a window of the FFT size, plain and vector.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "qln/core/Globals.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/core/QLNLibrary.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/analyse/fft/Fft_Module.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/module/Module_Analyseur.h"

using namespace qln_2_99_139;

namespace {

constexpr double kRate = 44100;

void FrontAndAnalysis(benchmark::State& state) {
  int const N = static_cast<int>(state.range(0));
  bool const vector = state.range(1) != 0;
  initLibrary(false);
  Globals g;
  g.mNumChannels = 1;
  g.mSseSimple = vector;
  SWindow w;
  w.init("hanning", N, 0.0f);
  g.mWindows[0].assign(1, w);
  g.mWindowSizes[0].resize(1, N);
  g.mMinWindowSize[0] = g.mMaxWindowSize[0] = N;
  g.mPeakShapes[0].resize(1);
  g.mWindowsReady[0].store(true);
  ParametresAnalyseur& pa = g.mAnalyse[0];
  pa.mFftSize = N;
  pa.mAnaCode = 2048;
  std::unique_ptr<Fft_Module> front(new_raw_fft(&g, 0, 0, pa, false));
  std::unique_ptr<DataFrame> in(new_connexion(N, eTimeSignal, true));
  in->fhead.mSampleRate = kRate;
  in->fhead.mWindowSize = N;
  in->fhead.mInFrameStep = N / 8.0;
  for (int i = 0; i < N; ++i) in->mBD[i] = static_cast<float>(std::sin(0.07 * i) + 0.3 * std::sin(0.9 * i));
  front->connect(in.get());
  std::unique_ptr<Module_Analyseur> shell(new_fft(&pa, &g, 0, 0));
  shell->connect(front->mOutput);
  for (auto _ : state) {
    front->run(true);
    benchmark::DoNotOptimize(shell->run(true));
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(FrontAndAnalysis)->ArgsProduct({{1024, 2048, 4096}, {0, 1}})->ArgNames({"N", "vector"});

BENCHMARK_MAIN();
