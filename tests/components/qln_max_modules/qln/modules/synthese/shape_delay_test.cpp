// Shape-invariant delay estimation on frames of a harmonic pulse train: phases that continue
// the analysed ones give no correction, phases shifted by a known delay give it back, in the
// three ways; the search half-width, two competing pulses, the refusals and the jitter.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../../test_support/CountingAllocator.h"
#include "harmonic_frame.h"
#include "lorvek/lorvek_random.h"
#include "qln/foundations/QLNError.h"
#include "synthese_fixture.h"

using namespace QLN_NAMESPACE;

namespace {
constexpr double kHop = 256.0;

struct DelayFixture {
  DelayFixture(harmonic::Train const& t, int S, int overlapMethod, int transMode)
      : train(t), fx(t.winLen), ana(harmonic::analyse(t)) {
    Module_Synthese& s = fx.synth;
    s.mFFTSize = t.fftSize;
    s.mSampleRate = t.sampleRate;
    s.mBinWidth = t.sampleRate / t.fftSize;
    s.mShapeInv = S;
    s.mShapeOverlapMethod = overlapMethod;
    s.mTransMode = transMode;
    s.mInFrame = ana.frame.get();
    s.create_norm_vector();
    FrameHeader const& h = ana.frame->fhead;
    int const bins = h.mPeakCplx.size();
    // A stationary sound: the previous frame had the same amplitudes.
    s.mShapePrevAmps.resize(bins, 0.0f);
    for (int k = 0; k < bins; ++k) s.mShapePrevAmps[k] = ana.frame->mAmp[k];
  }

  // Running phases one hop before the analysed ones, minus omega delta: the pulse of the
  // running phases lies delta samples later than the frame's.
  void runningPhases(double delta) {
    Module_Synthese& s = fx.synth;
    int const bins = ana.trueFreq.size();
    s.mPhases.resize(bins, 0.0f);
    for (int k = 0; k < bins; ++k) {
      double const w = 2.0 * M_PI * ana.trueFreq[k] / train.sampleRate;
      s.mPhases[k] = static_cast<float>(ana.frame->mPha[k] - w * (kHop + delta));
    }
  }

  // The previous grain's sinusoidal spectrum, as the same stationary partials analysed a hop
  // plus delta earlier give it: each bin turned back by its partial's frequency.
  void lastGrain(double delta) {
    Module_Synthese& s = fx.synth;
    LorvekVectorDC<cplx<float>> const& Y = ana.frame->fhead.mPeakCplx;
    s.mLastSinCplx.resize(Y.size(), cplx<float>());
    for (int k = 0; k < Y.size(); ++k) {
      double const a = -2.0 * M_PI * ana.trueFreq[k] * (kHop + delta) / train.sampleRate;
      float const c = static_cast<float>(std::cos(a)), sn = static_cast<float>(std::sin(a));
      s.mLastSinCplx[k] = cplx<float>(Y[k].re * c - Y[k].im * sn, Y[k].re * sn + Y[k].im * c);
    }
  }

  harmonic::Train train;
  SynthFixture fx;
  harmonic::Frame ana;
};
}  // namespace

