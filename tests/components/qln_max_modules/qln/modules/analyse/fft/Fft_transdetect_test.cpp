// The per-frame decision of transient detection on crafted band histories: a new attack, a
// transient carried on or ended and placed, an ended one placed without active bands or kept,
// a reset column, nothing; the continuation of the spectrum and the relative level.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <vector>

#include "td_test_support.h"

using namespace QLN_NAMESPACE;
using namespace qln_test;

namespace {
constexpr double kHop = 256.0 / 44100.0;
constexpr double kT = 1.0;  // F's time
constexpr int kLo = 5, kHi = 19;  // the first peak's region

struct Scene {
  bool active = false, ended = false;
  double fEnd = 4611686018427387904.0;
  bool nOwnBins = false;  // N's own transient bins over the first peak
  bool nOtherBins = false;  // N's own transient bins over the second peak
  bool act = false;       // act columns full in every band, past columns empty
  bool resetInAct = false;
  std::vector<double> beats;  // with a depth of one deviation and a width of 15 ms
};

struct TdDetect : TdAnalysis {
  std::vector<AnaFrame*> frames;  // P, F, N, newest

  AnaFrame* make(Fft& f, double t, float amp) {
    auto* x = new AnaFrame(f.mFftSize + 2, 0x800, true);
    int const bins = f.mFftSize / 2 + 1;
    x->fhead.mOriTime = x->fhead.mInTime = t;
    x->fhead.mWindowSize = x->fhead.mWinLength = 1024;
    x->fhead.mFrameStep = 256;
    x->fhead.mWinNormFact = 0.5f;
    x->mIsZero = false;
    for (int b = 0; b < bins; ++b) {
      x->mAmp[b] = amp;
      x->mPha[b] = 0.0f;
    }
    x->mFre.resize(bins, 100.0f);
    x->mTdAmp.resize(bins, amp);
    for (int v : {kLo, kHi + 1, 40}) {
      x->mMinPos.push_back(v);
      x->mPeakBorders.push_back(v);
    }
    x->mMaxPos.push_back(10);
    x->mMaxPos.push_back(30);
    x->mTransMask.resize(bins, 0);
    x->clearTransientState();
    return x;
  }
  // Column at time t: every band at `share` of its full count, or a reset entry.
  static void column(Fft& f, double t, float share, bool reset = false) {
    Fft::TdState& s = f.mTdState;
    int const c = s.mHistory.size();
    f.updateHistCol(nullptr, s.mHistoryMatrix, c, t, false);
    for (int r = 0; r < f.mTdHistBands; ++r) s.mHistoryMatrix(r, c) = share * s.mBandMatrix(r, 0);
    s.mdHistOrderedColIndices.push_back(reset ? ~c : c);
  }
  Fft& run(Scene const& u) {
    Fft& f = connect();
    layout(f, 1, 100, 4.0f);
    f.mTdHoff = 0.0f;
    f.mBeatTimes.resize(static_cast<int>(u.beats.size()));
    for (size_t i = 0; i < u.beats.size(); ++i) f.mBeatTimes[static_cast<int>(i)] = u.beats[i];
    f.mBeatDepth = 1.0f;
    f.mBeatWidth = 0.015f;
    f.clearTransientHistory();
    f.updateHistCol(nullptr, f.mTdState.mBandMatrix, 0, 0.0, true);
    f.mTdState.mHistory.clear();
    for (int k = 4; k >= 1; --k) column(f, kT - k * kHop, 0.0f, k == 3);  // one past reset entry: zeros
    column(f, kT, u.act ? 1.0f : 0.0f);
    column(f, kT + kHop, u.act ? 1.0f : 0.0f, u.resetInAct);
    Fft::FrameStore& s = f.store();
    s.clear();
    frames = {make(f, kT - kHop, 0.5f), make(f, kT, 1.0f), make(f, kT + kHop, 1.0f), make(f, kT + 2 * kHop, 1.0f)};
    for (AnaFrame* x : frames) s.push_back(x);
    AnaFrame* F = frames[1];
    AnaFrame* N = frames[2];
    for (int b = kLo; b <= kHi; ++b) F->mTransMask[b] = 1;
    if (u.nOwnBins)
      for (int b = kLo; b <= kHi; ++b) N->mTransMask[b] = 1;
    if (u.nOtherBins)
      for (int b = kHi + 1; b < 40; ++b) N->mTransMask[b] = 1;
    N->mRestart = N->mAttack = true;  // what a step may have left: cleared or overwritten
    N->clearTransientState();
    N->mTransFlag2 = true;
    if (u.active || u.ended) {
      F->mTransFlag0 = u.active;
      F->mTransFlag2 = u.ended;
      F->mTransStart = kT - kHop;
      F->mTransEnd = u.fEnd;
      for (int b = kLo; b <= kHi; ++b) F->mTransientMask[b] = 1;
    }
    f.mStartPending = false;
    f.pos(Fft::eTransDet) = std::next(s.begin());
    f.pos(Fft::eClassTrans) = s.end();
    f.afpTransdetect(true);
    EXPECT_EQ(f.pos(Fft::eTransDet), std::next(s.begin(), 2)) << "one frame a single step";
    return f;
  }
  static bool inMask(AnaFrame const* x, int b) { return x->mTransientMask[b] != 0; }
};
}  // namespace

