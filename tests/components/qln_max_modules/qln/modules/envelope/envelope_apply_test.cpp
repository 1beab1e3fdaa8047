// The envelope application on small frames (16-point FFT, 100 Hz a bin): the low cut, the
// amplitude ratio and its saturation, the phase correction with its wrap, the slew limit of
// frames with frequencies and its reset, and the restored low-band energy and loudness.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>

#include "envelope_test_support.h"
#include "qln/core/Globals.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/frames/DataFrameAna.h"

using namespace QLN_NAMESPACE;

namespace {
constexpr int kN = 16;
constexpr double kRate = 1600.0;
constexpr int kBins = kN / 2 + 1;
constexpr float kPi = 3.14159265f;

class Apply : public ::testing::Test {
 protected:
  void SetUp() override { qln_test::useCatalogue(); }
  EnvelopeProcessor& make(float lowCut = 0.0f, bool bark = false) {
    ParametresAnalyseur& pa = g.mAnalyse[0];
    pa.mTrFilt = lowCut;
    pa.mEnvPl = bark;
    p = std::make_unique<EnvelopeProcessor>(&g, pa, false, 0, 0);
    p->setSize(kN, kRate);
    return *p;
  }
  // Amplitudes k + 1, phases 0, a zero log ratio, one segment transposed by `factor`.
  static void prepare(DataFrameAna& f, double factor = 1.0) {
    f.resize(kN + 2, true);
    for (int k = 0; k < kBins; ++k) {
      f.mAmp[k] = static_cast<float>(k + 1);
      f.mPha[k] = 0.0f;
    }
    f.mEnv.assignComponent(LorvekVectorDC<float>(kBins, 0.0f), 10, true, 0.25f);
    f.fhead.origTimes.resize(2);
    f.fhead.origTimes[0] = 0.0;
    f.fhead.origTimes[1] = 0.01;
    f.fhead.mTransposition.resize(2);
    f.fhead.mTransposition.fill(factor);
    f.fhead.mEnvTransFactor = factor;
    f.fhead.mWindowSize = kN;
    for (float& w : f.mEnvWeights) w = -1.0f;
  }
  Globals g;
  std::unique_ptr<EnvelopeProcessor> p;
};
}  // namespace

TEST_F(Apply, LowCutOfUpwardTranspositions) {
  struct Case {
    float cut;
    double factor, f0;
    int cleared;  // bins 0 .. cleared - 1 become 0
  } const cases[] = {
      {-2.0f, 1.5, 100.0, 3},   // 200 Hz: bins 0 .. rintf(2)
      {-2.0f, 1.5, -1.0, 1},    // no f0: bin 0 only
      {250.0f, 1.5, 100.0, 3},  // rintf(2.5) = 2, ties to even
      {-2.0f, 1.0, 100.0, 0},   // not upward
      {1e6f, 2.0, 100.0, kBins},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.cut);
    EnvelopeProcessor& ep = make(c.cut);
    DataFrameAna f(kN + 2, 512);
    prepare(f, c.factor);
    f.mEnv.mData.clear();  // the cut applies without an envelope too
    f.fhead.mF0 = c.f0;
    ep.applyEnv(&f, nullptr, 1.0f, 1.0f);
    for (int k = 0; k < kBins; ++k) EXPECT_EQ(f.mAmp[k], k < c.cleared ? 0.0f : k + 1.0f) << k;
  }
}

TEST_F(Apply, AmplitudeRatioAndWrappedPhase) {
  EnvelopeProcessor& ep = make();
  DataFrameAna f(kN + 2, 512);
  prepare(f);
  f.mEnv.mData[1] = std::log(2.0f);
  f.mEnv.mData[2] = 100.0f;  // saturates
  LorvekVectorDC<float> pha(kBins, 0.0f);
  pha[3] = kPi;
  pha[4] = -kPi;
  pha[5] = 1.0f;
  f.mEnvPha.assignComponent(pha, 10);
  ep.applyEnv(&f, nullptr, 1.0f, 1.0f);
  EXPECT_FLOAT_EQ(f.mAmp[1], 4.0f);
  EXPECT_EQ(f.mAmp[2], 3.0f * FLT_MAX);  // inf: the amplitude times FLT_MAX
  EXPECT_FLOAT_EQ(f.mPha[3], -kPi);
  EXPECT_FLOAT_EQ(f.mPha[4], kPi);
  EXPECT_FLOAT_EQ(f.mPha[5], 1.0f);

  DataFrameAna linear(kN + 2, 512);
  prepare(linear);
  linear.mEnv.mIsLog = false;
  EXPECT_EQ(qln_test::errorText([&] { ep.applyEnv(&linear, nullptr, 1.0f, 1.0f); }),
            "Quillon::InternalError::applyEnv:: this is a bug, the envelope should be in log at this point\n");
}

