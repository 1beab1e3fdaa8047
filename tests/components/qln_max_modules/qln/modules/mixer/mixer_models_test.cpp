// The addition, multiplication and cross-synthesis models on spectra, against the sums,
// products and codings computed here directly.
#include <cmath>
#include <string>
#include <vector>

#include "mixer_rig.h"
#include "qln/foundations/ParameterHandler.h"
#include "qln/modules/mixer/SPCross.h"

using namespace qln_test;

namespace {

TEST(SPAdd, WeightedSumOfTwoComplexSpectra) {
  MixerRig rig(eAdd, new_spadd);
  rig.mixer->mAmpConst1 = 0.3f;
  rig.mixer->mAmpConst2 = -1.5f;
  MixerRig::fill(*rig.in1, 1.f, 0.5f);
  MixerRig::fill(*rig.in2, -2.f, 4.f);
  ASSERT_EQ(rig.step(), ISZERO);
  for (int i = 0; i < kN + 2; ++i)
    EXPECT_EQ(rig.out().mBD[i], 0.3f * rig.in1->mBD[i] + -1.5f * rig.in2->mBD[i]) << i;
}

// 0 1 0 / 2 0 1: input 1 alone at 0, half and half at 1, and after the end the weights of
// the last interpolation stay.
TEST(SPAdd, CoefficientFileInterpolatesAndKeepsItsLastWeights) {
  std::string const path = tempFile("add2.txt", "0 1 0\n2 0 1\n");
  MixerRig rig(eAdd, new_spadd, path.c_str());
  struct {
    double t;
    float w1, w2;
  } const steps[] = {{0.0, 1.f, 0.f}, {1.0, 0.5f, 0.5f}, {1.5, 0.25f, 0.75f}, {2.0, 0.25f, 0.75f}, {5.0, 0.25f, 0.75f}};
  for (auto const& s : steps) {
    rig.step(s.t);
    EXPECT_FLOAT_EQ(rig.mixer->mAmpConst1, s.w1) << s.t;
    EXPECT_FLOAT_EQ(rig.mixer->mAmpConst2, s.w2) << s.t;
  }
  EXPECT_TRUE(rig.mixer->mModel->mEndOfFile);
  // Time going back keeps the weight between the breakpoints' values: the previous
  // breakpoint moves to a second before the time, so at -3 the weight is (-3 + 4) / (2 + 4).
  MixerRig back(eAdd, new_spadd, path.c_str());
  back.step(1.0);
  back.step(-3.0);
  EXPECT_FLOAT_EQ(back.mixer->mAmpConst1, 5.f / 6.f);
  EXPECT_FLOAT_EQ(back.mixer->mAmpConst2, 1.f / 6.f);
}

TEST(SPAdd, FileErrors) {
  std::string const decreasing = tempFile("adddec.txt", "0 1 0\n2 0 1\n1 1 1\n");
  MixerRig rig(eAdd, new_spadd, decreasing.c_str());
  std::string const text = stopText([&] { rig.step(3.0); });
  EXPECT_NE(text.find("times go backwards"), std::string::npos) << text;
  std::string const empty = tempFile("addempty.txt", "");
  std::string const none = stopText([&] { MixerRig r(eAdd, new_spadd, empty.c_str()); });
  EXPECT_NE(none.find(LookupMessage("mixer:fileempty")), std::string::npos) << none;
  // A first line beginning with "#" is data that matches nothing: time 0, weights 0.
  std::string const hash = tempFile("addhash.txt", "# x\n");
  MixerRig h(eAdd, new_spadd, hash.c_str());
  EXPECT_EQ(h.mixer->mAmpConst1, 0.f);
  EXPECT_EQ(h.mixer->mAmpConst2, 0.f);
}

// "mul" multiplies amplitudes and averages the phases of a second FFT input; "pmul" keeps
// input 1's amplitudes and sums the phases of an envelope; "amul" keeps input 1's phases and
// frequencies.
TEST(SPMul, ModesOnAmplitudesAndPhases) {
  struct {
    int type;
    int writer2;
    int code;
  } const cases[] = {{eMul, eFft, eLinAmpPhase}, {ePMul, 0x10B, eLinAmpPhase}, {eMul, 0x10B, eLinAmpPhase},
                     {ePMul, eFft, eLinAmpPhase}, {eAMul, eFft, eLinAmpFreqPS}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.type);
    SCOPED_TRACE(c.writer2);
    MixerRig rig(c.type, new_spmul, nullptr, c.code, c.code);
    MixerRig::fill(*rig.in1, 1.f, 0.5f);
    MixerRig::fill(*rig.in2, 3.f, -0.2f);
    rig.in2->mModuleType = c.writer2;
    if (c.code == eLinAmpFreqPS)
      for (int k = 0; k < kBins; ++k) rig.in1->mFre[k] = 100.f * k;
    ASSERT_EQ(rig.step(), ISZERO);
    bool const fftPhase = c.writer2 == eFft;
    for (int k = 0; k < kBins; ++k) {
      float const a1 = 1.f + k, a2 = 3.f + k, p1 = 0.5f + 0.1f * k, p2 = -0.2f + 0.1f * k;
      EXPECT_EQ(rig.out().mAmp[k], c.type == ePMul ? a1 : a1 * a2) << k;
      float const pha = c.type == eAMul ? p1 : fftPhase ? (p1 + p2) * 0.5f : p1 + p2;
      EXPECT_EQ(rig.out().mPha[k], pha) << k;
      if (c.code == eLinAmpFreqPS) {
        EXPECT_EQ(rig.out().mFre[k], 100.f * k);
      }
    }
  }
}

