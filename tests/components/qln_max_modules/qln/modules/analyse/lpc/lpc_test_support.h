// Test support for the LPC analysis: an engine instance with hand-made windows, the analysis
// connected behind a time-frame input or the FFT front module, and the model it should give,
// computed directly in double precision.
#pragma once

#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../fft/fft_test_support.h"
#include "lorvek/lorvek_levinson.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/modules/analyse/fft/Fft_Module.h"
#include "qln/modules/analyse/lpc/Lpc.h"
#include "qln/modules/analyse/lpc/lpc_factory.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/module/Module_Analyseur.h"

namespace qln_test {

constexpr double kLpcRate = 44100.0;

// The analysis of channel 0 of input 0. `set` adjusts the record before the factory runs.
struct LpcRig {
  void build(char const* type, int N, std::initializer_list<int> windows, bool front = false,
             std::function<void(QLN_NAMESPACE::ParametresAnalyseur&)> const& set = nullptr) {
    using namespace QLN_NAMESPACE;
    shell.reset();
    fft.reset();
    g = std::make_unique<Globals>();
    g->mNumChannels = 1;
    installWindows(*g, 0, windows);
    ParametresAnalyseur& pa = g->mAnalyse[0];
    pa.mFftSize = N;
    pa.mAnaType = type;
    pa.mAnaOn = true;
    if (set) set(pa);
    time = std::make_unique<DataFrame>(N, eTimeSignal, true);
    time->fhead.mSampleRate = kLpcRate;
    reservePoints(time->fhead);
    time->fhead.mRtParamIndex.reserve(3);
    DataFrame* input = time.get();
    if (front) {
      fft.reset(new_raw_fft(g.get(), 0, 0, pa, false));
      fft->connect(time.get());
      input = fft->mOutput;
    }
    shell.reset(static_cast<Module_Analyseur*>(new_lpc(&pa, g.get(), 0, 0)));
    shell->connect(input);
  }
  QLN_NAMESPACE::Lpc& lpc() { return *static_cast<QLN_NAMESPACE::Lpc*>(shell->mMethod); }
  QLN_NAMESPACE::DataFrame& out() { return *shell->mOutput; }
  // One step of the chain on L samples of x from `start`, the header handed on as the shell
  // hands it; the method's own status.
  int step(std::vector<double> const& x, int start, int L, int frame = 0) {
    cutFrame(*time, x, start, L, kLpcRate, 64);
    fillHeader(time->fhead, frame);
    return stepPrepared();
  }
  int stepPrepared() {
    if (fft) fft->run(true);
    QLN_NAMESPACE::FrameHeader& h = out().fhead;
    h.assignBase(shell->mInput->fhead);
    h.assignExt(shell->mInput->fhead);
    h.mWinNormFact = 1.0f;
    return shell->mMethod->run_analysis(shell->mInput, shell->mOutput);
  }

  std::unique_ptr<QLN_NAMESPACE::Globals> g;
  std::unique_ptr<QLN_NAMESPACE::Fft_Module> fft;
  std::unique_ptr<QLN_NAMESPACE::DataFrame> time;
  std::unique_ptr<QLN_NAMESPACE::Module_Analyseur> shell;
};

inline std::vector<double> gaussianNoise(int n, unsigned seed, double sigma = 1.0) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> gauss(0.0, sigma);
  std::vector<double> x(n);
  for (double& v : x) v = gauss(rng);
  return x;
}

// The model of L windowed samples in double: r[k] = (1/L) sum x[i] x[i + k], Levinson.
struct DirectModel {
  std::vector<double> r, a;
  double E = 0;
};

inline DirectModel directModel(std::vector<double> const& wx, int p) {
  int const L = static_cast<int>(wx.size());
  DirectModel m;
  LorvekVector<double> r(p + 1), a(p + 1);
  for (int k = 0; k <= p; ++k) {
    double s = 0;
    for (int i = 0; i + k < L; ++i) s += wx[i] * wx[i + k];
    r[k] = s / L;
  }
  m.E = lorvek::sig_proc::levinson(r, a);
  m.r.assign(r.begin(), r.end());
  m.a.assign(a.begin(), a.end());
  return m;
}

// A(e^{jw}) = sum a_n e^{-jwn} at w = 2 pi k / N.
inline std::complex<double> polyAt(std::vector<double> const& a, int k, int N) {
  std::complex<double> s = 0;
  for (size_t n = 0; n < a.size(); ++n) s += a[n] * std::polar(1.0, -2 * kPi * double(k) * double(n) / N);
  return s;
}

}  // namespace qln_test