// The delay returned is the residual d0 - t of the pulse position t (0 when the phases
// continue and d0 S is whole), so a running pulse delta samples late reads -delta. The
// search works on a 1/S-sample grid refined by a parabola: the bound is 1/S sample. The
// centred way searches the pulse alone, so its train's period (400 samples) is longer than
// the search reaches; the circular and cross-correlation ways weight the search by the
// window overlap around the nominal delay, so their train (period 200 samples) only needs
// partials whose main lobes do not overlap.
TEST(ShapeInvDelay, RecoversAKnownShiftOfTheRunningPhases) {
  struct Case {
    char const* way;
    int S, overlapMethod, transMode, winLen;
    double f0, inFrameStep, delta;
  } const cases[] = {
      {"centred", 2, 1, 0, 1024, 110.25, 0.0, 0.0},
      {"centred", 2, 1, 0, 1024, 110.25, 0.0, 3.3},
      {"centred", 2, 1, 0, 1024, 110.25, kHop, -7.6},
      {"centred", 1, 1, 2, 1024, 110.25, 0.0, 12.25},
      {"circular", 2, 3, 0, 1024, 220.5, 0.0, 0.0},
      {"circular", 2, 3, 0, 1024, 220.5, 0.0, 3.3},
      {"cross-correlation", 2, 2, 0, 1024, 220.5, 0.0, 0.0},
      {"cross-correlation", 2, 2, 0, 1024, 220.5, 0.0, 3.3},
      {"cross-correlation", 1, 2, 0, 1024, 220.5, 0.0, -9.7},
      {"cross-correlation, half bins", 2, 2, 0, 1500, 220.5, 0.0, 5.1},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(std::string(c.way) + ", S " + std::to_string(c.S) + ", delta " + std::to_string(c.delta));
    harmonic::Train t;
    t.winLen = c.winLen;
    t.f0 = c.f0;
    DelayFixture d(t, c.S, c.overlapMethod, c.transMode);
    d.ana.frame->fhead.mInFrameStep = c.inFrameStep;
    d.runningPhases(c.delta);
    d.lastGrain(c.delta);
    Module_Synthese& s = d.fx.synth;
    ASSERT_TRUE(s.getShapeInvDelay(0, kHop, true, 0, 0.0, 1.0, true));
    EXPECT_TRUE(s.mShapeDelayInfo.found);
    EXPECT_TRUE(s.mShapeDelayInfo.valid);
    EXPECT_FALSE(s.mShapeDelayInfo.twoPeaks);
    EXPECT_NEAR(s.mShapeDelayInfo.delay, -c.delta, 1.0 / c.S);
    if (c.delta == 0.0 && c.overlapMethod == 1) {
      EXPECT_EQ(s.mShapeDelayInfo.delay, 0.0);  // the pulse on the nominal delay exactly
    }
  }
}

// The pulse spans 2H + 1 values: H = rint(0.3 L S) + 1, widened to H / min(1, 1.5 q) in the
// centred way below unit transposition.
TEST(ShapeInvDelay, SearchHalfWidth) {
  struct Case {
    int winLen, S, overlapMethod, transMode;
    double q;
    int H;
  } const cases[] = {{1024, 2, 1, 0, 1.0, 615}, {330, 1, 2, 2, 0.5, 133}, {330, 1, 2, 2, 2.0 / 3.0, 100},
                     {330, 1, 3, 0, 0.5, 100}};
  for (Case const& c : cases) {
    SCOPED_TRACE("L " + std::to_string(c.winLen) + ", q " + std::to_string(c.q));
    DelayFixture d(harmonic::Train{}, c.S, c.overlapMethod, c.transMode);
    d.ana.frame->fhead.mWindowSize = c.winLen;
    d.runningPhases(0.0);
    d.fx.synth.getShapeInvDelay(0, kHop, true, 0, 0.0, c.q, true);
    EXPECT_EQ(d.fx.synth.mWork0.size(), 2 * c.H + 1);
  }
}