// Two analysed frames of kBins bins with phase codings; frame kind 0 (no peak list).
struct CrossFrames {
  CrossFrames() : in1(new_connexion(kN + 2, eLinAmpFreqPS, true)), in2(new_connexion(kN + 2, eLinAmpFreqPS, true)),
                  out(new_connexion(kN + 2, eLinAmpFreqPS, true)) {
    for (int k = 0; k < kBins; ++k) {
      in1->mAmp[k] = 0.5f + k;
      in2->mAmp[k] = 2.f + 0.25f * k;
      in1->mPha[k] = 0.1f * k;
      in2->mPha[k] = -0.3f * k;
      in1->mFre[k] = 100.f * k;
      in2->mFre[k] = 50.f + 10.f * k;
    }
    // Regions of 9 bins: 4 left, centre, 4 right (distance codes).
    signed char const codes[kBins] = {4, 3, 2, 1, 0, -1, -2, -3, -4};
    for (auto* f : {in1.get(), in2.get()}) {
      for (int k = 0; k < kBins; ++k) f->mPhaseSyncMarks[k] = codes[k];
      f->mTransientBins.resize(kBins, false);
      f->mTransientBins[1] = f->mTransientBins[4] = f->mTransientBins[7] = true;
      f->mInterChannelMarks.resize(kBins, 1);
    }
    for (int k = 0; k < kBins; ++k) out->mPhaseSyncMarks[k] = 99;  // stale codes of an earlier frame
  }
  void mix(float c3, float c4, float sps, float e = 1.f, float c1 = 1.f, float c2 = 1.f, float c5 = 1.f) {
    crossMix(in1.get(), in2.get(), out.get(), c1, c2, c3, c4, c5, e, sps);
  }
  std::unique_ptr<DataFrame> in1, in2, out;
};

TEST(SPCross, AmplitudesWithTheProductsExponent) {
  // e = 1 is the plain product, 0.5 the geometric mean; at or below 0 the model uses 2^-23.
  for (float e : {1.f, 0.5f, 0.f, -2.f}) {
    SCOPED_TRACE(e);
    CrossFrames f;
    float const used = std::max(e, 1.1920929e-7f);
    f.mix(1.f, 0.f, 0.25f, used, 0.5f, 0.25f, 2.f);
    for (int k = 0; k < kBins; ++k) {
      double const a1 = f.in1->mAmp[k], a2 = f.in2->mAmp[k];
      double const product = e == 1.f ? a1 * a2 : std::pow(a1 * a2, used);
      // Single precision throughout: a few ulps of values up to ~60.
      EXPECT_NEAR(f.out->mAmp[k], 0.5 * a1 + 0.25 * a2 + 2.0 * product, 1e-5 * (1 + product)) << k;
      EXPECT_FLOAT_EQ(f.out->mFre[k], 100.f * k);
    }
  }
}

TEST(SPCross, EqualFrequencyWeightsClearThePhases) {
  CrossFrames f;
  f.mix(0.5f, 0.5f, 0.5f);
  for (int k = 0; k < kBins; ++k) {
    EXPECT_EQ(f.out->mPhaseSyncMarks[k], 0) << k;
    if (k > 0) {
      EXPECT_EQ(f.out->mPha[k], 0.f) << k;
    }
    EXPECT_FLOAT_EQ(f.out->mFre[k], 0.5f * (100.f * k) + 0.5f * (50.f + 10.f * k));
  }
  EXPECT_EQ(f.out->mTransientBins.size(), 0);
  EXPECT_EQ(f.out->mInterChannelMarks.size(), 0);
  EXPECT_FLOAT_EQ(f.out->mPha[0], 0.5f * f.in1->mPha[0] + 0.5f * f.in2->mPha[0]);
}

TEST(SPCross, FullDominationPassesInputOneAndRemovesTheWeakestPeaks) {
  CrossFrames f;
  f.mix(1.f, 0.f, 0.25f);
  for (int k = 0; k < kBins; ++k) {
    EXPECT_EQ(f.out->mPhaseSyncMarks[k], f.in1->mPhaseSyncMarks[k]) << k;
    if (k > 0) {
      EXPECT_EQ(f.out->mPha[k], f.in1->mPha[k]) << k;
    }
  }
  // Flagged amplitudes 1.5, 4.5, 7.5: only the weakest (bin 1) loses its flag.
  EXPECT_FALSE(f.out->mTransientBins[1]);
  EXPECT_TRUE(f.out->mTransientBins[4]);
  EXPECT_TRUE(f.out->mTransientBins[7]);
  EXPECT_EQ(f.out->mInterChannelMarks.size(), kBins);
}

