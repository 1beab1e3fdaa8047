// The envelope transformation: frames without envelope (what may and may not be asked of
// them), zero frames, the mask bookkeeping of source removal and re-addition in both output
// modes, the log ratio of a transposed vowel envelope against its shifted original, and the
// glottal-source steps on prepared frames.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "envelope_test_support.h"
#include "qln/core/Globals.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/peaks/PeakProcessor.h"

using namespace QLN_NAMESPACE;
using qln_test::errorText;

namespace {
constexpr int kN = 1024;
constexpr double kRate = 44100.0;
constexpr int kBins = kN / 2 + 1;

class Transform : public ::testing::Test {
 protected:
  void SetUp() override { qln_test::useCatalogue(); }
  EnvelopeProcessor& make(std::function<void(ParametresAnalyseur&)> const& set = {}) {
    ParametresAnalyseur& pa = g.mAnalyse[0];
    if (set) set(pa);
    p = std::make_unique<EnvelopeProcessor>(&g, pa, false, 0, 0);
    p->setSize(kN, kRate);
    return *p;
  }
  // A frame with an amplitude spectrum, the vowel envelope (mask 15, log) and a valid
  // energy factor.
  void prepare(DataFrameAna& f, bool withPhase = false) {
    f.resize(kN + 2, true);
    f.mWinEnergyNorm = 0.25f;
    for (int k = 0; k < kBins; ++k) f.mAmp[k] = 1.0f;
    f.mEnv.assignComponent(qln_test::vowelEnvelope(kN, kRate), 15, true, 0.25f);
    if (withPhase) {
      LorvekVectorDC<float> pha(kBins);
      for (int k = 0; k < kBins; ++k) pha[k] = 0.001f * k;
      f.mEnvPha.assignComponent(pha, 15);
    }
  }
  Globals g;
  std::unique_ptr<EnvelopeProcessor> p;
  PeakProcessor peaks{&g, g.mAnalyse[0], 0, 0};
};

}  // namespace

TEST_F(Transform, FramesWithoutEnvelope) {
  struct Case {
    char const* scaling;  // "-envscal" value, "" for none
    double factor;
    char const* error;
  } const cases[] = {
      {"", 1.0, ""},
      {"1.0", 1.0, ""},
      {"1.5", 1.0, " Fft::transformEnvelope:: envelope scaling requested but no envelope available!!"},
      {"", 1.0000001, ""},  // within 2^-23 of 1
      {"", 1.01, " Fft::transformEnvelope:: envelope transposition requested but no envelope available!!"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.scaling);
    EnvelopeProcessor& ep = make([&](ParametresAnalyseur& a) { a.mEnvScalPar = c.scaling; });
    DataFrameAna f(kN + 2, 512);
    f.resize(kN + 2, true);
    f.fhead.mEnvTransFactor = c.factor;
    f.mAmp[3] = 2.0f;
    EXPECT_EQ(errorText([&] { ep.transformEnvelope(&f, peaks, false, false); }), c.error);
    EXPECT_EQ(f.mAmp[3], 2.0f);
    EXPECT_EQ(f.mEnv.mData.size(), 0);
  }
}

TEST_F(Transform, ZeroFrameInRatioModeIsZeroEverywhere) {
  EnvelopeProcessor& ep = make([](ParametresAnalyseur& a) { a.mEnvP = true; });
  DataFrameAna f(kN + 2, 512);
  prepare(f, true);
  f.mIsZero = true;
  f.mEnv.mData[0] = -std::numeric_limits<float>::infinity();
  f.mEnv.mData[5] = -std::numeric_limits<float>::infinity();
  f.fhead.mEnvTransFactor = 2.0;  // a zero frame is not transposed
  ep.transformEnvelope(&f, peaks, false, false);
  for (int k = 0; k < kBins; ++k) {
    ASSERT_EQ(f.mEnv.mData[k], 0.0f) << k;
    ASSERT_EQ(f.mEnvPha.mData[k], 0.0f) << k;
  }
  EXPECT_EQ(f.mEnv.mCont, 15);

  // Phase preservation without a phase component is refused.
  DataFrameAna q(kN + 2, 512);
  prepare(q, false);
  EXPECT_EQ(errorText([&] { ep.transformEnvelope(&q, peaks, false, false); }),
            "Quillon::InternalError::error::transformEnvelope::No phase component present in signal envelope.");
}

TEST_F(Transform, SourceMasksInBothModes) {
  // A source model of mask 5 leaves the filter (10) to transform: the ratio is filter-only
  // with mask 10; in output mode the source comes back (Rd > 0) and the result is complete.
  EnvelopeProcessor& ep = make();
  for (bool output : {false, true}) {
    SCOPED_TRACE(output);
    DataFrameAna f(kN + 2, 512);
    prepare(f);
    LorvekVectorDC<float> src(kBins, 1.0f);
    f.mExSourceFilAmp.assignComponent(src, 5, false, 0.25f);
    f.fhead.mRd = 1.0;
    ep.transformEnvelope(&f, peaks, output, false);
    if (output) {
      EXPECT_EQ(ep.mvEnvAmpTransformed.mCont, 15);
      LorvekVectorDC<float> const v = qln_test::vowelEnvelope(kN, kRate);
      for (int k = 0; k < kBins; k += 37) EXPECT_NEAR(f.mAmp[k], v[k], 1e-5f) << k;  // log(1) source
    } else {
      EXPECT_EQ(f.mEnv.mCont, 10);
      for (int k = 0; k < kBins; ++k) ASSERT_EQ(f.mEnv.mData[k], 0.0f) << k;  // nothing changed
    }
  }

  // An unset energy factor fails after the content test, when the ratio is assigned.
  DataFrameAna f(kN + 2, 512);
  prepare(f);
  f.mWinEnergyNorm = -1.0f;
  EXPECT_EQ(errorText([&] { ep.transformEnvelope(&f, peaks, false, false); }),
            "EnvComponent<IS_PHASE==false>::assignComponent::enerNormFact not initialized");
}

TEST_F(Transform, RatioOfATransposedVowelIsTheShiftedEnvelopeLessTheOriginal) {
  EnvelopeProcessor& ep = make();
  DataFrameAna f(kN + 2, 512);
  prepare(f);
  f.mWinEnergyNorm = 0.25f;
  double const K = std::pow(2.0, 300.0 / 1200.0);
  f.fhead.mEnvTransFactor = K;
  ep.transformEnvelope(&f, peaks, false, false);
  LorvekVectorDC<float> const v = qln_test::vowelEnvelope(kN, kRate);
  // The factor corrects the pitch change that follows: bin k takes the envelope at k K, so
  // that transposing the frame by K puts the formants back. Linear interpolation between
  // bins: the vowel envelope bends by far less than 0.02 nat within a bin.
  double worst = 0;
  for (int k = 1; k * K < kBins - 1; ++k) {
    double const x = k * K;
    int const i = static_cast<int>(x);
    double const shifted = v[i] + (x - i) * (v[i + 1] - v[i]);
    worst = std::max(worst, std::fabs(f.mEnv.mData[k] - (shifted - v[k])));
  }
  EXPECT_LT(worst, 0.02) << "nat";
}