TEST_F(TdDetect, ANewAttackStartsInTheFrameAndIsHandedOn) {
  Scene u;
  u.act = true;
  Fft& f = run(u);
  AnaFrame* F = frames[1];
  AnaFrame* N = frames[2];
  EXPECT_EQ(f.mTdState.mActiveBands.size(), 16) << "every band's act share lies above its past";
  EXPECT_TRUE(F->mTransFlag0);
  EXPECT_FALSE(F->mAttack || F->mTransFlag2);
  EXPECT_EQ(F->mTransStart, kT);
  EXPECT_TRUE(F->mTransFlag4 == false) << "the frame before was not silent";
  for (int b = kLo; b <= kHi; ++b) EXPECT_TRUE(inMask(F, b)) << b;
  EXPECT_FALSE(inMask(F, 30));
  EXPECT_TRUE(N->mTransFlag0) << "N inherits the transient";
  EXPECT_FALSE(N->mTransFlag2);
  EXPECT_EQ(N->mTransStart, kT);
  // The masked bins continue the amplitude of the frame before.
  EXPECT_EQ(F->mTdAmp[kLo], 0.5f);
  EXPECT_EQ(F->mTdAmp[30], 1.0f);
  EXPECT_EQ(F->mTransMeasure1, 0.0f) << "no level before the attack frame";
}

TEST_F(TdDetect, ATransientIsCarriedOnWhileTheNextFrameKeepsItsBins) {
  Scene u;
  u.active = true;
  u.nOwnBins = true;
  run(u);
  EXPECT_TRUE(frames[1]->mTransFlag0);
  EXPECT_FALSE(frames[1]->mTransFlag2 || frames[1]->mAttack);
  EXPECT_TRUE(frames[2]->mTransFlag0);
  EXPECT_EQ(frames[2]->mTransStart, kT - kHop);
}

TEST_F(TdDetect, AnEndedTransientIsPlacedInTheFrameWithItsLevel) {
  // N has no transient bins of its own: the transient ends in F, and the peak of F's masked
  // response (zero phases: the window's centre) lies inside F's half step.
  Scene u;
  u.active = true;
  run(u);
  AnaFrame* F = frames[1];
  EXPECT_TRUE(F->mAttack);
  EXPECT_FALSE(F->mTransFlag0 || F->mTransFlag2);
  EXPECT_GE(F->mTransEnd, kT - 0.5 * kHop);
  EXPECT_LT(F->mTransEnd, kT + 0.5 * kHop);
  // Masked bins 5..19 of 1..100 exceed the continued amplitude 0.5 by 0.5 each.
  EXPECT_FLOAT_EQ(F->mTransMeasure1, std::sqrt(15 * 0.25f / 100.0f));
}

