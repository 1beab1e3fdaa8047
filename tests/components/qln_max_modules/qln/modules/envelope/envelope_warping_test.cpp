// Envelope warping: the factor warp with and without a boundary, the breakpoint warp and its
// refusals, the peak refinement, and a vowel envelope whose first formant is moved.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "envelope_test_support.h"
#include "qln/core/Globals.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"

using namespace QLN_NAMESPACE;
using qln_test::errorText;

namespace {
constexpr double kRate = 44100.0;
constexpr int kN = 1024;
constexpr int kBins = kN / 2 + 1;

class Warping : public ::testing::Test {
 protected:
  void SetUp() override { qln_test::useCatalogue(); }
  std::unique_ptr<EnvelopeProcessor> make(char const* warp = "", float envTr = 0.0f, bool inHz = false) {
    ParametresAnalyseur& pa = g.mAnalyse[0];
    pa.mEnvWarp = warp;
    pa.mEnvTrVal = envTr;
    pa.mEnvTr = inHz;
    pa.mEnvP = true;
    auto p = std::make_unique<EnvelopeProcessor>(&g, pa, false, 0, 0);
    p->setSize(kN, kRate);
    return p;
  }
  // A ramp in[k] = k, with its phase -k.
  void ramp() {
    in.mData.resize(kBins);
    inPha.mData.resize(kBins);
    for (int k = 0; k < kBins; ++k) {
      in.mData[k] = static_cast<float>(k);
      inPha.mData[k] = -static_cast<float>(k);
    }
    in.mCont = 15;
    in.mIsLog = true;
    in.mEnerNormFact = 0.5f;
    inPha.mCont = 15;
  }
  void warp(EnvelopeProcessor& p, double factor, float f0 = 100.0f) {
    head.mEnvTransFactor = factor;
    p.warpEnvelope(head, f0, in, inPha, out, outPha);
  }
  Globals g;
  FrameHeader head{true};
  EnvComponent<float, false> in, out;
  EnvComponent<float, true> inPha, outPha;
};
}  // namespace

TEST_F(Warping, FactorWarps) {
  auto p = make();
  ramp();
  warp(*p, 1.00000001);  // counts as 1: copies
  EXPECT_EQ(out.mData.size(), kBins);
  EXPECT_EQ(out.mData[300], 300.0f);
  EXPECT_EQ(outPha.mData[300], -300.0f);
  EXPECT_EQ(out.mEnerNormFact, 0.5f);

  warp(*p, 2.0);  // out[k] = in[2k] up to 256, then the last bin
  EXPECT_EQ(out.mData[100], 200.0f);
  EXPECT_EQ(out.mData[256], 512.0f);
  EXPECT_EQ(out.mData[400], 512.0f);
  EXPECT_EQ(outPha.mData[100], -200.0f);
  EXPECT_EQ(out.mCont, 15);
  EXPECT_TRUE(out.mIsLog);

  warp(*p, 0.5);  // in at k / 2, halfway for odd k
  EXPECT_EQ(out.mData[100], 50.0f);
  EXPECT_EQ(out.mData[101], 50.5f);

  EXPECT_NE(errorText([&] {
              EnvComponent<float, false> empty;
              p->warpEnvelope(head, 100.0f, empty, inPha, out, outPha);
            }).find("envelope transformation requested but no envelope available!!"),
            std::string::npos);
}

TEST_F(Warping, BoundaryKeepsTheBandBelow) {
  auto p = make("", 2.0f);  // twice f0
  ramp();
  warp(*p, 2.0, 100.0f);
  // E = 2 * 100 / 44100 * 1024 = 4.644 bins: bins 0 to 4 stay, then (4.644, 4.644) .. (512, 1024).
  float const E = static_cast<float>(200.0 / kRate * kN);
  for (int k = 0; k <= 4; ++k) EXPECT_EQ(out.mData[k], static_cast<float>(k));
  float const slope = (1024.0f - E) / (512.0f - E);
  EXPECT_NEAR(out.mData[100], E + (100.0f - E) * slope, 1e-3);

  // Without an f0: twice the position of the envelope's first peak (bin 10, refined).
  for (int k = 0; k < kBins; ++k) in.mData[k] = k <= 10 ? static_cast<float>(k) : 9.5f - 0.01f * (k - 11);
  float const w = getMaxLoc(9.0f, 10.0f, 9.5f);
  warp(*p, 2.0, -1.0f);
  float const E2 = 2.0f * (10.0f + w);
  for (int k = 0; k < static_cast<int>(E2); ++k) EXPECT_EQ(out.mData[k], in.mData[k]) << k;

  // A boundary given beyond the Nyquist frequency stays on the axis: no failure, no warp.
  auto hz = make("", 30000.0f, true);
  ramp();
  EXPECT_EQ(errorText([&] { warp(*hz, 2.0, -1.0f); }), "");
  EXPECT_EQ(out.mData[400], 400.0f);
}

