// The reference energies measured before transposition: when each is measured, the cut-off's
// bin, and the Bark-band loudness of frames of a vowel from the analysis chain against a
// direct computation.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "../analyse/fft/AnalysisChain.h"
#include "../analyse/fft/fft_test_support.h"
#include "envelope_test_support.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/frames/DataFrameAna.h"

using namespace QLN_NAMESPACE;

namespace {
constexpr double kRate = 44100.0;
float const kUp = static_cast<float>(std::pow(2.0, 500.0 / 1200.0));

// Transposes the frame's header by `factor` over one segment of `span` seconds.
void transpose(DataFrameAna& f, double factor, double span = 0.01) {
  f.fhead.mEnvTransFactor = factor;
  f.fhead.origTimes.resize(2);
  f.fhead.origTimes[0] = 0.0;
  f.fhead.origTimes[1] = span;
  f.fhead.mTransposition.resize(2);
  f.fhead.mTransposition.fill(factor);
}

void clearRefs(DataFrameAna& f) {
  for (float& w : f.mEnvWeights) w = -1.0f;
}

// Reference values in double: the low band up to bin e, and the loudness and weighted energy.
struct Direct {
  double low = 0, loudness = 0, weighted = 0;
};
Direct direct(DataFrameAna const& f, EnvelopeProcessor const& p, int e) {
  Direct d;
  for (int k = 0; k <= e; ++k) d.low += double(f.mAmp[k]) * f.mAmp[k];
  auto const& w = p.mEnvScalingBase->weightsFor(p.mFftSize / 2 + 1)->amp;
  for (auto const& band : p.mBarkBands.bands()) {
    double E = 0;
    for (int k = band.first; k <= band.last; ++k) E += std::pow(double(f.mAmp[k]) * w[k], 2);
    d.loudness += std::pow(E, 0.23);
  }
  for (int k = 0; k < w.size(); ++k) d.weighted += std::pow(double(f.mAmp[k]) * w[k], 2);
  return d;
}
}  // namespace

TEST(prepEnvWeights, LowBandOnlyWhenTransposedAndCutOffClamped) {
  qln_test::useCatalogue();
  Globals g;
  ParametresAnalyseur& pa = g.mAnalyse[0];
  EnvelopeProcessor p(&g, pa, true, 0, 0);  // prewarp on: no glottal analysis
  ASSERT_TRUE(p.mVufPrewarp);
  p.setSize(16, 1600.0);  // 100 Hz a bin
  DataFrameAna f(18, 512);
  f.resize(18, true);
  ASSERT_EQ(f.mAmp.size(), 9);
  for (int k = 0; k < f.mAmp.size(); ++k) f.mAmp[k] = static_cast<float>(k + 1);
  struct Case {
    double factor, vuf;
    float expected;  // -1: not measured
  };
  Case const cases[] = {
      {1.0, 300.0, -1.0f},      // no transposition
      {kUp, 300.0, 55.0f},      // e = rint(3 + 0.5) = 4 (ties to even): 1 + 4 + 9 + 16 + 25
      {kUp, 0.0, 1.0f},         // only the DC bin
      {kUp, 1e6, 285.0f},       // clamped to the last bin: 1 + 4 + ... + 81
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.vuf);
    clearRefs(f);
    transpose(f, c.factor);
    f.fhead.mVUF = c.vuf;
    p.prepEnvWeights(&f);
    EXPECT_EQ(f.mEnvWeights[DataFrameAna::eRefLowBandEner], c.expected);
    EXPECT_EQ(f.mEnvWeights[DataFrameAna::eRefLoudness], -1.0f);  // no Bark bands
  }
}

