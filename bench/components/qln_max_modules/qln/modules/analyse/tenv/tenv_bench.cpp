// Time per frame of the true-envelope analysis's own step (records, amplitudes, phases) on a
// vowel envelope at N 2048: the LSF record of order 20 by companion-matrix roots and by the
// warm-started root iteration, the cepstrum record; and whole "-Atenv" frames (front module,
// FFT analysis with its true envelope, this step) beside a plain FFT-analysis frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "qln/core/Globals.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/core/QLNLibrary.h"
#include "../fft/analysis_bench_setup.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/analyse/fft/Fft_Module.h"
#include "qln/modules/analyse/tenv/TEnv.h"
#include "qln/modules/analyse/tenv/tenv_factory.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/frames/AnaFrame.h"
#include "qln/modules/module/Module_Analyseur.h"

using namespace qln_2_99_139;

namespace {

constexpr double kRate = 44100;
constexpr int kN = 2048;

// The log envelope and phase of a vowel (formants 700, 1220, 2600, 3300 Hz).
void vowel(AnaFrame& f, int N) {
  int const L = N / 2 + 1;
  double const fs[4] = {700, 1220, 2600, 3300}, rs[4] = {0.95, 0.93, 0.9, 0.88};
  for (int k = 0; k < L; ++k) {
    std::complex<double> A = 1.0;
    double const w = M_PI * k / (L - 1);
    for (int j = 0; j < 4; ++j) {
      std::complex<double> const z = std::polar(1.0, -w), p = std::polar(rs[j], 2 * M_PI * fs[j] / kRate);
      A *= (1.0 - p * z) * (1.0 - std::conj(p) * z);
    }
    f.mAmp[k] = static_cast<float>(-std::log(std::abs(A)));
    f.mPha[k] = static_cast<float>(-std::arg(A));
  }
}

// range(0): 0 cepstrum record, 1 LSF by companion matrix, 2 LSF by root iteration.
void TEnvFrameStep(benchmark::State& state) {
  int const record = static_cast<int>(state.range(0));
  initLibrary(false);
  Globals g;
  g.mNumChannels = 1;
  ParametresAnalyseur& pa = g.mAnalyse[0];
  pa.mFftSize = kN;
  pa.mAnaType = "tenv";
  pa.mTrueEnv = true;
  pa.mDataOutFlagGiven = true;
  pa.mOutLsf = record != 0;
  pa.mLsfOrder = 20;
  pa.mLsfMethod = record;
  std::unique_ptr<Module_Analyseur> shell(static_cast<Module_Analyseur*>(new_tenv(&pa, &g, 0, 0)));
  TEnv& t = *static_cast<TEnv*>(shell->mMethod);
  t.mEnvProc->mEnvPreservation = true;
  t.mTrueEnv->mCepstrum.resize(60, 0.01f);
  AnaFrame f(kN + 2, 512, false);
  f.fhead.mWindowSize = kN;
  AnaFrame env(kN + 2, 512, false);
  vowel(env, kN);
  for (auto _ : state) {
    state.PauseTiming();
    for (int k = 0; k <= kN / 2; ++k) f.mAmp[k] = env.mAmp[k], f.mPha[k] = env.mPha[k];
    state.ResumeTiming();
    t.finishFrame(f);
    benchmark::DoNotOptimize(f.mAmp[3]);
  }
  state.SetItemsProcessed(state.iterations());
}

// range(0): -1 a plain FFT analysis (code 512), else a whole "-Atenv" frame with the record
// of TEnvFrameStep's range(0).
void WholeFrame(benchmark::State& state) {
  int const record = static_cast<int>(state.range(0));
  initLibrary(false);
  Globals g;
  g.mNumChannels = 1;
  analysis_bench::installWindow(g, kN);
  ParametresAnalyseur& pa = g.mAnalyse[0];
  pa.mFftSize = kN;
  pa.mAnaCode = 512;
  if (record >= 0) {
    pa.mAnaType = "tenv";
    pa.mTrueEnv = true;
    pa.mDataOutFlagGiven = true;
    pa.mOutLsf = record != 0;
    pa.mLsfOrder = 20;
    pa.mLsfMethod = record;
  }
  std::unique_ptr<Fft_Module> front(new_raw_fft(&g, 0, 0, pa, false));
  std::unique_ptr<DataFrame> in = analysis_bench::timeFrame(kN, kRate, kN / 4.0);
  analysis_bench::toneWithNoise(*in, kN, kRate);
  front->connect(in.get());
  std::unique_ptr<Module_Analyseur> shell(record >= 0 ? static_cast<Module_Analyseur*>(new_tenv(&pa, &g, 0, 0))
                                                      : new_fft(&pa, &g, 0, 0));
  shell->connect(front->mOutput);
  for (auto _ : state) {
    front->run(true);
    benchmark::DoNotOptimize(shell->run(true));
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(WholeFrame)->Arg(-1)->Arg(0)->Arg(1)->Arg(2)->ArgName("record");
BENCHMARK(TEnvFrameStep)->Arg(0)->Arg(1)->Arg(2)->ArgName("record");

BENCHMARK_MAIN();
