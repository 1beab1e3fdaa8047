// Frames per second of the FFT front module followed by one analysis step (code 2048, direct
// mode), at FFT sizes 1024, 2048 and 4096 with a window of the FFT size, plain and vector; and
// of the phase synchronisation of one analysed frame, without and with transient regions.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "qln/core/Globals.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/core/QLNLibrary.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/analyse/fft/Fft_Module.h"
#include "qln/modules/frames/AnaFrame.h"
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

// The phase synchronisation of one frame at N = 2048 (a window of 2048, a harmonic tone with
// noise): `transients` 0 a frame without, 1 an attack frame whose upper half is transient, 2 a
// frame inside that transient, its transient regions continued from a saved spectrum.
void PhaseSync(benchmark::State& state) {
  int const N = 2048;
  int const transients = static_cast<int>(state.range(0));
  initLibrary(false);
  Globals g;
  g.mNumChannels = 1;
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
  in->fhead.mInFrameStep = N / 4.0;
  unsigned noise = 1;
  for (int i = 0; i < N; ++i) {
    noise = noise * 1664525u + 1013904223u;
    double v = 0.01 * (static_cast<double>(noise) / 4294967296.0 - 0.5);
    for (int k = 1; k <= 20; ++k) v += 0.05 / k * std::sin(2 * M_PI * 220.0 * k * i / kRate);
    in->mBD[i] = static_cast<float>(v);
  }
  front->connect(in.get());
  std::unique_ptr<Module_Analyseur> shell(new_fft(&pa, &g, 0, 0));
  shell->connect(front->mOutput);
  front->run(true);
  shell->run(true);
  Fft& fft = *static_cast<Fft*>(shell->mMethod);
  AnaFrame& frame = *static_cast<AnaFrame*>(shell->mOutput);
  int const K = frame.mPha.size();
  if (transients > 0) {
    fft.mPreserveTrans = true;
    frame.mTransientMask.resize(K, 0);
    for (int k = K / 2; k < K; ++k) frame.mTransientMask[k] = 1;
    frame.mAttack = transients == 1;
    frame.mTransFlag0 = transients == 2;
    frame.mTdAmp.resize(K);
    frame.mTdFre.resize(K);
    for (int k = 0; k < K; ++k) {
      frame.mTdAmp[k] = frame.mAmp[k];
      frame.mTdFre[k] = frame.mFre[k];
    }
  }
  Fft::FrameStore& store = fft.store();
  for (auto _ : state) {
    frame.fhead.mInTime += 0.01;
    store.push_back(&frame);
    fft.pos(Fft::ePhaseSync) = store.begin();
    fft.pos(Fft::eMoveTransDone) = store.end();
    benchmark::DoNotOptimize(fft.afpPhaseSync());
    store.pop_front();
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(PhaseSync)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"transients"});
BENCHMARK(FrontAndAnalysis)->ArgsProduct({{1024, 2048, 4096}, {0, 1}})->ArgNames({"N", "vector"});

BENCHMARK_MAIN();