// One partial in antiphase at the nominal delay: its pulse has two equal maxima half a
// period either side. With threshold 0.9 the second is reported with weight
// (v - 0.9 v) / (2 v 0.1) = 1/2; at threshold 1 (the second exactly at the threshold) or for
// a single-peak frame it is not.
TEST(ShapeInvDelay, TwoEqualPulses) {
  struct Case {
    float rho;
    bool singlePeak, reported;
  } const cases[] = {{0.9f, false, true}, {1.0f, false, false}, {0.9f, true, false}};
  for (Case const& c : cases) {
    SCOPED_TRACE("rho " + std::to_string(c.rho) + (c.singlePeak ? ", single peak" : ""));
    harmonic::Train t;
    t.partials = 1;
    DelayFixture d(t, 2, 1, 0);
    Module_Synthese& s = d.fx.synth;
    // Only the partial's peak bin carries amplitude, in both frames, so the pulse norm is its
    // weight; its phase pi puts a minimum at the nominal delay.
    int const p = d.ana.frame->mMaxPos[0];
    for (int k = 0; k < s.mShapePrevAmps.size(); ++k)
      if (k != p) {
        s.mShapePrevAmps[k] = 0.0f;
        d.ana.frame->fhead.mPeakCplx[k] = cplx<float>();
      }
    d.runningPhases(0.0);
    s.mPhases[p] += static_cast<float>(M_PI);
    s.mShapeInterpCorrTh = c.rho;
    ASSERT_TRUE(s.getShapeInvDelay(0, kHop, c.singlePeak, 0, 0.0, 1.0, true));
    EXPECT_EQ(s.mShapeDelayInfo.twoPeaks, c.reported);
    if (c.reported) {
      EXPECT_NEAR(s.mShapeDelayInfo.weight2, 0.5, 1e-3);  // equal up to the float recurrence
      // The two maxima lie half a period of the partial either side of the nominal delay.
      double const half = 0.5 * t.sampleRate / t.f0;
      EXPECT_NEAR(std::fabs(s.mShapeDelayInfo.delay - s.mShapeDelayInfo.delay2), 2 * half, 1.0);
    }
  }
}

TEST(ShapeInvDelay, PreparationOnlyAndRefusals) {
  DelayFixture d(harmonic::Train{}, 2, 1, 0);
  Module_Synthese& s = d.fx.synth;
  d.runningPhases(0.0);
  // Preparation only: the nominal delay stays, the current amplitudes are kept for the
  // next frame.
  EXPECT_FALSE(s.getShapeInvDelay(0, kHop, true, 0, 0.0, 1.0, false));
  EXPECT_TRUE(s.mShapeDelayInfo.valid);
  EXPECT_EQ(s.mShapeDelayInfo.delay, kHop);
  int const B = s.getLastSinBin(d.ana.frame.get(), false);
  ASSERT_EQ(s.mShapeCurAmps.size(), B + 1);
  EXPECT_FLOAT_EQ(s.mShapeCurAmps[10], d.ana.frame->mAmp[10]);

  // A second call in the same step is refused and leaves the record as it was.
  try {
    s.getShapeInvDelay(0, 100.0, true, 0, 0.0, 1.0, true);
    FAIL() << "second call accepted";
  } catch (InternalError const& e) {
    EXPECT_NE(std::string(e.what()).find("should not be called with a valid mShapeDelayInfo"), std::string::npos);
  }
  EXPECT_EQ(s.mShapeDelayInfo.delay, kHop);

  // No previous frame: nothing to estimate.
  s.mShapeDelayInfo = ShapeDelayInfo();
  s.mShapePrevAmps.resize(1);
  EXPECT_FALSE(s.getShapeInvDelay(0, kHop, true, 0, 0.0, 1.0, true));
  EXPECT_TRUE(s.mShapeDelayInfo.noEstimate);
  EXPECT_EQ(s.mShapeDelayInfo.delay, kHop);
}

// NaN from the sound input makes the frame keep its nominal delay instead of ending the run.
TEST(ShapeInvDelay, NaNInThePulseKeepsTheNominalDelay) {
  for (int overlapMethod : {1, 2}) {
    SCOPED_TRACE(overlapMethod);
    DelayFixture d(harmonic::Train{}, 2, overlapMethod, 0);
    d.runningPhases(0.0);
    d.lastGrain(0.0);
    d.fx.synth.mPhases[10] = NAN;
    d.fx.synth.mLastSinCplx[10] = cplx<float>(NAN, 0.0f);
    EXPECT_FALSE(d.fx.synth.getShapeInvDelay(0, kHop, true, 0, 0.0, 1.0, true));
    EXPECT_EQ(d.fx.synth.mShapeDelayInfo.delay, kHop);
  }
}