TEST_F(Apply, SlewLimitedPhaseOfFramesWithFrequencies) {
  EnvelopeProcessor& ep = make();
  double const step = 4.0, W = kN;
  double const b = kRate / (2 * M_PI * step);
  float const limit = static_cast<float>(2 * M_PI * step / W);  // factor 1
  auto frame = [&](DataFrameAna& f, float correction, double time, double s) {
    prepare(f);
    ASSERT_TRUE(f.mFreAllocated);
    for (int k = 0; k < kBins; ++k) f.mFre[k] = 100.0f * k;
    f.mEnvPha.assignComponent(LorvekVectorDC<float>(kBins, correction), 10);
    f.fhead.mInTime = time;
    f.fhead.mInFrameStep = s;
  };
  DataFrameAna a(kN + 2, 1024), c(kN + 2, 1024), d(kN + 2, 1024);
  frame(a, 0.5f, 0.0, step);
  ep.applyEnv(&a, nullptr, 1.0f, 1.0f);  // the first frame passes its whole correction
  EXPECT_FLOAT_EQ(a.mFre[2], static_cast<float>(200.0 + 0.5 * b));
  EXPECT_FLOAT_EQ(a.mPha[2], 0.5f);
  frame(c, 3.0f, 0.01, step);
  ep.applyEnv(&c, &a, 1.0f, 1.0f);  // 2.5 rad asked, the limit moves it by pi/2
  EXPECT_NEAR(c.mFre[2], 200.0 + limit * b, 1e-3);
  EXPECT_NEAR(limit * b, kRate / W, 1e-4);  // sr / W Hz (the limit is a float)
  EXPECT_FLOAT_EQ(c.mPha[2], 0.5f + limit);
  frame(d, 3.0f, 0.01, step);
  ep.applyEnv(&d, &c, 1.0f, 1.0f);  // the same time: the frequencies of the frame before
  EXPECT_EQ(d.mFre[2], c.mFre[2]);
  EXPECT_FLOAT_EQ(d.mPha[2], 0.5f + limit);

  for (double s : {0.5, 0.8 * W}) {  // steps below one sample or at 0.8 W: no frequency change
    SCOPED_TRACE(s);
    DataFrameAna e(kN + 2, 1024);
    frame(e, 3.0f, 0.02, s);
    ep.applyEnv(&e, &d, 1.0f, 1.0f);
    EXPECT_EQ(e.mFre[2], 200.0f);
  }

  // A new stream starts without the old state: its first frame passes its correction whole.
  ep.resetStream();
  DataFrameAna r(kN + 2, 1024);
  frame(r, 3.0f, 0.0, step);
  ep.applyEnv(&r, nullptr, 1.0f, 1.0f);
  EXPECT_FLOAT_EQ(r.mFre[2], static_cast<float>(200.0 + 3.0 * b));
}

TEST_F(Apply, LowBandEnergyRestored) {
  EnvelopeProcessor& ep = make();
  // Transposed by 1.2 the cut-off pre-warps to 350 / 1.2 = 291.7 Hz: e = rint(2.92 + 0.5) = 3,
  // the band holds amplitudes 1 .. 4 (E = 30) and the reference 120 asks for a gain of 2.
  struct Case {
    float sin, noise, vuf;
    double gain;
  } const cases[] = {
      {1.0f, 1.0f, 350.0f, 2.0},           // equal levels: the energy exactly
      {2.0f, 1.0f, 350.0f, std::sqrt(2.0)},  // levels 2 and 1: exponent 0.5
      {0.0f, 1.0f, 350.0f, 1.0},           // a level of 0 disables it
      {1.0f, 1.0f, 0.0f, 1.0},             // the cut-off in bin 0 too
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sin << " " << c.noise << " " << c.vuf);
    DataFrameAna f(kN + 2, 512);
    prepare(f, 1.2);
    f.fhead.mVUF = c.vuf;
    f.fhead.mSinFreqLimit = 0.0;
    f.mEnvWeights[DataFrameAna::eRefLowBandEner] = 120.0f;
    ep.applyEnv(&f, nullptr, c.sin, c.noise);
    for (int k = 0; k < kBins; ++k) EXPECT_NEAR(f.mAmp[k], (k + 1) * (k <= 3 ? c.gain : 1.0), 2e-6 * (k + 1)) << k;
  }
}

TEST_F(Apply, LoudnessWithoutSegmentTimesUsesTheWeightsUnstretched) {
  EnvelopeProcessor& ep = make(0.0f, true);
  DataFrameAna timed(kN + 2, 512), untimed(kN + 2, 512);
  prepare(timed);
  prepare(untimed);
  untimed.fhead.origTimes.clear();
  untimed.fhead.mTransposition.clear();
  for (DataFrameAna* f : {&timed, &untimed}) {
    f->mEnvWeights[DataFrameAna::eRefLoudness] = 3.0f;
    ep.applyEnv(f, nullptr, 1.0f, 1.0f);
  }
  for (int k = 0; k < kBins; ++k) {
    ASSERT_TRUE(std::isfinite(untimed.mAmp[k])) << k;
    EXPECT_EQ(untimed.mAmp[k], timed.mAmp[k]) << k;
  }
}
