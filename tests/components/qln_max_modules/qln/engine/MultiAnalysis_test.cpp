// A multi-analysis handle (spectrum, f0, transients) fed by one call per block: a harmonic
// tone with clicks gives f0 records of the tone's f0, transient records at the clicks (and
// at most at the tone's start besides), and spectrum frames of every step, all read through
// the collector's handle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "../core/interface/InterfaceSupport.h"
#include "qln/core/FrameAccessors.h"
#include "qln/core/Globals.h"
#include "qln/core/HandleInterface.h"
#include "qln/core/MultiAnalysisInterface.h"
#include "qln/core/MultiAnalysisSetup.h"
#include "qln/core/QLNConfigInfo.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/frames/IODataTag.h"

using namespace QLN_NAMESPACE;

namespace {

testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;
constexpr double kF0 = 220.0;
constexpr double kClicks[3] = {1.0, 1.7, 2.4};

// 3 s of a six-harmonic tone faded in over 50 ms, with three clicks (decaying alternations
// of 4.5 ms) well above it.
std::vector<float> toneWithClicks() {
  int const n = static_cast<int>(3.0 * kRate);
  std::vector<float> x(n);
  for (int i = 0; i < n; ++i) {
    double const t = i / kRate;
    double v = 0;
    for (int k = 1; k <= 6; ++k) v += 0.1 / k * std::sin(2 * kPi * kF0 * k * t + k);
    x[i] = static_cast<float>(v * (t < 0.05 ? 0.5 - 0.5 * std::cos(kPi * t / 0.05) : 1.0));
  }
  for (double t : kClicks) {
    int const at = static_cast<int>(t * kRate);
    for (int i = 0; i < 200; ++i) x[at + i] += static_cast<float>(0.8 * std::exp(-i / 30.0) * ((i % 2) ? 1 : -1));
  }
  return x;
}

}  // namespace

TEST(MultiAnalysis, OneCallPerBlockGivesTheToneF0AndTheClicks) {
  AnaSyntCommonParams c;
  c.mWindowSize = 2048;
  c.mSoundRate = static_cast<int>(kRate);
  c.mIcps.mNumChannels = 1;
  SpectrumParams const sp;
  TransDetectParams const td;
  F0Params f0;
  f0.mF0Min = 80;
  f0.mF0Max = 800;
  f0.mUpperFreq = 3000;
  f0.mThreshold = -60;
  f0.mHistogram = 1;
  double const oversamp = 4.0;
  std::unique_ptr<QLNConfigInfo> h(initMultiAnalyses(c, oversamp, &sp, &td, &f0, nullptr, nullptr, 0));
  ASSERT_NE(h, nullptr) << qln_test::errorText();
  ASSERT_EQ(h->mMode, 64);
  ASSERT_EQ(h->mPostProcessors.size(), 3u);

  std::vector<float> const x = toneWithClicks();
  int const n = static_cast<int>(x.size());
  std::map<double, F0Info> best;  // the highest-scoring candidate of each analysed time
  std::vector<TransientInfo> transients;
  std::vector<double> spectrumTimes;
  std::vector<F0Info> f0Buf(256);
  std::vector<TransientInfo> trBuf(16);
  int const N = static_cast<Globals*>(h->mPostProcessors[0].mInstance)->mAnalyse[0].mFftSize;
  DataFrameAna frame(N + 2, 0);
  DataFrame* slot = &frame;
  int const block = 1024;
  for (int i = 0; i < n; i += block) {
    ASSERT_GE(qln_process_f(h.get(), x.data() + i, std::min(block, n - i)), 0) << qln_test::errorText();
    BufferSizes s;
    getOBufSizes(h.get(), s);
    int const f0Count = getOutput(h.get(), f0Buf.data(), static_cast<int>(f0Buf.size()));
    EXPECT_EQ(f0Count, s.mF0);
    for (int k = 0; k < f0Count; ++k) {
      F0Info const& r = f0Buf[k];
      auto it = best.find(r.time);
      if (it == best.end() || r.values[1] > it->second.values[1]) best[r.time] = r;
    }
    int const trCount = getOutput(h.get(), trBuf.data(), static_cast<int>(trBuf.size()));
    EXPECT_EQ(trCount, s.mTransients);
    transients.insert(transients.end(), trBuf.begin(), trBuf.begin() + trCount);
    int steps = 0;
    while (getSpectralOutput(h.get(), &slot, 1) == 1) {
      spectrumTimes.push_back(getInTime(slot));
      ++steps;
    }
    EXPECT_EQ(steps, s.mSpectra);
  }

  double const hop = c.mWindowSize / oversamp / kRate;
  // f0 analysed every step, and the tone's f0 away from the clicks: a semitone is 6 %, the
  // measurement's spread with this window far below 1 %.
  EXPECT_GT(best.size(), static_cast<size_t>(2.5 / hop));
  int checked = 0;
  for (auto const& [t, r] : best) {
    bool const nearClick = std::any_of(std::begin(kClicks), std::end(kClicks),
                                       [&](double tc) { return std::fabs(t - tc) < 0.1; });
    if (t < 0.1 || nearClick) continue;
    EXPECT_NEAR(r.values[0], kF0, 0.01 * kF0) << t;
    ++checked;
  }
  EXPECT_GT(checked, static_cast<int>(2.0 / hop));
  // One transient record per click, within a hop of it; before them only the tone's own
  // start out of silence may count as one.
  std::vector<TransientInfo> later;
  for (TransientInfo const& r : transients)
    if (r.time > 0.1) later.push_back(r);
  EXPECT_LE(transients.size() - later.size(), 1u);
  ASSERT_EQ(later.size(), 3u);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(later[k].time, kClicks[k], hop) << k;
  // A spectrum frame per step, in time order.
  EXPECT_GT(spectrumTimes.size(), static_cast<size_t>(2.5 / hop));
  EXPECT_TRUE(std::is_sorted(spectrumTimes.begin(), spectrumTimes.end()));
}
