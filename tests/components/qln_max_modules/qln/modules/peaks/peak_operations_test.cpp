// Cases of the peak operations on small crafted frames: the reach of the phase-sync codes
// after shifting, the bin offsets of a frame without peaks, the relaxation gains' floor, the
// frames that start a relaxation, the restart factor's compensation table, the pulse time of
// agreeing partials, a replacement frame without master bins, an uninitialised phase
// reference, and the frequencies rebuilt after a shift.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "qln/core/Globals.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/frames/FrameCodes.h"
#include "qln/modules/frames/piecewise_mean.h"
#include "qln/modules/peaks/PeakProcessor.h"
#include "qln/modules/peaks/peak_transient_remix.h"
#include "qln/modules/peaks/window_centre_reference.h"

using namespace QLN_NAMESPACE;

namespace {
constexpr int kN = 2048;

struct Fixture {
  Globals g;
  ParametresAnalyseur a;
  DataFrameAna f{kN + 2, eLinAmpFreqPS};
  Fixture() {
    f.fhead.mSampleRate = 44100.0;
    f.fhead.mWindowSize = 1024;
    f.fhead.mFrameStep = 256.0;
    f.fhead.mInFrameStep = 256.0;
    f.mPhaseSyncMarks.resize(kN / 2 + 1, 0);
    f.mOriCplx.resize(kN / 2, cplx<float>(0.0f, 0.0f));
  }
};

// Sinusoids at half the noise level: codes reaching further than 3 bins (3 N |sin| / (|noise| W)
// for N 2048, W 1024) are freed, -128 too; equal gains free none. A frame without peaks sends
// every bin but DC to the last bin.
TEST(PeakOperations, ShiftingLimitsTheReachOfTheSyncCodes) {
  struct Case {
    float noise, sin;
    int limit;  // largest reach kept
  } const cases[] = {{1.0f, 0.5f, 3}, {1.0f, 1.0f, 128}, {1.0f, 0.8f, 128}, {2.0f, 0.2f, 0}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.sin);
    Fixture x;
    PeakProcessor p(&x.g, x.a, 0, 0);
    p.setSize(kN, 44100.0);
    LorvekVector<signed char>& code = x.f.mPhaseSyncMarks;
    for (int k = 0; k < code.size(); ++k) code[k] = static_cast<signed char>(k % 256 - 128);
    p.shiftPeaksAS(&x.f, nullptr, 1.0f, 1.0f, c.noise, c.sin, false, LorvekVector<unsigned char>());
    for (int k = 0; k < code.size(); ++k) {
      int const was = k % 256 - 128;
      ASSERT_EQ(code[k], std::abs(was) > c.limit ? 0 : was) << k;
    }
    LorvekVectorDC<int> const& off = x.f.fhead.mBinOffsets;
    int const nb = kN / 2 + 1;
    ASSERT_EQ(off.size(), nb);
    EXPECT_EQ(off[0], 0);
    for (int j = 1; j < nb; ++j) ASSERT_EQ(off[j], nb - 1 - j) << j;
  }
}

// A region reaching the Nyquist bin is read there as the Nyquist value (the first element's
// imaginary part), not past the packed spectrum; the shift writes at the source bins.
TEST(PeakOperations, PlainShiftReadsTheNyquistBinFromTheFirstElement) {
  Fixture x;
  PeakProcessor p(&x.g, x.a, 0, 0);
  p.setSize(kN, 44100.0);
  int const nb = kN / 2 + 1;
  x.f.mOriCplx[0] = cplx<float>(0.5f, 0.25f);
  x.f.mOriCplx[kN / 2 - 1] = cplx<float>(0.1f, 0.2f);
  for (int k = 0; k < nb; ++k) x.f.mFre[k] = static_cast<float>(k * 44100.0 / kN);
  x.f.mMaxPos.push_back(kN / 2 - 1);
  x.f.mPeakBorders.push_back(kN / 2 - 3);
  x.f.mPeakBorders.push_back(nb);  // up to and with bin N/2
  x.f.mMinPos = x.f.mPeakBorders;
  p.mShiftedCplx.resize(nb, cplx<float>());
  p.shiftPeaksAS(&x.f, nullptr, 1.0f, 1.0f, 0.5f, 1.0f, false, LorvekVector<unsigned char>());
  EXPECT_EQ(p.mShiftedCplx[kN / 2].re, 0.5f * 0.25f);
  EXPECT_EQ(p.mShiftedCplx[kN / 2].im, 0.0f);
  EXPECT_EQ(p.mShiftedCplx[kN / 2 - 1].re, 0.5f * 0.1f);
  EXPECT_EQ(x.f.fhead.mBinOffsets[kN / 2], 0);
}