// c3 = 0.1, c4 = 0.9, sps = 0.25: input 2 dominates with L = 0.6; each side of 4 keeps the
// codes within 0.6 * 4 rounded (2): ties go to even.
TEST(SPCross, PartialDominationThinsTheRegions) {
  CrossFrames f;
  f.mix(0.1f, 0.9f, 0.25f);
  signed char const expected[kBins] = {0, 0, 2, 1, 0, -1, -2, 0, 0};
  for (int k = 0; k < kBins; ++k) EXPECT_EQ(f.out->mPhaseSyncMarks[k], expected[k]) << k;
  for (int k = 1; k < kBins; ++k) EXPECT_EQ(f.out->mPha[k], f.in2->mPha[k]) << k;
}

// Every bin is written every frame, also under a run left open at the end of the coding.
TEST(SPCross, OpenRunsAtTheEndAreWritten) {
  struct {
    signed char codes[kBins];
    signed char expected[kBins];
  } const cases[] = {
      {{1, 0, -1, -2, -3, -4, -5, -6, -7}, {1, 0, -1, -2, -3, -4, 0, 0, 0}},
      {{0, -1, 0, 5, 4, 3, 2, 1, 1}, {0, -1, 0, 0, 0, 3, 2, 1, 1}},
  };
  for (auto const& c : cases) {
    CrossFrames f;
    for (int k = 0; k < kBins; ++k) f.in2->mPhaseSyncMarks[k] = c.codes[k];
    f.mix(0.1f, 0.9f, 0.25f);
    for (int k = 0; k < kBins; ++k) EXPECT_EQ(f.out->mPhaseSyncMarks[k], c.expected[k]) << k;
  }
}

TEST(SPCross, RightSideWithoutCentreStops) {
  loadShippedCatalogue();
  CrossFrames f;
  f.in1->mPhaseSyncMarks[0] = -1;
  std::string const text = stopText([&] { f.mix(1.f, 0.f, 0.25f); });
  EXPECT_NE(text.find(LookupMessage("mixercross2")), std::string::npos) << text;
}

TEST(SPCross, SelectorNamesFiveSlotsWithTheDefaults) {
  MixerRig rig(eCross, new_cross, "@0,1,2,3,4@", eLinAmpFreq, eLinAmpFreq);
  auto const& rt = rig.g.mRtParams;
  ASSERT_GE(rt.size(), 5);
  Parametres const& p = rig.g.mParams;
  float const defaults[5] = {p.mMixCoefX1, p.mMixCoefX2, p.mMixCoefY1, p.mMixCoefY2, p.mMixCoefQ};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(rig.mixer->mRtIndex[k], k);
    EXPECT_EQ(rt[k], defaults[k]);
  }
  // Fewer than five: the file-empty stop; an index beyond the slot limit: a parameter error.
  std::string const four = stopText([] { MixerRig r(eCross, new_cross, "@0,1,2,3@"); });
  EXPECT_NE(four.find(LookupMessage("mixer:fileempty")), std::string::npos) << four;
  EXPECT_THROW(MixerRig(eCross, new_cross, "@0,1,2,3,99999999999999999999@"), ParameterError);
}

// A second input analysed as "lpc": lines after the first get c2 = c4 = 0.
TEST(SPCross, LpcSecondInputDropsItsAmplitudeAndFrequencyWeights) {
  std::string const path = tempFile("cross.txt", "0 1 2 3 4 5\n10 1 2 3 4 5\n20 1 2 3 4 5\n");
  struct Lpc : MixerRig {
    explicit Lpc(char const* p) : MixerRig(eCross, nop, nullptr, eLinAmpFreq, eLinAmpFreq) {
      g.mAnalyse[1].mAnaType = "lpc";
      mixer.reset(static_cast<Module_Mixer*>(new_cross(&g, p, &g.mParams, 0)));
      mixer->mInput = in1.get();
      mixer->mIn2 = in2.get();
      mixer->mOutput = new_connexion(kN + 2, 0, true);
    }
    static Module* nop(Globals* g, char const*, Parametres* p, int c) { return new_cross(g, nullptr, p, c); }
  } rig(path.c_str());
  EXPECT_EQ(rig.mixer->mAmpConst2, 2.f);  // the first line as written
  rig.step(10.0);
  EXPECT_EQ(rig.mixer->mAmpConst2, 0.f);
  EXPECT_EQ(rig.mixer->mPhaseConst2, 0.f);
  EXPECT_EQ(rig.mixer->mAmpConst1, 1.f);
  EXPECT_EQ(rig.mixer->mCoFactor, 5.f);
}

}  // namespace