TEST_F(TdDetect, NewContentInTheNextFrameTakesOverFromAnEndedTransient) {
  Scene u;
  u.ended = true;
  u.fEnd = kT;
  u.act = true;
  u.nOtherBins = true;
  run(u);
  AnaFrame* F = frames[1];
  AnaFrame* N = frames[2];
  EXPECT_TRUE(F->mAttack && F->mTransFlag0) << "the end of one transient and the start of the next";
  EXPECT_FALSE(F->mTransFlag2);
  EXPECT_TRUE(N->mTransFlag0);
  EXPECT_FALSE(N->mAttack || N->mTransFlag2 || N->mRestart || N->mTransFlag4);
  EXPECT_EQ(N->mTransStart, kT + kHop);
  EXPECT_EQ(N->mTransEnd, 4611686018427387904.0);
  EXPECT_TRUE(inMask(N, 30));
  EXPECT_FALSE(inMask(N, kLo)) << "N's own bins only";
}

TEST_F(TdDetect, AnEndedTransientWithoutActiveBands) {
  {
    SCOPED_TRACE("its end lies in the frame");
    Scene u;
    u.ended = true;
    u.fEnd = kT;
    run(u);
    EXPECT_TRUE(frames[1]->mAttack);
    EXPECT_FALSE(frames[1]->mTransFlag2 || frames[1]->mTransFlag0);
    EXPECT_TRUE(frames[2]->mTransFlag2) << "a single step hands the state on";
  }
  {
    SCOPED_TRACE("its end lies later");
    Scene u;
    u.ended = true;
    u.fEnd = kT + 1.0;
    run(u);
    EXPECT_FALSE(frames[1]->mAttack);
    EXPECT_TRUE(frames[1]->mTransFlag2);
    EXPECT_TRUE(frames[2]->mTransFlag2);
    EXPECT_EQ(frames[2]->mTransEnd, kT + 1.0);
  }
}

TEST_F(TdDetect, AResetColumnInTheActWindowCancelsAndNothingClearsTheNextFrame) {
  {
    SCOPED_TRACE("a reset column");
    Scene u;
    u.active = true;
    u.act = true;
    u.resetInAct = true;
    Fft& f = run(u);
    EXPECT_TRUE(f.mTdState.mActiveBands.empty());
    EXPECT_FALSE(frames[1]->mTransFlag0 || frames[1]->mTransFlag2);
    EXPECT_FALSE(frames[2]->mTransFlag0 || frames[2]->mTransFlag2) << "N cleared";
  }
  {
    SCOPED_TRACE("nothing");
    Scene u;
    run(u);
    EXPECT_FALSE(frames[1]->mTransFlag0 || frames[1]->mAttack);
    EXPECT_FALSE(frames[2]->mTransFlag2) << "N cleared";
    EXPECT_EQ(frames[1]->mTdAmp[kLo], 1.0f) << "no continuation outside a transient";
  }
}

TEST_F(TdDetect, TheConfidenceHoldsZSquaredAndBeatsLowerItBetweenThemOnly) {
  // The past's upper limit of band 0 and the one the Wilson interval gives for z.
  struct Limits {
    float upper, wilson;
  };
  auto limits = [&](std::vector<double> const& beats, double z) {
    Scene u;
    u.act = true;
    u.beats = beats;
    Fft::TdState const& s = run(u).mTdState;
    double const Sp = s.mBandVectors[Fft::TdState::ePastSum][0], Np = s.mBandVectors[Fft::TdState::ePastNorm][0];
    double const z2 = z * z;
    double const w = (2 * Sp + z2 + std::sqrt(z2 * z2 + 4 * z2 * Sp * (1 - Sp / Np))) / (2 * (Np + z2));
    return Limits{s.mBandVectors[Fft::TdState::ePastUpper][0], static_cast<float>(w)};
  };
  // "-td_G" 2.5 is held as 6.25: z itself is 2.5, not 6.25.
  Limits const plain = limits({}, 2.5);
  EXPECT_NEAR(plain.upper, plain.wilson, 1e-6);
  for (auto const& beats : {std::vector<double>{0.5, kT, 1.5}, {2.0, 3.0}, {0.1, 0.2}})
    EXPECT_EQ(limits(beats, 2.5).upper, plain.upper) << "on a beat, before the first, after the last";
  // Between beats 10 ms away on either side, with depth 1 and width 15 ms.
  double const z = 2.5 - std::exp(-0.5 * (0.01 / 0.015) * (0.01 / 0.015));
  Limits const near = limits({kT - 0.01, kT + 0.01}, z);
  EXPECT_NEAR(near.upper, near.wilson, 1e-6);
  EXPECT_LT(near.upper, plain.upper);
}