TEST(prepEnvWeights, LoudnessOfVowelFramesFromTheAnalysisChain) {
  qln_test::loadCatalogue();
  qln_test::AnalysisChain c({"-A", "-D1", "-P0", "-M1024", "-S-", "-R44100", "-Z"});
  int const N = c.fft().mFftSize;
  // A vowel: a 150 Hz pulse train through the formant filter, as the sound.
  double const f0 = 150.0;
  LorvekVectorDC<float> const env = qln_test::vowelEnvelope(N, kRate);
  std::vector<float> x(6000, 0.0f);
  for (int h = 1; h * f0 < 8000.0; ++h) {
    double const a = std::exp(env[static_cast<int>(std::lround(h * f0 * N / kRate))]) * 1e-3;
    for (size_t n = 0; n < x.size(); ++n) x[n] += static_cast<float>(a * std::sin(2 * qln_test::kPi * h * f0 * n / kRate));
  }

  ParametresAnalyseur pa;
  pa.mEnvPl = true;
  EnvelopeProcessor p(&c.g, pa, true, 0, 0);
  p.setSize(N, kRate);
  ASSERT_TRUE(p.mUseBarkBands);
  int measured = 0;
  qln_test::RingFeeder feeder(c.g, [&]() -> bool {
    if (c.in->run(true) == ISEOF) return false;
    c.front->run(true);
    c.shell->run(true);
    if (c.in->mOutput->mIsZero) return true;
    AnaFrame& f = c.out();
    f.fhead.mVUF = 2000.0;
    clearRefs(f);
    transpose(f, 1.0);
    p.prepEnvWeights(&f);
    for (float w : f.mEnvWeights) EXPECT_EQ(w, -1.0f);  // nothing at factor 1

    // 500 cents down: every reference against the direct sums.
    clearRefs(f);
    transpose(f, 1.0 / kUp);
    p.prepEnvWeights(&f);
    int const e = static_cast<int>(std::nearbyint(2000.0 / p.mBinFreq + 0.5));
    Direct const d = direct(f, p, e);
    // Float sums of a few hundred positive terms: relative rounding below 1e-5.
    EXPECT_NEAR(f.mEnvWeights[DataFrameAna::eRefLowBandEner], d.low, 1e-5 * d.low);
    EXPECT_NEAR(f.mEnvWeights[DataFrameAna::eRefLoudness], d.loudness, 1e-5 * d.loudness);
    EXPECT_NEAR(f.mEnvWeights[DataFrameAna::eRefWeightedEner], d.weighted, 1e-5 * d.weighted);
    EXPECT_GT(d.loudness, 0.0);
    ++measured;

    // 500 cents up: the low band only, unless the envelope itself is reshaped (a glottal
    // target or a warp source), which takes the loudness references at any transposition.
    struct Up {
      char const* name;
      bool glottal, warp;
    } const ups[] = {{"plain", false, false}, {"glottal target", true, false}, {"warp source", false, true}};
    for (Up const& u : ups) {
      SCOPED_TRACE(u.name);
      p.mGlottalTransform = u.glottal;
      p.mWarpParams.mRtParamIndex = u.warp ? 0 : -1;
      clearRefs(f);
      transpose(f, kUp);
      p.prepEnvWeights(&f);
      bool const reshaped = u.glottal || u.warp;
      EXPECT_NEAR(f.mEnvWeights[DataFrameAna::eRefLowBandEner], d.low, 1e-5 * d.low);
      EXPECT_EQ(f.mEnvWeights[DataFrameAna::eRefLoudness] == -1.0f, !reshaped);
      EXPECT_EQ(f.mEnvWeights[DataFrameAna::eRefWeightedEner] == -1.0f, !reshaped);
      if (reshaped) {
        EXPECT_NEAR(f.mEnvWeights[DataFrameAna::eRefLoudness], d.loudness, 1e-5 * d.loudness);
      }
    }
    p.mGlottalTransform = false;
    p.mWarpParams.mRtParamIndex = -1;
    return true;
  });
  feeder.process(x.data(), static_cast<int>(x.size()));
  EXPECT_GT(measured, 2);
}

// A frame without a pulse gets the unit source: gain 0 (a fresh frame's is -1), zero log
// amplitudes over the envelope's length, no content, Rd 0; the source phase is zeroed only
// when someone reads it (envelope phases, or peak replacement with the voicing analysis).
TEST(createSourceSpecForZeroFrames, GivesTheNeutralSource) {
  qln_test::useCatalogue();
  struct Case {
    char const* name;
    bool envPhase, peakReplace;
  } const cases[] = {{"plain", false, false}, {"envelope phases", true, false}, {"peak replacement", false, true}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Globals g;
    ParametresAnalyseur pa;
    pa.mEnvP = c.envPhase;
    pa.mVuRep = c.peakReplace;
    pa.mTrueEnv = true;
    EnvelopeProcessor p(&g, pa, true, 0, 0);
    DataFrameAna f(18, 512);
    f.resize(18, true);
    ASSERT_EQ(f.mExSourceFilGain, -1.0f);
    f.mEnv.mData.resize(10);
    f.mEnv.mData.fill(2.0f);
    f.mExSourcePha.mData.resize(3);
    f.mExSourcePha.mData.fill(7.0f);
    f.fhead.mRd = 1.5;
    p.createSourceSpecForZeroFrames(&f);
    EXPECT_EQ(f.mExSourceFilGain, 0.0f);
    EXPECT_EQ(f.fhead.mRd, 0.0);
    ASSERT_EQ(f.mExSourceFilAmp.mData.size(), 10);
    for (float v : f.mExSourceFilAmp.mData) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(f.mExSourceFilAmp.mCont, 0);
    EXPECT_TRUE(f.mExSourceFilAmp.mIsLog);
    bool const phase = c.envPhase || c.peakReplace;
    ASSERT_EQ(f.mExSourcePha.mData.size(), phase ? 10 : 3);
    for (float v : f.mExSourcePha.mData) EXPECT_EQ(v, phase ? 0.0f : 7.0f);
  }
}
