// Time per frame of the LPC analysis at N 2048 with its own window of 2048: order 30 by
// autocorrelation and Levinson on noise, and order 30 by the discrete all-pole fit to the
// harmonics of a 150 Hz tone, each with the envelope output.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

#include "qln/core/Globals.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/core/QLNLibrary.h"
#include "qln/modules/analyse/lpc/Lpc.h"
#include "qln/modules/analyse/lpc/lpc_factory.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/frames/FrameCodes.h"
#include "qln/modules/module/Module_Analyseur.h"

using namespace QLN_NAMESPACE;

namespace {

constexpr double kRate = 44100;
constexpr int kN = 2048;

// range(0): 0 LPC on noise, 1 DAP on a harmonic tone.
void LpcFrame(benchmark::State& state) {
  bool const dap = state.range(0) == 1;
  initLibrary(false);
  Globals g;
  g.mNumChannels = 1;
  g.mWindows[0].resize(1);
  g.mWindows[0][0].init("hanning", kN, 0.0f);
  g.mWindowSizes[0].resize(1);
  g.mWindowSizes[0][0] = kN;
  g.mMinWindowSize[0] = g.mMaxWindowSize[0] = kN;
  g.mPeakShapes[0].resize(1);
  g.mWindowsReady[0].store(true);
  ParametresAnalyseur& pa = g.mAnalyse[0];
  pa.mFftSize = kN;
  pa.mAnaType = dap ? "dap" : "lpc";
  pa.mAnaOn = true;
  pa.mLpcOrder = "30";
  DataFrame in(kN, eTimeSignal, true);
  in.fhead.mSampleRate = kRate;
  in.fhead.mWindowSize = kN;
  in.fhead.mF0 = 150.0;
  std::unique_ptr<Module_Analyseur> shell(static_cast<Module_Analyseur*>(new_lpc(&pa, &g, 0, 0)));
  shell->connect(&in);
  std::mt19937 rng(30);
  std::normal_distribution<double> gauss(0.0, 0.1);
  for (int n = 0; n < kN; ++n) {
    double v = 0;
    if (dap)
      for (int h = 1; h * 150.0 < kRate / 2 - 50; ++h) v += 0.2 / h * std::cos(2 * M_PI * 150.0 * h * n / kRate + h);
    else
      v = gauss(rng);
    in.mBD[n] = static_cast<float>(v);
  }
  AnalysisMethod& method = *shell->mMethod;
  for (auto _ : state) {
    method.run_analysis(&in, shell->mOutput);
    benchmark::DoNotOptimize(shell->mOutput->mBD[3]);
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(LpcFrame)->Arg(0)->Arg(1)->ArgName("dap")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
