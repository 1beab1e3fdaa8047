// The per-frame decision of transient detection on crafted band histories: a new attack, a
// transient carried on, ended and placed or dropped, an ended one placed without active bands
// or kept, a reset column, nothing, the position switch, a forced start, the declick length;
// the continuation of the spectrum and the relative level.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

#include "td_test_support.h"

using namespace QLN_NAMESPACE;
using namespace qln_test;

namespace {
constexpr double kHop = 256.0 / 44100.0;
constexpr double kT = 1.0;  // F's time
constexpr int kLo = 5, kHi = 19;  // the first peak's region

constexpr double kFar = 4611686018427387904.0;  // 2^62
constexpr double kSample = 1.0 / 44100.0;

struct Scene {
  bool active = false, ended = false;
  double fEnd = kFar;
  double fStart = kT - kHop;  // of a transient in progress
  double fPos = -kFar;        // its energy-weighted position
  bool nOwnBins = false;  // N's own transient bins over the first peak
  bool nOtherBins = false;  // N's own transient bins over the second peak
  bool act = false;       // act columns full in every band, past columns empty
  float actShares[2] = {1.0f, 1.0f};  // of the act columns at F's and N's time, when `act`
  bool resetInAct = false;
  std::vector<double> beats;  // with a depth of one deviation and a width of 15 ms
  int delay = 0;              // samples after the window centre of F's masked response peak
  bool newestColumn = false;  // a history column at the newest frame's time
  int newestSamples = 1024;   // samples the newest frame carries
  bool endOfInput = false;
  bool noNext = false;  // F is the newest classified frame (the input has ended)
  bool first = false;   // F is the first frame of the store
  bool startWithTrans = false, startPending = false;
  bool ksc = false, preserve = false;
  float clickLen = -1.0f;
  bool complexTrend = false;  // the analysis keeps the complex spectra with trend
  bool pSnapshots = false;    // P has been examined: its snapshot vectors are filled
  bool pUntimed = false;      // P's input time is -2^62
};

struct TdDetect : TdAnalysis {
  std::vector<AnaFrame*> frames;  // P, F, N, newest
  std::unique_ptr<AnaFrame> unstored;  // P when F is the first frame: the store owns the others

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
    // Vectors the frame may hold already: sized, then set.
    x->mFre.resize(bins);
    x->mFre.fill(100.0f);
    x->mBinMask.resize(bins);
    x->mBinMask.fill(10);
    x->mOriCplx.resize(bins);
    x->mOriCplx.fill(cplx<float>(amp, 0.0f));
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
    f.mTdKsc = u.ksc;
    f.mPreserveTrans = u.preserve;
    f.mTdClickLen = u.clickLen;
    f.mStartWithTrans = u.startWithTrans;
    if (u.complexTrend) f.mVufOn = true;
    f.mBeatTimes.resize(static_cast<int>(u.beats.size()));
    for (size_t i = 0; i < u.beats.size(); ++i) f.mBeatTimes[static_cast<int>(i)] = u.beats[i];
    f.mBeatDepth = 1.0f;
    f.mBeatWidth = 0.015f;
    f.clearTransientHistory();
    f.updateHistCol(nullptr, f.mTdState.mBandMatrix, 0, 0.0, true);
    f.mTdState.mHistory.clear();
    for (int k = 4; k >= 1; --k) column(f, kT - k * kHop, 0.0f, k == 3);  // one past reset entry: zeros
    column(f, kT, u.act ? u.actShares[0] : 0.0f);
    column(f, kT + kHop, u.act ? u.actShares[1] : 0.0f, u.resetInAct);
    if (u.newestColumn) column(f, kT + 2 * kHop, 0.0f);
    Fft::FrameStore& s = f.store();
    s.clear();
    frames = {make(f, kT - kHop, 0.5f), make(f, kT, 1.0f), make(f, kT + kHop, 1.0f), make(f, kT + 2 * kHop, 1.0f)};
    for (size_t k = u.first ? 1 : 0; k < frames.size(); ++k) s.push_back(frames[k]);
    unstored.reset(u.first ? frames[0] : nullptr);
    AnaFrame* P = frames[0];
    AnaFrame* F = frames[1];
    AnaFrame* N = frames[2];
    frames[3]->fhead.mWinLength = u.newestSamples;
    f.mTDEndOfInput = u.endOfInput || u.noNext;
    // A response peak `delay` samples after the window centre: a linear phase over the bins.
    for (int b = 0; b < F->mPha.size(); ++b)
      F->mPha[b] = static_cast<float>(-2 * kPi * b * u.delay / f.mFftSize);
    int const bins = P->mAmp.size();
    if (u.pSnapshots) {
      P->mTdAmp.fill(0.25f);
      P->mTdFre.resize(bins);
      P->mTdFre.fill(441.0f);
      P->mTdBinMask.resize(bins);
      P->mTdBinMask.fill(63);
      P->mTdPha.resize(bins);
      P->mTdPha.fill(0.3f);
    }
    if (u.complexTrend) {
      P->mTdOriCplx.resize(bins);
      P->mTdOriCplx.fill(cplx<float>(0.6f, 0.8f));
    }
    if (u.pUntimed) P->fhead.mInTime = -kFar;
    P->mBinMask.fill(20);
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
      F->mTransStart = u.fStart;
      F->mTransEnd = u.fEnd;
      F->mTransPos = u.fPos;
      for (int b = kLo; b <= kHi; ++b) F->mTransientMask[b] = 1;
    }
    f.mStartPending = u.startPending;
    auto const at = [&](int k) { return std::next(s.begin(), u.first ? k - 1 : k); };
    f.pos(Fft::eTransDet) = at(1);
    f.pos(Fft::eClassTrans) = u.noNext ? at(2) : s.end();
    f.afpTransdetect(true);
    EXPECT_EQ(f.pos(Fft::eTransDet), at(2)) << "one frame a single step";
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

TEST_F(TdDetect, AnEndedTransientWithActiveBandsButNoNewContentGoesOn) {
  // N's own bins lie over F's mask: nothing new begins in N, so no handover.
  struct Case {
    char const* name;
    double fEnd, start;
  };
  std::vector<Case> const cases = {
      {"its end known: the transient goes on as it was", kT, kT - kHop},
      {"no end known: it starts afresh in F", kFar, kT},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Scene u;
    u.ended = true;
    u.fEnd = c.fEnd;
    u.act = true;
    u.nOwnBins = true;
    run(u);
    AnaFrame const* F = frames[1];
    AnaFrame const* N = frames[2];
    EXPECT_TRUE(F->mTransFlag0);
    EXPECT_FALSE(F->mTransFlag2 || F->mAttack || F->mRestart);
    EXPECT_EQ(F->mTransStart, c.start);
    EXPECT_TRUE(N->mTransFlag0) << "N inherits it";
    EXPECT_FALSE(N->mAttack);
    EXPECT_EQ(N->mTransStart, c.start);
    EXPECT_EQ(N->mTransEnd, c.fEnd);
  }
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

TEST_F(TdDetect, AnEndBeyondTheNewestDataDropsTheTransient) {
  // F's transient ends (N has no bins of its own) with its response's peak 200 samples after
  // F's centre, beyond F's half step: the end is handed on unless the data to place it is missing.
  struct Case {
    char const* name;
    bool endOfInput, newestColumn;
    int newestSamples;
    bool dropped;
  };
  std::vector<Case> const cases = {
      {"the newest frame carries its window", false, false, 1024, false},
      {"the newest frame carries no samples", false, false, 0, true},
      {"at the end of the input, after the last column but one", true, false, 1024, true},
      {"at the end of the input, before the last column but one", true, true, 1024, false},
      {"at the end of the input, beyond the newest frame's samples", true, true, 0, true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Scene u;
    u.active = true;
    u.delay = 200;
    u.endOfInput = c.endOfInput;
    u.newestColumn = c.newestColumn;
    u.newestSamples = c.newestSamples;
    run(u);
    AnaFrame const* F = frames[1];
    AnaFrame const* N = frames[2];
    EXPECT_FALSE(F->mAttack || F->mTransFlag0) << "no attack frame";
    EXPECT_FALSE(N->mAttack || N->mTransFlag0);
    if (c.dropped) {
      EXPECT_FALSE(F->mTransFlag2);
      EXPECT_EQ(F->mTransEnd, kFar);
      EXPECT_EQ(F->mTransMeasure1, 0.0f);
      EXPECT_FALSE(N->mTransFlag2) << "N receives the dropped state";
      EXPECT_EQ(N->mTransEnd, kFar);
    } else {
      EXPECT_TRUE(F->mTransFlag2);
      // The window's centre lies between two samples: the peak one of them, 200 later.
      EXPECT_NEAR(F->mTransEnd, kT + 200 * kSample, 1.0 * kSample);
      EXPECT_TRUE(N->mTransFlag2) << "N holds the end to place";
      EXPECT_EQ(N->mTransEnd, F->mTransEnd);
    }
  }
}

TEST_F(TdDetect, ThePositionSwitchPlacesTheTransientAndHoldsItsEndUntilThen) {
  {
    SCOPED_TRACE("a new attack's position: the first column after the act columns' energy centre");
    struct Case {
      char const* name;
      bool ksc;
      float shares[2];
      double pos;
    };
    std::vector<Case> const cases = {
        {"switch off", false, {1.0f, 1.0f}, -kFar},
        {"both columns full", true, {1.0f, 1.0f}, (kT + kHop) * 1.0000000000000002},
        {"only N's column: no later column, the centre itself", true, {0.0f, 1.0f}, kT + kHop},
    };
    for (Case const& c : cases) {
      SCOPED_TRACE(c.name);
      Scene u;
      u.act = true;
      u.ksc = c.ksc;
      u.actShares[0] = c.shares[0];
      u.actShares[1] = c.shares[1];
      run(u);
      ASSERT_TRUE(frames[1]->mTransFlag0);
      EXPECT_EQ(frames[1]->mTransPos, c.pos);
      EXPECT_EQ(frames[2]->mTransPos, c.pos) << "handed on";
    }
  }
  {
    SCOPED_TRACE("a transient whose end test is met (N has no bins of its own)");
    struct Case {
      char const* name;
      bool ksc, noNext;
      double pos;
      bool ends;
    };
    std::vector<Case> const cases = {
        {"position after F: held", true, false, kT + kHop, false},
        {"position before F: ends", true, false, kT - kHop, true},
        {"without N, position after F: held", true, true, kT + kHop, false},
        {"without N, switch off: ends", false, true, kT + kHop, true},
    };
    for (Case const& c : cases) {
      SCOPED_TRACE(c.name);
      Scene u;
      u.active = true;
      u.ksc = c.ksc;
      u.noNext = c.noNext;
      u.fPos = c.pos;
      // The end 200 samples before F's centre: in F, and before the input's last column but one.
      u.delay = -200;
      run(u);
      AnaFrame const* F = frames[1];
      EXPECT_EQ(F->mAttack, c.ends) << "the end is placed in F";
      EXPECT_EQ(F->mTransFlag0, !c.ends);
      EXPECT_FALSE(F->mTransFlag2);
      if (c.ends) {
        EXPECT_NEAR(F->mTransEnd, kT - 200 * kSample, 1.0 * kSample);
      } else if (!c.noNext) {
        EXPECT_TRUE(frames[2]->mTransFlag0) << "N carries it on";
      }
    }
  }
}

TEST_F(TdDetect, AStartWithATransientMakesTheFirstFrameAnAttackOverEveryBin) {
  Scene u;
  u.first = true;
  u.startWithTrans = true;
  u.startPending = true;
  Fft& f = run(u);
  AnaFrame const* F = frames[1];
  AnaFrame const* N = frames[2];
  EXPECT_TRUE(F->mAttack);
  EXPECT_FALSE(F->mTransFlag0 || F->mTransFlag2);
  EXPECT_TRUE(F->mTransFlag4) << "the forced start counts as after silence";
  EXPECT_EQ(F->mTransEnd, kT);
  EXPECT_EQ(F->mTransStart, kT - 512 * kSample) << "the window's start";
  int masked = 0;
  for (int b = 0; b < F->mTransientMask.size(); ++b) masked += F->mTransientMask[b] != 0;
  EXPECT_EQ(masked, F->mAmp.size());
  // Nothing before the first frame: the continuation is silent, every band's excess is all.
  EXPECT_NEAR(F->mTransMeasure1, 1.0f, 1e-6f);
  EXPECT_EQ(F->mTdAmp[30], 0.0f);
  EXPECT_FLOAT_EQ(F->mTransMeasure2, 1.0f) << "amplitude 1 at scale 2 x 0.5";
  EXPECT_FALSE(N->mTransFlag0 || N->mTransFlag2 || N->mAttack) << "N's inherited state is cleared";
  EXPECT_EQ(N->mTransEnd, kFar);
  EXPECT_FALSE(f.mStartPending);

  u.startPending = false;
  run(u);
  EXPECT_FALSE(frames[1]->mAttack || frames[1]->mTransFlag0) << "only while the start is pending";
}

TEST_F(TdDetect, TheDeclickLengthRaisesTheStartAndMovesAShortTransientsEndByHalfAWindow) {
  // F's transient ends with its response's peak at F's centre; its start lies a second before.
  // Every spread lies within the window's half (11.6 ms) on either side, and the response of
  // 16 bins is far wider than 1e-7 s.
  struct Case {
    char const* name;
    bool preserve;
    float clickLen;
    bool raised, shifted;
  };
  std::vector<Case> const cases = {
      {"detection alone", false, -1.0f, true, false},
      {"preserving, no declick", true, -1.0f, false, false},
      {"preserving, declick longer than the spread", true, 0.1f, true, true},
      {"preserving, declick shorter than the spread", true, 1e-7f, true, false},
      {"detection alone, declick", false, 0.1f, true, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Scene u;
    u.active = true;
    u.fStart = kT - 1.0;
    u.preserve = c.preserve;
    u.clickLen = c.clickLen;
    run(u);
    AnaFrame const* F = frames[1];
    if (c.raised) {
      EXPECT_GT(F->mTransStart, kT - 512 * kSample) << "the start of the response's rise";
      EXPECT_LT(F->mTransStart, kT);
    } else {
      EXPECT_EQ(F->mTransStart, kT - 1.0);
    }
    double const peak = kT;  // to a sample: the window's centre lies between two
    if (c.shifted) {
      EXPECT_TRUE(F->mTransFlag2 && !F->mAttack) << "the end lies half a window later, in a later frame";
      EXPECT_NEAR(F->mTransEnd, peak + 512 * kSample, 1.0 * kSample);
      EXPECT_EQ(frames[2]->mTransEnd, F->mTransEnd);
    } else {
      EXPECT_TRUE(F->mAttack);
      EXPECT_NEAR(F->mTransEnd, peak, 1.0 * kSample);
    }
  }
}

TEST_F(TdDetect, TheTransientsBinsContinueTheFrameBefore) {
  // A new attack over bins 5..19; bin 10 is masked, bin 30 is not.
  double const advance441 = 2 * kPi * 256 * 441.0 / 44100.0, advance100 = 2 * kPi * 256 * 100.0 / 44100.0;
  struct Case {
    char const* name;
    bool snapshots, untimed, first;
    float amp, freq;
    int cls;
    double phase;  // of bin 10; -1 for zero
  };
  std::vector<Case> const cases = {
      {"from P's snapshots", true, false, false, 0.25f, 441.0f, 63, 0.3 + advance441},
      {"from P's own vectors", false, false, false, 0.5f, 100.0f, 20, advance100},
      {"P without a time: silence", false, true, false, 0.0f, 0.0f, 0, -1},
      {"no P: silence", false, false, true, 0.0f, 0.0f, 0, -1},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Scene u;
    u.act = true;
    u.complexTrend = true;
    u.pSnapshots = c.snapshots;
    u.pUntimed = c.untimed;
    u.first = c.first;
    run(u);
    AnaFrame const* F = frames[1];
    ASSERT_TRUE(F->mTransFlag0);
    EXPECT_EQ(F->mTdAmp[10], c.amp);
    EXPECT_EQ(F->mTdFre[10], c.freq);
    if (c.phase < 0) {
      for (int b : {10, 30}) {
        EXPECT_EQ(F->mTdAmp[b], 0.0f) << b << ": the whole vectors";
        EXPECT_EQ(F->mTdFre[b], 0.0f) << b;
        EXPECT_EQ(F->mTdBinMask[b], 0) << b;
        EXPECT_EQ(F->mTdPha[b], 0.0f) << b;
        EXPECT_EQ(F->mTdOriCplx[b].re, 0.0f) << b;
      }
      EXPECT_EQ(F->mBinMask[10], 10) << "the frame's own classes stay";
      continue;
    }
    EXPECT_EQ(F->mBinMask[10], c.cls) << "the class continued";
    EXPECT_NEAR(F->mTdPha[10], c.phase, 1e-5);
    // P's complex value (0.6, 0.8) turned by the same advance.
    double const turned = std::atan2(0.8, 0.6) + c.phase - (c.snapshots ? 0.3 : 0.0);
    EXPECT_NEAR(F->mTdOriCplx[10].re, std::cos(turned), 1e-5);
    EXPECT_NEAR(F->mTdOriCplx[10].im, std::sin(turned), 1e-5);
    // An unmasked bin keeps the frame's own.
    EXPECT_EQ(F->mTdAmp[30], 1.0f);
    EXPECT_EQ(F->mTdFre[30], 100.0f);
    EXPECT_EQ(F->mBinMask[30], 10);
    EXPECT_EQ(F->mTdPha[30], 0.0f);
    EXPECT_EQ(F->mTdOriCplx[30].re, 1.0f);
    EXPECT_EQ(F->mTdOriCplx[30].im, 0.0f);
  }
}