// Relaxation over 20 ms at a hop of 256 samples: a gain decays by d = exp(-1000 H / (R T)) per
// frame, and one below 10 / d times the smallest normal float becomes exactly 0; a restart
// peak's region starts at 1.
TEST(PeakOperations, RelaxationGainsDecayAndEndBeforeDenormals) {
  Fixture x;
  x.a.mPhaseModeOn = true;
  x.a.mTdRelax = "20";
  for (float v : {1.0f, 1.5f}) {
    x.g.mTransCompA.push_back(v);
    x.g.mTransCompB.push_back(2.0f);
  }
  PeakProcessor p(&x.g, x.a, 0, 0);
  p.setSize(kN, 44100.0);
  ASSERT_EQ(p.mRelaxGain.size(), kN / 2 + 1);
  float const d = std::exp(static_cast<float>(-1000.0 * 256.0 / 44100.0 / 20.0));
  float const floor = static_cast<float>(10.0 / d * FLT_MIN);
  p.mFirstFrame = false;
  p.mRelaxGain[10] = 0.5f;
  p.mRelaxGain[11] = floor * 0.99f;
  p.mRelaxGain[12] = floor * 1.01f;
  p.prepareTransientRemix(&x.f);
  EXPECT_EQ(p.mRestartAmpFac, 2.0f);  // table value times the transient level 1
  EXPECT_EQ(p.mRelaxTime, 20.0f);
  EXPECT_FLOAT_EQ(p.mRelaxGain[10], 0.5f * d);
  EXPECT_EQ(p.mRelaxGain[11], 0.0f);
  EXPECT_EQ(p.mRelaxGain[12], floor * 1.01f * d);
  EXPECT_EQ(p.mRelaxFactor[10], p.mRelaxGain[10]);
  // A transient frame: the restart peak's region gets gain 1.
  x.f.mTransientBins.resize(kN / 2 + 1, false);
  x.f.mTransientBins[40] = true;
  x.f.mMaxPos.push_back(40);
  x.f.mPeakBorders.push_back(37);
  x.f.mPeakBorders.push_back(44);
  p.prepareTransientRemix(&x.f);
  for (int k = 37; k < 44; ++k) EXPECT_EQ(p.mRelaxFactor[k], 1.0f) << k;
  EXPECT_EQ(p.mRelaxFactor[36], 0.0f);
}

// Which frames start a relaxation at a peak whose maximum is a transient bin: an attack kept
// below a tenth of the relaxation target has no reset mask but its transient record, and still
// does; a frame inside a transient (mask, no record) and a restart frame (a reset mask of
// zeros) do not.
TEST(PeakOperations, AContinuedAttackStillStartsTheRelaxation) {
  struct Case {
    char const* name;
    bool resetMask, record;
    float expected;
  } const cases[] = {
      {"continued attack", false, true, 1.0f},
      {"inside a transient", false, false, 0.0f},
      {"restart frame", true, true, 0.0f},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture x;
    x.a.mPhaseModeOn = true;
    x.a.mTdRelax = "20";
    x.g.mTransCompA.push_back(1.0f);
    x.g.mTransCompB.push_back(1.2f);
    PeakProcessor p(&x.g, x.a, 0, 0);
    p.setSize(kN, 44100.0);
    x.f.mTransientMask.resize(kN / 2 + 1, 0);
    for (int k = 37; k < 44; ++k) x.f.mTransientMask[k] = 1;
    x.f.mMaxPos.push_back(40);
    x.f.mPeakBorders.push_back(37);
    x.f.mPeakBorders.push_back(44);
    if (c.resetMask) x.f.mTransientBins.resize(kN / 2 + 1, false);
    if (c.record) {
      x.f.fhead.mTransDetState = 1;
      x.f.fhead.mSpecInfo.resize(4);
    }
    p.prepareTransientRemix(&x.f);
    for (int k = 37; k < 44; ++k) EXPECT_EQ(p.mRelaxFactor[k], c.expected) << k;
    EXPECT_EQ(p.mRelaxFactor[44], 0.0f);
  }
}

