// Test support for the voicing stages: a front module and FFT analysis of channel 0 whose
// settings ask for the sinusoid classification and the cut-off ("-rnd_force" unless a test
// sets others), fed frame by frame from a signal with advancing times.
#pragma once

#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "fft_test_support.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/analyse/fft/Fft_Module.h"
#include "qln/modules/frames/AnaFrame.h"
#include "qln/modules/frames/FftFrame.h"
#include "qln/modules/module/Module_Analyseur.h"
#include "qln/modules/module/RunStatus.h"

namespace qln_test {

struct VoicingChain {
  static constexpr double kRate = 44100.0;

  // `set` adjusts the instance and the analysis parameters before the analysis is made.
  VoicingChain(int N, int L, int hop, std::function<void(QLN_NAMESPACE::Globals&)> const& set = {}) : L(L), hop(hop) {
    using namespace QLN_NAMESPACE;
    loadCatalogue();
    g = std::make_unique<Globals>();
    g->mNumChannels = 1;
    g->mCanal[0].mStepSamples = hop;
    installWindows(*g, 0, {L});
    ParametresAnalyseur& pa = g->mAnalyse[0];
    pa.mFftSize = N;
    pa.mAnaCode = 1024;
    pa.mAnaOn = true;
    g->mParams.mRndForce = true;
    if (set) set(*g);
    front.reset(new_raw_fft(g.get(), 0, 0, pa, false));
    time = std::make_unique<DataFrame>(L, eTimeSignal, true);
    time->fhead.mSampleRate = kRate;
    reservePoints(time->fhead);
    front->connect(time.get());
    shell.reset(new_fft(&pa, g.get(), 0, 0));
    shell->connect(front->mOutput);
    g->mChannelAnalyses[0].assign(1, nullptr);
  }
  QLN_NAMESPACE::Fft& fft() { return *static_cast<QLN_NAMESPACE::Fft*>(shell->mMethod); }
  QLN_NAMESPACE::AnaFrame& out() { return static_cast<QLN_NAMESPACE::AnaFrame&>(*shell->mOutput); }

  // Frame i of x (its input time i hop / rate, the given cut-off state `vuf`, its f0); every
  // frame the step hands out goes to `each`.
  template <class F>
  void step(std::vector<double> const& x, int i, F&& each, double vuf = -4.0, double f0 = -1.0) {
    using namespace QLN_NAMESPACE;
    cutFrame(*time, x, i * hop, L, kRate, hop);
    time->fhead.mInTime = i * hop / kRate;
    time->fhead.mVUF = vuf;
    time->fhead.mF0 = f0;
    front->run(true);
    // ISZERO: a frame handed out; ISSKIP: one handed out and more waiting.
    for (int rc = shell->run(true); rc == ISZERO || rc == ISSKIP; rc = shell->run(false)) {
      each(out());
      if (rc == ISZERO) break;
    }
  }
  // Frames of x while whole windows remain.
  template <class F>
  void run(std::vector<double> const& x, F&& each, double vuf = -4.0) {
    for (int i = 0; (i * hop + L) <= static_cast<int>(x.size()); ++i) step(x, i, each, vuf);
  }

  int L, hop;
  std::unique_ptr<QLN_NAMESPACE::Globals> g;
  std::unique_ptr<QLN_NAMESPACE::Fft_Module> front;
  std::unique_ptr<QLN_NAMESPACE::DataFrame> time;
  std::unique_ptr<QLN_NAMESPACE::Module_Analyseur> shell;
};

inline std::vector<double> whiteNoise(int n, double amp, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-amp, amp);
  std::vector<double> x(n);
  for (double& v : x) v = u(gen);
  return x;
}

}  // namespace qln_test
