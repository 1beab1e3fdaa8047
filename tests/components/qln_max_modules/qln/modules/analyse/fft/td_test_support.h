// Test support of the transient-detection stages: an FFT analysis with transient detection
// connected at 44.1 kHz with a window of 1024, whose band layout a test may set by hand.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fft_test_support.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/frames/FftFrame.h"
#include "qln/modules/module/Module_Analyseur.h"

namespace qln_test {

struct TdAnalysis : ::testing::Test {
  static constexpr double kRate = 44100.0;
  void SetUp() override {
    loadCatalogue();
    g = std::make_unique<QLN_NAMESPACE::Globals>();
    g->mNumChannels = 1;
    g->mAnalyse[0].mFftSize = 2048;
    g->mAnalyse[0].mTransDetForOutput = true;
  }
  QLN_NAMESPACE::ParametresAnalyseur& pa() { return g->mAnalyse[0]; }
  QLN_NAMESPACE::Fft& connect(int window = 1024) {
    installWindows(*g, 0, {window});
    shell.reset(QLN_NAMESPACE::new_fft(&pa(), g.get(), 0, 0));
    QLN_NAMESPACE::Fft& f = *static_cast<QLN_NAMESPACE::Fft*>(shell->mMethod);
    in = std::make_unique<QLN_NAMESPACE::FftFrame>(f.mFftSize + 2);
    in->fhead.mSampleRate = kRate;
    shell->mRate = kRate;
    shell->connect(in.get());
    return f;
  }
  // The layout of the bands of the bins lo .. hi with a main lobe of `lobe` bins.
  static void layout(QLN_NAMESPACE::Fft& f, int lo, int hi, float lobe, float entries = 10.0f, int strength = 1) {
    f.mTdBinRange.low = lo;
    f.mTdBinRange.high = hi;
    f.mtdBWSing = lobe;
    f.mTdBandEnt = entries;
    f.mTdEvalStrength = strength;
    f.getTDBands();
  }
  std::unique_ptr<QLN_NAMESPACE::Globals> g;
  std::unique_ptr<QLN_NAMESPACE::Module_Analyseur> shell;
  std::unique_ptr<QLN_NAMESPACE::FftFrame> in;
};

inline std::vector<std::pair<int, int>> ranges(QLN_NAMESPACE::Fft::BandList const& b) {
  std::vector<std::pair<int, int>> r;
  for (int i = 0; i < b.size(); ++i) r.emplace_back(b[i].first, b[i].last);
  return r;
}

}  // namespace qln_test