// "-sh_rand" 2 (ms) at 44100 Hz: one draw per found pulse, a jitter within +-88.2 samples;
// without it the generator does not move.
TEST(ShapeInvDelay, JitterDrawsOncePerFoundPulse) {
  for (bool jitter : {false, true}) {
    SCOPED_TRACE(jitter);
    DelayFixture d(harmonic::Train{}, 2, 1, 0);
    Module_Synthese& s = d.fx.synth;
    d.runningPhases(0.0);
    if (jitter) s.mShapeRand.init_nosc_from_local("2", d.fx.globals.mRtParams, 0, 0.0f);
    lorvek::random::rand48 ref(78606);
    lorvek::random::uniform_01<lorvek::random::rand48> u(ref);
    double lo = 1e9, hi = -1e9;
    for (int i = 0; i < 200; ++i) {
      s.mShapeDelayInfo = ShapeDelayInfo();
      ASSERT_TRUE(s.getShapeInvDelay(0, kHop, true, 0, 0.0, 1.0, true));
      double const j = s.mShapeDelayInfo.delay;  // the residual is 0 without jitter
      if (jitter) {
        float const expected = (static_cast<float>(2 * 0.001 * 44100.0) * 2.0f) * (u() - 0.5f);
        ASSERT_FLOAT_EQ(static_cast<float>(j), expected);
      }
      lo = std::min(lo, j);
      hi = std::max(hi, j);
    }
    EXPECT_EQ(s.mRand.state(), jitter ? ref.state() : lorvek::random::rand48(78606).state());
    EXPECT_GE(lo, -88.2);
    EXPECT_LE(hi, 88.2);
    if (jitter) {
      EXPECT_GT(hi - lo, 88.2);  // 200 draws spread over most of the range
    }
  }
}

// Once the sizes of a frame have been met, an estimation allocates nothing, in every way.
TEST(ShapeInvDelay, SteadyStateAllocatesNothing) {
  struct Case {
    int overlapMethod, winLen;
    double f0;
  } const cases[] = {{1, 1024, 110.25}, {3, 1024, 220.5}, {2, 1024, 220.5}, {2, 1500, 220.5}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.overlapMethod);
    harmonic::Train t;
    t.winLen = c.winLen;
    t.f0 = c.f0;
    DelayFixture d(t, 2, c.overlapMethod, 0);
    d.runningPhases(1.0);
    d.lastGrain(1.0);
    Module_Synthese& s = d.fx.synth;
    ASSERT_TRUE(s.getShapeInvDelay(0, kHop, true, 0, 0.0, 1.0, true));
    s.mShapeDelayInfo = ShapeDelayInfo();
    qln_test::AllocationCounter counter;
    bool const found = s.getShapeInvDelay(0, kHop, true, 0, 0.0, 1.0, true);
    EXPECT_EQ(counter.count(), 0);
    EXPECT_TRUE(found);
  }
}

// Nothing to align: no partial selected (amplitude-sum threshold 0), or no previous
// amplitude on any maximum (no partial, norm 0). The frame keeps its nominal delay.
TEST(ShapeInvDelay, NoPartialNoPulse) {
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c == 0 ? "threshold 0" : "silent previous frame");
    DelayFixture d(harmonic::Train{}, 2, 1, 0);
    Module_Synthese& s = d.fx.synth;
    d.runningPhases(0.0);
    if (c == 0) s.mShapeAmpSumTh = 0.0f;
    if (c == 1) s.mShapePrevAmps.fill(0.0f);
    EXPECT_FALSE(s.getShapeInvDelay(0, kHop, true, 0, 0.0, 1.0, true));
    EXPECT_FALSE(s.mShapeDelayInfo.noEstimate);
    EXPECT_EQ(s.mShapeDelayInfo.delay, kHop);
  }
}
