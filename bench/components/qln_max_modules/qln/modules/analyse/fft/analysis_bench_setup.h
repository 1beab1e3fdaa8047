// Set-ups the analysis benchmarks share: one hanning window for the main input, its time
// frame, the harmonic tone with noise they analyse, and the front module and analysis shell
// connected to it.
#pragma once

#include <cmath>
#include <memory>

#include "libfft/SWindow.h"
#include "qln/core/Globals.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/analyse/fft/Fft_Module.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/module/Module_Analyseur.h"

namespace analysis_bench {

// One hanning window of W samples for the main input, built and marked ready.
inline void installWindow(qln_2_99_139::Globals& g, int W) {
  qln_2_99_139::SWindow w;
  w.init("hanning", W, 0.0f);
  g.mWindows[0].assign(1, w);
  g.mWindowSizes[0].resize(1, W);
  g.mMinWindowSize[0] = g.mMaxWindowSize[0] = W;
  g.mPeakShapes[0].resize(1);
  g.mWindowsReady[0].store(true);
}

// The main input's time frame: N samples at `rate` in a window of N, `step` samples apart.
inline std::unique_ptr<qln_2_99_139::DataFrame> timeFrame(int N, double rate, double step) {
  std::unique_ptr<qln_2_99_139::DataFrame> in(qln_2_99_139::new_connexion(N, qln_2_99_139::eTimeSignal, true));
  in->fhead.mSampleRate = rate;
  in->fhead.mWindowSize = N;
  in->fhead.mInFrameStep = step;
  return in;
}

// N samples of a 220 Hz tone with 20 partials (amplitudes 0.05 / k) and uniform noise of
// width 0.01, at `rate`.
inline void toneWithNoise(qln_2_99_139::DataFrame& in, int N, double rate) {
  unsigned noise = 1;
  for (int i = 0; i < N; ++i) {
    noise = noise * 1664525u + 1013904223u;
    double v = 0.01 * (static_cast<double>(noise) / 4294967296.0 - 0.5);
    for (int k = 1; k <= 20; ++k) v += 0.05 / k * std::sin(2 * M_PI * 220.0 * k * i / rate);
    in.mBD[i] = static_cast<float>(v);
  }
}

// The front module and the analysis shell of input 0 connected to the tone with noise in a
// window of N, `step` samples apart; nothing run yet.
struct AnalysedTone {
  std::unique_ptr<qln_2_99_139::Fft_Module> front;
  std::unique_ptr<qln_2_99_139::DataFrame> in;
  std::unique_ptr<qln_2_99_139::Module_Analyseur> shell;

  // One step of the front module and the analysis, so the frame holds an analysed spectrum.
  void step() const {
    front->run(true);
    shell->run(true);
  }
  qln_2_99_139::Fft& fft() const { return *static_cast<qln_2_99_139::Fft*>(shell->mMethod); }
  qln_2_99_139::AnaFrame& frame() const { return *static_cast<qln_2_99_139::AnaFrame*>(shell->mOutput); }
};

inline AnalysedTone connectTone(qln_2_99_139::Globals& g, qln_2_99_139::ParametresAnalyseur& pa, int N, double rate,
                                double step) {
  AnalysedTone t;
  t.front.reset(qln_2_99_139::new_raw_fft(&g, 0, 0, pa, false));
  t.in = timeFrame(N, rate, step);
  toneWithNoise(*t.in, N, rate);
  t.front->connect(t.in.get());
  t.shell.reset(qln_2_99_139::new_fft(&pa, &g, 0, 0));
  t.shell->connect(t.front->mOutput);
  return t;
}

}  // namespace analysis_bench