// The restart factor needs the overlap compensation table; a frame without stretch factors
// has an infinite overlap and takes the table's last value.
TEST(PeakOperations, RestartFactorReadsTheCompensationTable) {
  Fixture x;
  ParameterHandler<false> level;
  level.mText = "0.5";
  level.init_from_local(x.g.mRtParams, 0, 1.0f);
  try {
    getAmpRestartFac(&x.g, level, &x.f);
    ADD_FAILURE() << "no table";
  } catch (InternalError const& e) {
    EXPECT_NE(std::string(e.what()).find("overlap dependent transient compensation array is not initialized"),
              std::string::npos);
  }
  for (float v : {2.0f, 4.0f, 8.0f}) {
    x.g.mTransCompA.push_back(v);
    x.g.mTransCompB.push_back(v / 8.0f);
  }
  EXPECT_EQ(getAmpRestartFac(&x.g, level, &x.f), 0.5f);  // no factors: last value 1, times 0.5
  // Stretch 1 over the frame: overlap 1024 / 256 = 4.
  x.f.fhead.origTimes.push_back(0.0);
  x.f.fhead.origTimes.push_back(0.01);
  x.f.fhead.mDilation.push_back(1.0);
  EXPECT_EQ(getAmpRestartFac(&x.g, level, &x.f), 0.25f);
  // A frame the phase synchronisation marked as keeping its transient in place (level 1, no
  // relaxation, synthesised where analysed) lost no overlap; unmarked, it takes the table again,
  // at stretch 2 for the overlap 1024 / (2 * 256) = 2.
  ParameterHandler<false> one;
  one.mText = "1";
  one.init_from_local(x.g.mRtParams, 0, 1.0f);
  x.f.fhead.mTransientInPlace = true;
  EXPECT_EQ(getAmpRestartFac(&x.g, one, &x.f), 1.0f);
  x.f.fhead.mTransientInPlace = false;
  EXPECT_EQ(getAmpRestartFac(&x.g, one, &x.f), 0.5f);
  x.f.fhead.mDilation[0] = 2.0;
  EXPECT_EQ(getAmpRestartFac(&x.g, one, &x.f), 0.25f);
  x.f.fhead.mDilation[0] = 1.0;
  // Fewer factors than segments: only the segments with a factor count.
  x.f.fhead.origTimes.push_back(0.02);
  EXPECT_DOUBLE_EQ(getMeanPC(x.f.fhead.origTimes, x.f.fhead.mDilation), 0.5);
}

// Partials of one frequency say nothing about the pulse time: all 41 values are equal (0) and
// the first, -T, is taken. Fewer than two usable partials is an internal error.
TEST(PeakOperations, PulseTimeOfAgreeingPartials) {
  Fixture x;
  PeakProcessor p(&x.g, x.a, 0, 0);
  p.setSize(kN, 44100.0);
  LorvekVector<float> ph, fr, w;
  for (int i = 0; i < 4; ++i) {
    ph.push_back(0.1f * i);
    fr.push_back(200.0f);
    w.push_back(1.0f);
  }
  double const T = 0.5 / 200.0;
  EXPECT_DOUBLE_EQ(p.getPulsRefTime(ph, fr, w, T, 0), -T);
  EXPECT_THROW(p.getPulsRefTime(ph, fr, w, T, 3), InternalError);
}

// A frame whose bands have no master bin (no phase-sync codes) replaces nothing and goes on:
// every partial is without peak, the phases are kept for the next frame.
TEST(PeakOperations, ReplacementWithoutMasterBinsKeepsRunning) {
  Fixture x;
  PeakProcessor p(&x.g, x.a, 0, 0);
  p.setSize(kN, 44100.0);
  x.f.fhead.mF0 = 200.0;
  x.f.fhead.mVUF = 2000.0;
  for (int k = 1; k < kN / 2; ++k) x.f.mOriCplx[k] = cplx<float>(std::fabs(std::sin(0.3f * k)), 0.0f);
  for (int k = 0; k <= kN / 2; ++k) x.f.mPha[k] = 0.01f * k;
  LorvekVector<float> env;
  env.resize(kN / 2 + 1, 100.0f);
  EXPECT_NO_THROW(p.replacePeaks(&x.f, false, env, env, 0, true, true, true));
  ASSERT_GT(p.mPartialPeak.size(), 5);
  for (int k = 0; k < p.mPartialPeak.size(); ++k) EXPECT_EQ(p.mPartialPeak[k], -1) << k;
  ASSERT_EQ(p.mLastPha.size(), kN / 2 + 1);
  EXPECT_EQ(p.mLastPha[7], 0.07f);
}