TEST_F(Warping, BreakpointWarpAndItsRefusals) {
  g.mRtParams.resize(1, 0.0);
  auto p = make("@0@");
  ramp();
  auto setWarp = [&](std::initializer_list<float> v) { qln_test::setSlots(head, {0.0}, {v}); };
  setWarp({0, 1000, 22050, 0, 2000, 22050});
  warp(*p, 1.0);
  // T = [0, 46.44, 512], O = [0, 23.22, 512]: out[k] = in at k / 2 below 46.
  EXPECT_NEAR(out.mData[40], 20.0f, 1e-4);
  EXPECT_NEAR(out.mData[46], 23.0f, 1e-4);
  EXPECT_EQ(out.mData[512], 512.0f);
  float const t1 = static_cast<float>(2000.0 * kN / kRate), o1 = static_cast<float>(1000.0 * kN / kRate);
  EXPECT_NEAR(out.mData[300], o1 + (300.0f - t1) * (512.0f - o1) / (512.0f - t1), 1e-3);

  setWarp({0, 1000, 1500, 22050, 0, 2000, 1500, 22050});
  EXPECT_NE(errorText([&] { warp(*p, 1.0); }).find(LookupMessage("envelope-warp:targfreq_decreasing")), std::string::npos);
  setWarp({0, 22050, 0, 20000});
  EXPECT_NE(errorText([&] { warp(*p, 1.0); }).find("has to cover the complete frequency axis"), std::string::npos);
  setWarp({100, 22050, 100, 22050});
  EXPECT_NE(errorText([&] { warp(*p, 1.0); }).find("has to cover the complete frequency axis"), std::string::npos);
  setWarp({0, 1000, 1000, 22050, 0, 1000, 1000, 22050});  // equal consecutive targets: skipped
  EXPECT_EQ(errorText([&] { warp(*p, 1.0); }), "");
  EXPECT_EQ(out.mData[200], 200.0f);

  // An empty vector: a copy at factor 1, the plain factor warp otherwise.
  setWarp({});
  warp(*p, 1.0);
  EXPECT_EQ(out.mData[300], 300.0f);
  EXPECT_EQ(outPha.mData[300], -300.0f);
  warp(*p, 2.0);
  EXPECT_EQ(out.mData[100], 200.0f);
}

TEST(getMaxLoc, ParabolaVertex) {
  EXPECT_NEAR(getMaxLoc(1, 2, 1.5), 0.2066950f, 1e-6);
  EXPECT_NEAR(getMaxLoc(1, 4, 2), 0.1666667f, 1e-6);
  EXPECT_NEAR(getMaxLoc(-2, 0, -1), 0.1666667f, 1e-6);  // no logarithm of negative samples
  EXPECT_EQ(getMaxLoc(3, 3, 3), 0.0f);
  EXPECT_EQ(getMaxLoc(1, 2, 1), 0.0f);
}

TEST_F(Warping, FirstFormantOfAVowelMoves) {
  g.mRtParams.resize(1, 0.0);
  auto p = make("@0@");
  in.mData = qln_test::vowelEnvelope(kN, kRate);
  in.mCont = 15;
  in.mIsLog = true;
  inPha.mData.resize(kBins, 0.0f);
  qln_test::setSlots(head, {0.0}, {{0, 700, 3000, 22050, 0, 1050, 3000, 22050}});
  warp(*p, 1.0);
  double const binHz = kRate / kN;
  auto peakBelow = [&](LorvekVectorDC<float> const& v, double hz) {
    int best = 1;
    for (int k = 1; k * binHz < hz; ++k)
      if (v[k] > v[best]) best = k;
    return best;
  };
  EXPECT_NEAR(peakBelow(in.mData, 1000) * binHz, 700.0, binHz);
  EXPECT_NEAR(peakBelow(out.mData, 1150) * binHz, 1050.0, binHz);  // within one bin
  for (int k = static_cast<int>(std::ceil(3000.0 / binHz)); k < kBins; ++k) ASSERT_EQ(out.mData[k], in.mData[k]) << k;
}
