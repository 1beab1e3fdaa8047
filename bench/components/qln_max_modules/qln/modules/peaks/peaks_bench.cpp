// Frames per second of the analysis's peak stage (afpProcessPeaks) on one analysed frame at
// N = 2048 (window 2048, a harmonic tone with noise): `path` 0 the peaks shifted for a
// transposition by 1.2 (transposition mode 2), 1 the sinusoid/noise remix by scaling per bin,
// 2 the remix through the residual. The frame is restored before each run.
#include <benchmark/benchmark.h>

#include <algorithm>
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
#include "../analyse/fft/analysis_bench_setup.h"

using namespace qln_2_99_139;

namespace {

constexpr double kRate = 44100;

using analysis_bench::installWindow;


void ProcessPeaks(benchmark::State& state) {
  int const N = 2048;
  int const path = static_cast<int>(state.range(0));
  initLibrary(false);
  Globals g;
  g.mNumChannels = 1;
  installWindow(g, N);
  g.mChannelAnalyses[0].assign(1, nullptr);
  ParametresAnalyseur& pa = g.mAnalyse[0];
  pa.mFftSize = N;
  pa.mAnaCode = 2048;
  if (path == 0) pa.mTransMode = 2;
  if (path > 0) pa.mVuRemix = "0.5,1";
  pa.mVuRes = path == 2;
  analysis_bench::AnalysedTone const t = analysis_bench::connectTone(g, pa, N, kRate, N / 4.0);
  std::unique_ptr<Fft_Module> const& front = t.front;
  std::unique_ptr<Module_Analyseur> const& shell = t.shell;
  Fft& fft = t.fft();
  for (int i = 0; i < 8; ++i) {
    front->run(true);
    shell->run(true);
  }
  // The emitted frame passes through a store of its own (the remix analyses with look-ahead,
  // whose store keeps its frames).
  fft.mFrameStore.emplace(false);
  Fft::FrameStore& store = fft.store();
  AnaFrame& frame = *static_cast<AnaFrame*>(shell->mOutput);
  int const K = frame.mPha.size();
  // Every bin class as a sinusoid or noise by turns of 20 bins, and peak lock codes.
  if (frame.mBinMask.size() != K) frame.mBinMask.resize(K, 0);
  for (int k = 0; k < K; ++k) frame.mBinMask[k] = (k / 20) % 2 ? 63 : 0;
  frame.fhead.mTransposition.resize(2, 1.2);
  frame.fhead.origTimes.resize(2, 0.0);
  frame.fhead.origTimes[1] = 0.01;
  LorvekVector<float> const bd = frame.mBD;
  LorvekVector<cplx<float>> const spec = frame.mOriCplx;
  LorvekVectorDC<float> const fre = frame.mFre;
  int const ref = frame.mOriCplxRefPos;
  LorvekVector<float> savedBd;
  savedBd.resize(bd.size());
  std::copy(bd.begin(), bd.end(), savedBd.begin());
  LorvekVector<cplx<float>> savedSpec;
  savedSpec.resize(spec.size());
  std::copy(spec.begin(), spec.end(), savedSpec.begin());
  for (auto _ : state) {
    std::copy(savedBd.begin(), savedBd.end(), frame.mBD.begin());
    std::copy(savedSpec.begin(), savedSpec.end(), frame.mOriCplx.begin());
    std::copy(fre.begin(), fre.end(), frame.mFre.begin());
    frame.mOriCplxRefPos = ref;
    store.push_back(&frame);
    fft.pos(Fft::ePeakProc) = store.begin();
    fft.pos(Fft::eVuf) = store.end();
    benchmark::DoNotOptimize(fft.afpProcessPeaks());
    store.pop_front();
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(ProcessPeaks)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"path"});

BENCHMARK_MAIN();