TEST(PeakOperations, UninitialisedPhaseReferenceIsAnInternalError) {
  Fixture x;
  x.f.mOriCplxRefPos = 0;
  try {
    toWindowCentreReference(&x.f, kN, -1, "afpProcessPeaks");
    ADD_FAILURE() << "accepted";
  } catch (InternalError const& e) {
    EXPECT_NE(std::string(e.what()).find("afpProcessPeaks:: uninitialized ana->mOriCplxRefPos"), std::string::npos);
  }
}

// After a shift the frequencies follow the phase change beyond the previous one: a bin whose
// phase ran 0.3 rad further than in the frame before gains 0.3 K Hz (K = S / (2 pi hop)). The
// Nyquist bin (real, phase 0 or pi) gets S/2 when its phase held within 0.1 rad, S/2 - 0.1
// when it already stood at S/2 or above, and keeps its frequency and history otherwise.
TEST(PeakOperations, ReconstructionFollowsThePhaseChangeAndTheNyquistRule) {
  struct Case {
    float nyquistValue, prevPha, fre, want;
  } const cases[] = {
      {0.5f, 0.05f, 20000.0f, 22050.0f},           // held: S/2
      {0.5f, -0.09f, 22050.0f, 22049.9f},          // held, already at S/2
      {0.5f, 0.05f, 23000.0f, 22049.9f},           // held, above S/2
      {-0.5f, 3.1f, 20000.0f, 22050.0f},           // phase pi, held across the wrap
      {0.5f, 0.5f, 20000.0f, 20000.0f},            // moved: unchanged
  };
  int const nb = kN / 2 + 1, last = nb - 1, k = 100;
  double const K = 44100.0 / (2.0 * M_PI * 256.0);
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << c.nyquistValue << " previous phase " << c.prevPha);
    Fixture x;
    PeakProcessor p(&x.g, x.a, 0, 0);
    p.setSize(kN, 44100.0);
    x.f.mOriCplx[0] = cplx<float>(1.0f, c.nyquistValue);
    x.f.mOriCplx[k] = cplx<float>(0.0f, 2.0f);  // phase pi/2
    for (int j = 0; j < nb; ++j) x.f.mFre[j] = static_cast<float>(j * 44100.0 / kN);
    x.f.mFre[last] = c.fre;
    LorvekVector<float> prevPha(nb, 0.0f), prevDiff(nb, 0.0f);
    prevPha[last] = c.prevPha;
    prevDiff[last] = 0.7f;
    prevDiff[k] = static_cast<float>(M_PI / 2 - 0.3);  // this frame ran 0.3 rad further
    // reconstructAPF reads the previous phases from the frame's view before converting.
    for (int j = 0; j < nb; ++j) x.f.mPha[j] = prevPha[j];
    p.reconstructAPF(&x.f, prevPha, prevDiff, true, false);
    EXPECT_FLOAT_EQ(x.f.mAmp[k], 2.0f);
    EXPECT_NEAR(x.f.mPha[k], M_PI / 2, 1e-6);
    EXPECT_NEAR(x.f.mFre[k], k * 44100.0 / kN + 0.3 * K, 1e-3 * K);
    EXPECT_FLOAT_EQ(prevDiff[k], static_cast<float>(M_PI / 2));
    EXPECT_FLOAT_EQ(x.f.mAmp[last], 0.5f);
    EXPECT_FLOAT_EQ(x.f.mFre[last], c.want);
    EXPECT_FLOAT_EQ(prevPha[last], c.prevPha);
    EXPECT_FLOAT_EQ(prevDiff[last], 0.7f);
  }
}
}  // namespace
