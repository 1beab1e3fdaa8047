// Frames per second of the FFT front module followed by one analysis step (code 2048, direct
// mode), at FFT sizes 1024, 2048 and 4096 with a window of the FFT size, plain and vector; and
// of the phase synchronisation of one analysed frame, without and with transient regions; and
// of a stereo input's analysis steps with the multi-channel stage; and of one frame's envelope
// estimate by each road; and of the sinusoid thresholds' noise simulation at a set-up (window
// of N/2 for the FFT of N, as the handles analyse at oversampling 2).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "qln/core/Globals.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/core/QLNLibrary.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/analyse/fft/Fft_Module.h"
#include "qln/modules/frames/AnaFrame.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/module/Module_Analyseur.h"
#include "analysis_bench_setup.h"

using namespace qln_2_99_139;

namespace {

using analysis_bench::installWindow;

constexpr double kRate = 44100;

void FrontAndAnalysis(benchmark::State& state) {
  int const N = static_cast<int>(state.range(0));
  bool const vector = state.range(1) != 0;
  initLibrary(false);
  Globals g;
  g.mNumChannels = 1;
  g.mSseSimple = vector;
  installWindow(g, N);
  ParametresAnalyseur& pa = g.mAnalyse[0];
  pa.mFftSize = N;
  pa.mAnaCode = 2048;
  std::unique_ptr<Fft_Module> front(new_raw_fft(&g, 0, 0, pa, false));
  std::unique_ptr<DataFrame> in = analysis_bench::timeFrame(N, kRate, N / 8.0);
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
  installWindow(g, N);
  ParametresAnalyseur& pa = g.mAnalyse[0];
  pa.mFftSize = N;
  pa.mAnaCode = 2048;
  analysis_bench::AnalysedTone const t = analysis_bench::connectTone(g, pa, N, kRate, N / 4.0);
  t.step();
  Fft& fft = t.fft();
  AnaFrame& frame = t.frame();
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

// One analysis step of both channels of a stereo input at N = 2048 (window 1024, step 256), the
// last channel running the multi-channel stage for both: `mode` 0 each channel alone (no
// inter-channel synchronisation, no transients), 1 inter-channel phase synchronisation up to
// 1500 Hz, 2 the same with transient detection synchronised across the channels. The
// difference to mode 0 is the stage's cost per stereo frame.
void SyncAllChannels(benchmark::State& state) {
  int const N = 2048, W = 1024;
  int const mode = static_cast<int>(state.range(0));
  initLibrary(false);
  Globals g;
  g.mNumChannels = 2;
  installWindow(g, W);
  g.mChannelAnalyses[0].assign(2, nullptr);
  if (mode > 0) g.mParams.mIcpsArg = 1500.0;
  ParametresAnalyseur& pa = g.mAnalyse[0];
  pa.mFftSize = N;
  pa.mAnaCode = 2048;
  pa.mTransDetForOutput = mode == 2;
  std::unique_ptr<Fft_Module> front[2];
  std::unique_ptr<DataFrame> in[2];
  std::unique_ptr<Module_Analyseur> shell[2];
  for (int c = 0; c < 2; ++c) {
    front[c].reset(new_raw_fft(&g, c, 0, pa, false));
    in[c].reset(new_connexion(W, eTimeSignal, true));
    in[c]->fhead.mSampleRate = kRate;
    in[c]->fhead.mWindowSize = in[c]->fhead.mWinLength = W;
    in[c]->fhead.mInFrameStep = in[c]->fhead.mFrameStep = 256.0;
    front[c]->connect(in[c].get());
    shell[c].reset(new_fft(&pa, &g, c, 0));
    shell[c]->connect(front[c]->mOutput);
  }
  // A harmonic tone with noise, the right channel 10 samples late, and a click every 40 frames.
  long frame = 0;
  unsigned noise = 1;
  auto cut = [&] {
    for (int c = 0; c < 2; ++c) {
      DataFrame& f = *in[c];
      long const start = frame * 256 - 10 * c;
      for (int i = 0; i < W; ++i) {
        long const t = start + i;
        noise = noise * 1664525u + 1013904223u;
        double v = 0.01 * (static_cast<double>(noise) / 4294967296.0 - 0.5);
        for (int k = 1; k <= 20; ++k) v += 0.05 / k * std::sin(2 * M_PI * 220.0 * k * t / kRate);
        if (t % 10240 < 64) v += 0.5 * std::exp(-(t % 10240) / 16.0);
        f.mBD[i] = static_cast<float>(v);
      }
      f.fhead.mOriTime = f.fhead.mInTime = (frame * 256 + W / 2) / kRate;
    }
    ++frame;
  };
  for (auto _ : state) {
    state.PauseTiming();
    cut();
    state.ResumeTiming();
    int rc[2];
    for (int c = 0; c < 2; ++c) {
      front[c]->run(true);
      rc[c] = shell[c]->run(true);
    }
    // As the chain does: channels that waited for the step, or hold more frames, resume.
    for (int c = 0; c < 2; ++c)
      for (int k = 0; k < 8 && (rc[c] == ISSYNC || rc[c] == ISSKIP); ++k) rc[c] = shell[c]->run(false);
    benchmark::DoNotOptimize(rc);
  }
  state.SetItemsProcessed(state.iterations());
}

// One frame's envelope estimate with its phase, as envelope preservation asks per hop: `road`
// 0 LPC of order `order` on the frame's windowed samples, 1 the true envelope of that order
// on its amplitude spectrum (220 is the automatic order of a largest f0 of 100 Hz); the
// window is the FFT size N, a harmonic tone with noise. The player's default hop (window
// 1024, oversampling 4) leaves 256 samples, 5.8 ms at 44.1 kHz, for the whole chain.
void CalcEnvelope(benchmark::State& state) {
  int const N = static_cast<int>(state.range(0));
  bool const trueEnvelope = state.range(1) != 0;
  int const order = static_cast<int>(state.range(2));
  initLibrary(false);
  Globals g;
  g.mNumChannels = 1;
  g.flag.mFlagTrans = true;  // a transposing instance keeps its envelope processor
  installWindow(g, N);
  g.mChannelAnalyses[0].assign(1, nullptr);
  ParametresAnalyseur& pa = g.mAnalyse[0];
  pa.mFftSize = N;
  pa.mAnaCode = 2048;
  pa.mEnvP = true;
  pa.mEnvCode = trueEnvelope ? 267 : 260;
  pa.mTrueEnv = trueEnvelope;
  pa.mEnvOrder = order;
  pa.mLpcOrder = std::to_string(order);
  analysis_bench::AnalysedTone const t = analysis_bench::connectTone(g, pa, N, kRate, N / 4.0);
  t.step();
  Fft& fft = t.fft();
  AnaFrame& frame = t.frame();
  LorvekVectorDC<float> source(trueEnvelope ? frame.mAmp.size() : N), amp, phase;
  for (int i = 0; i < source.size(); ++i)
    source[i] = trueEnvelope ? frame.mAmp[i]
                             : t.in->mBD[i] * static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / N));
  amp.reserve(N);
  phase.reserve(N);
  for (auto _ : state) {
    amp = source;
    fft.calcEnvelope(&frame, amp, phase);
    benchmark::DoNotOptimize(amp.data());
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

// One simulation per iteration: the generator goes on from where the last left it, so no
// iteration finds a kept outcome.
void SinThresholdSimulation(benchmark::State& state) {
  int const N = static_cast<int>(state.range(0));
  initLibrary(false);
  Globals g;
  g.mNumChannels = 1;
  g.mSseSimple = true;
  g.mParams.mRndForce = true;
  installWindow(g, N / 2);
  ParametresAnalyseur& pa = g.mAnalyse[0];
  pa.mFftSize = N;
  pa.mAnaCode = 1024;
  pa.mAnaOn = true;
  std::unique_ptr<Fft_Module> front(new_raw_fft(&g, 0, 0, pa, false));
  std::unique_ptr<DataFrame> in = analysis_bench::timeFrame(N / 2, kRate, N / 8.0);
  front->connect(in.get());
  std::unique_ptr<Module_Analyseur> shell(new_fft(&pa, &g, 0, 0));
  shell->connect(front->mOutput);
  Fft& fft = *static_cast<Fft*>(shell->mMethod);
  float const B = fft.mainLobeBins();
  for (auto _ : state) fft.adaptSinThresholds(N / 2, B);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(SinThresholdSimulation)->Arg(2048)->Arg(4096)->ArgNames({"N"})->Unit(benchmark::kMillisecond);
BENCHMARK(CalcEnvelope)
    ->ArgsProduct({{1024, 2048}, {0}, {30}})
    ->ArgsProduct({{1024, 2048}, {1}, {30, 220}})
    ->ArgNames({"N", "trueenv", "order"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(SyncAllChannels)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"mode"});
BENCHMARK(PhaseSync)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"transients"});
BENCHMARK(FrontAndAnalysis)->ArgsProduct({{1024, 2048, 4096}, {0, 1}})->ArgNames({"N", "vector"});

BENCHMARK_MAIN();
