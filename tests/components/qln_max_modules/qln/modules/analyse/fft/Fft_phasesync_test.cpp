// The frame phase synchronisation on hand-made frames: the codes of a steady sinusoid and their
// reach, decoded by a synthesis grain back to the master; frequency tests at the region's
// edges; the region history's slots and their expiry; transient regions in attack and later
// frames; the re-segmentation of transient runs; the reset mask of attacks.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "td_test_support.h"
#include "../../synthese/synthese_fixture.h"
#include "qln/modules/analyse/fft/update_region.h"
#include "qln/modules/frames/SynthFrame.h"
#include "qln/modules/peaks/PeakProcessor.h"
#include "qln/modules/frames/phase_wrap.h"

using namespace QLN_NAMESPACE;

namespace {
constexpr int kN = 2048, kK = kN / 2 + 1;
constexpr double kNoTime = -4611686018427387904.0;

struct PhaseSync : qln_test::TdAnalysis {
  Fft& fft() {
    if (!method) {
      pa().mPhaseModeOn = true;  // "-P1": transients preserved
      method = &connect(1024);
      method->mCode = 0x800;
    }
    return *method;
  }
  // A frame of the analysis's geometry: amplitude `amp(k)`, frequency `bins(k)` bins, phase
  // 0.7 k, one region [lo, hi] around `peak`, at input time t.
  template <class Amp, class Bins>
  AnaFrame* frame(Amp amp, Bins bins, int lo, int peak, int hi, double t = 1.0) {
    Fft& f = fft();
    EXPECT_TRUE(f.mLookAhead);  // the store owns its frames
    AnaFrame* F = new AnaFrame(kN + 2, 0x800, true);
    f.store().push_back(F);
    double const binHz = kRate / kN;
    for (int k = 0; k < kK; ++k) {
      F->mAmp[k] = static_cast<float>(amp(k));
      F->mFre[k] = static_cast<float>(bins(k) * binHz);
      F->mPha[k] = wrapPhase(0.7f * k);
    }
    F->mMaxPos.resize(1);
    F->mMaxPos[0] = peak;
    F->mMinPos.resize(2);
    F->mMinPos[0] = lo;
    F->mMinPos[1] = hi + 1;
    F->fhead.mInTime = t;
    F->fhead.mWindowSize = 1024;
    F->mTransientMask.resize(kK, 0);
    return F;
  }
  // Runs the stage over the one frame.
  void run(AnaFrame* F) {
    Fft& f = fft();
    Fft::StorePos p = f.store().begin();
    while (p != f.store().end() && *p != F) ++p;
    ASSERT_NE(p, f.store().end());
    f.pos(Fft::ePhaseSync) = p;
    f.pos(Fft::eMoveTransDone) = ++p;
    f.afpPhaseSync();
  }
  std::vector<int> codes(AnaFrame const* F, int lo, int hi) {
    std::vector<int> c;
    for (int k = lo; k <= hi; ++k) c.push_back(F->mPhaseSyncMarks[k]);
    return c;
  }
  Fft* method = nullptr;
};

double triangle(int k, int peak) { return 1.0 / (1.0 + std::abs(k - peak)); }

}  // namespace

// A steady sinusoid at bin 500 whose region spans bins 300 .. 700: every bin of the region
// carries the sinusoid's frequency, so all are locked, but only 127 below and 128 above the
// peak, the reach of a signed byte. The synthesis grain decodes each code to the same master.
TEST_F(PhaseSync, ASteadySinusoidLocksItsRegionWithinOneSignedByteAndDecodesToItsPeak) {
  int const v = 500;
  AnaFrame* F = frame([&](int k) { return triangle(k, v); }, [&](int) { return double(v); }, 300, v, 700);
  run(F);
  for (int k = 300; k <= 700; ++k) {
    int const want = k >= v - 127 && k <= v + 128 ? v - k : 0;
    ASSERT_EQ(F->mPhaseSyncMarks[k], want) << "bin " << k;
  }
  EXPECT_EQ(F->mPhaseSyncMarks[v - 127], 127);
  EXPECT_EQ(F->mPhaseSyncMarks[v + 128], -128);

  SynthFixture fx{1024};
  DataFrame conn(kN + 2, eComplex, true);
  conn.fhead.mSampleRate = kRate;
  fx.synth.connect(&conn);
  SynthFrame grain(&fx.synth, 1024, 1024, kN, kRate);
  LorvekVector<float> phases(kK);
  for (int k = 0; k < kK; ++k) phases[k] = static_cast<float>(wrapPhase(0.3f * k + 1.0f));
  LorvekVector<float> const before = phases;
  grain.syncPhasesInFrame(*F, phases, true, true);
  for (int k = 0; k < kK; ++k) {
    int const m = k + F->mPhaseSyncMarks[k];
    ASSERT_EQ(m, k >= v - 127 && k <= v + 128 ? v : k) << "bin " << k;
    float const want = m == k ? before[k] : wrapPhase(before[m] + (F->mPha[k] - F->mPha[m]));
    EXPECT_EQ(phases[k], want) << "bin " << k;
  }
}

// Neighbours whose frequency lies beyond the limits stay free: the walk stops at the first one.
// With "-ps_fac" 0.5 a bin d bins away is locked while its frequency lies less than 0.5 d bins
// from the master's on its own side (and less than the tolerance on the other): bin 97, 1.9
// bins below the master's at distance 3, stops the left walk; bin 104, 12 bins above at
// distance 4, the right one. Around a sinusoidal peak a bin above a tenth of the way from the
// region's edges to the peak (here within 4 bins) is locked whatever its frequency, so both
// walks pass and reach the region's edges.
TEST_F(PhaseSync, TheWalksStopAtTheFirstNeighbourOfAnotherFrequencyUnlessItIsStrong) {
  int const v = 100;
  auto freq = [&](int k) { return k == 96 || k == 104 ? v + 3.0 * (k - v) : k == 97 ? v - 1.9 : double(v); };
  for (bool sinusoid : {false, true}) {
    SCOPED_TRACE(sinusoid ? "sinusoidal peak" : "noise peak");
    AnaFrame* F = frame([&](int k) { return triangle(k, v); }, freq, 90, v, 110);
    if (sinusoid) {
      F->mBinMask.resize(kK, 0);
      F->mBinMask[v] = 63;
    }
    run(F);
    std::vector<int> const noise = {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0, -1, -2, -3, 0, 0, 0, 0, 0, 0, 0};
    std::vector<int> all;
    for (int k = 90; k <= 110; ++k) all.push_back(v - k);
    EXPECT_EQ(codes(F, 90, 110), sinusoid ? all : noise);
  }
}

// Slots of the region history: an attack opens one at its input time; it stays open while the
// frames lie at most half a window (0.5 T Lw) later and is freed, with its bins, after that;
// the sixteenth attack within half a window takes the oldest slot.
TEST_F(PhaseSync, RegionHistorySlotsExpireAfterHalfAWindowAndTheOldestIsReused) {
  Fft& f = fft();
  double const half = 0.5 * 1024 / kRate;
  auto flat = [](int) { return 1.0; };
  auto at = [](int k) { return double(k); };
  AnaFrame* A = frame(flat, at, 10, 20, 30, 2.0);
  A->mAttack = true;
  EXPECT_EQ(f.ageRegionHistory(*A, true), 1);
  ASSERT_EQ(f.mPSHistSlot.size(), kK);
  for (int k = 10; k <= 30; ++k) f.mPSHistSlot[k] = 1;
  EXPECT_EQ(f.mTransTimes[1], 2.0);

  AnaFrame* B = frame(flat, at, 10, 20, 30, 2.0 + half);
  f.ageRegionHistory(*B, false);
  EXPECT_EQ(f.mTransTimes[1], 2.0) << "half a window later the slot is still open";
  EXPECT_EQ(f.mPSHistSlot[20], 1);
  AnaFrame* C = frame(flat, at, 10, 20, 30, 2.0 + half * 1.0001);
  f.ageRegionHistory(*C, false);
  EXPECT_EQ(f.mTransTimes[1], kNoTime);
  EXPECT_TRUE(f.mPSHistSlot.empty()) << "no slot open: the per-bin slots are emptied";

  for (int j = 1; j <= 15; ++j) {
    AnaFrame* X = frame(flat, at, 10, 20, 30, 3.0 + 0.0005 * j);
    EXPECT_EQ(f.ageRegionHistory(*X, true), j);
  }
  AnaFrame* Y = frame(flat, at, 10, 20, 30, 3.008);
  EXPECT_EQ(f.ageRegionHistory(*Y, true), 1) << "the oldest slot is reused";
  EXPECT_EQ(f.mTransTimes[1], 3.008);
}

// Transient regions: in an attack frame a region whose peak is transient keeps free codes and
// gets the new slot; the reset mask copies the transient bins. In a later frame inside the
// transient, with no saved spectrum, the region is silenced to 2^-23. A locked region whose
// lowest bins are transient chains them to the first bin after them.
TEST_F(PhaseSync, TransientRegionsStayFreeAndLockedRegionsChainTheirTransientEdge) {
  int const v = 200;
  auto amp = [&](int k) { return k < 150 ? triangle(k, 120) : triangle(k, v); };
  auto at = [&](int k) { return k < 150 ? 120.0 : double(v); };
  auto twoRegions = [&](AnaFrame* F) {
    F->mMaxPos.resize(2);
    F->mMaxPos[0] = 120;
    F->mMaxPos[1] = v;
    F->mMinPos.resize(3);
    F->mMinPos[0] = 100;
    F->mMinPos[1] = 150;
    F->mMinPos[2] = 251;
    for (int k = 100; k <= 149; ++k) F->mTransientMask[k] = 1;  // the first region's peak is transient
    for (int k = 150; k <= 154; ++k) F->mTransientMask[k] = 1;  // and the lowest bins of the second
  };
  {
    AnaFrame* F = frame(amp, at, 100, 120, 149, 5.0);
    twoRegions(F);
    F->mAttack = true;
    run(F);
    for (int k = 100; k <= 149; ++k) ASSERT_EQ(F->mPhaseSyncMarks[k], 0) << "bin " << k;
    ASSERT_EQ(fft().mPSHistSlot.size(), kK);
    EXPECT_EQ(fft().mPSHistSlot[120], 1);
    EXPECT_EQ(fft().mPSHistSlot[v], 0);
    ASSERT_EQ(F->mTransientBins.size(), kK);
    for (int k : {99, 100, 154, 155}) EXPECT_EQ(bool(F->mTransientBins[k]), F->mTransientMask[k] != 0) << k;
    // Bins 150 .. 154 are transient: the walk from the master locks 155 .. 199 down to them, and
    // they point to bin 155 ... which the walk locked already, so to the master.
    for (int k = 150; k <= 250; ++k) {
      int const want = k <= v + 128 ? v - k : 0;
      EXPECT_EQ(F->mPhaseSyncMarks[k], want) << "bin " << k;
    }
  }
  {
    AnaFrame* F = frame(amp, at, 100, 120, 149, 5.01);
    twoRegions(F);
    F->mTransFlag0 = true;  // inside the transient, after its attack
    run(F);
    for (int k = 100; k <= 149; ++k) {
      ASSERT_EQ(F->mAmp[k], 1.1920929e-7f) << "bin " << k;
      ASSERT_EQ(F->mPhaseSyncMarks[k], 0) << "bin " << k;
    }
    EXPECT_TRUE(F->mTransientBins.empty()) << "neither attack nor restart: no reset";
  }
  // A frame synthesised where it was analysed (dilation 1) keeps its transient regions as they
  // are, free, and is marked so; once stretched they are silenced as above.
  for (double const dilation : {1.0, 2.0}) {
    SCOPED_TRACE(testing::Message() << "dilation " << dilation);
    AnaFrame* F = frame(amp, at, 100, 120, 149, 5.02);
    twoRegions(F);
    F->fhead.origTimes.push_back(5.01);
    F->fhead.origTimes.push_back(5.03);
    F->fhead.mDilation.push_back(dilation);
    F->mTransFlag0 = true;
    run(F);
    EXPECT_EQ(F->fhead.mTransientInPlace, dilation == 1.0);  // the restart factor reads the same mark
    for (int k = 100; k <= 149; ++k) {
      ASSERT_EQ(F->mAmp[k], dilation == 1.0 ? static_cast<float>(amp(k)) : 1.1920929e-7f) << "bin " << k;
      ASSERT_EQ(F->mPhaseSyncMarks[k], 0) << "bin " << k;
    }
  }
}

// An attack frame's transient region over a partial held from before the attack: once stretched,
// a partial that keeps half of the region's peak and a quarter of the attack's strongest is
// locked to its peak, which goes on at the partial's earlier frequency, and leaves the attack's
// reset; a weaker one, or any at a dilation of 1, is restarted with the attack.
TEST_F(PhaseSync, AnAttackRestartsAHeldPartialsRegionOnlyWhereThePartialIsWeakOrTheFrameInPlace) {
  struct Case {
    double dilation, held;  // the held partial's level against the region's peak
    bool kept;
  };
  int const peak = 120, lo = 100, hi = 149;
  auto amp = [&](int k) { return triangle(k, peak); };
  auto at = [&](int) { return double(peak) + 0.3; };
  double t = 7.0;
  for (Case const c : {Case{2.0, 0.8, true}, Case{2.0, 0.3, false}, Case{1.0, 0.8, false}}) {
    SCOPED_TRACE(testing::Message() << "dilation " << c.dilation << ", held " << c.held);
    AnaFrame* F = frame(amp, at, lo, peak, hi, t += 1.0);  // attacks a second apart: fresh slots
    F->fhead.origTimes.push_back(t - 0.01);
    F->fhead.origTimes.push_back(t + 0.01);
    F->fhead.mDilation.push_back(c.dilation);
    F->mTdAmp.resize(kK);
    F->mTdFre.resize(kK);
    for (int k = 0; k < kK; ++k) {
      F->mTdAmp[k] = static_cast<float>(c.held * amp(k));
      F->mTdFre[k] = static_cast<float>(peak * kRate / kN);
    }
    for (int k = lo; k <= hi; ++k) F->mTransientMask[k] = 1;
    F->mAttack = true;
    run(F);
    ASSERT_EQ(F->mTransientBins.size(), kK);
    for (int k = lo; k <= hi; ++k) {
      ASSERT_EQ(F->mPhaseSyncMarks[k], c.kept ? peak - k : 0) << "bin " << k;
      ASSERT_EQ(bool(F->mTransientBins[k]), !c.kept) << "bin " << k;
    }
    EXPECT_FLOAT_EQ(F->mFre[peak], static_cast<float>((c.kept ? peak : peak + 0.3) * kRate / kN));
  }
}

// The chain of transient bins below a locked region's master reaches the first free bin after
// the run; its codes never exceed 127, pointing to a bin of the chain instead.
TEST_F(PhaseSync, AChainOfTransientBinsPointsToTheBinAfterItWithinOneByte) {
  int const v = 400;
  // The master's neighbours carry other frequencies: the walk locks nothing, and the chain
  // below the transient run at 100 .. 299 targets bin 300.
  auto bins = [&](int k) { return k == v ? double(v) : k + 0.45; };
  AnaFrame* F = frame([&](int k) { return triangle(k, v); }, bins, 100, v, 500, 7.0);
  for (int k = 100; k <= 299; ++k) F->mTransientMask[k] = 1;
  F->mTransFlag0 = true;
  run(F);
  for (int k = 100; k <= 299; ++k) {
    int const c = F->mPhaseSyncMarks[k];
    ASSERT_EQ(c, std::min(300 - k, 127)) << "bin " << k;
  }
  EXPECT_EQ(F->mPhaseSyncMarks[300], 0);
}

// A run of transient regions becomes one region per local maximum, bounded by the minima; a run
// that ends on a rise takes its end bin as its last maximum and loses its sinusoid marks there.
TEST(UpdateRegion, EveryMaximumOfATransientRunBecomesARegion) {
  std::vector<float> x = {0, 1, 3, 1, 4, 6, 2, 2, 5, 7, 9};
  VectorSlice<float> s(x.data(), static_cast<int>(x.size()), 1);
  LorvekVector<int> A, B, C;
  LorvekVector<unsigned char> mask(11, 1);
  updateRegion(s, A, B, C, 0, 10, mask);
  EXPECT_EQ(std::vector<int>(A.begin(), A.end()), (std::vector<int>{2, 5, 10}));
  EXPECT_EQ(std::vector<int>(B.begin(), B.end()), (std::vector<int>{3, 6}));
  EXPECT_EQ(std::vector<int>(C.begin(), C.end()), (std::vector<int>{3, 6}));
  for (int k = 0; k < 11; ++k) EXPECT_EQ(mask[k], k >= 6 ? 0 : 1) << k;

  LorvekVector<int> a, b, c;
  updateRegion(s, a, b, c, 4, 4, mask);
  EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{4})) << "a one-bin run is its own maximum";
}

// The stage leaves frames of another encoding alone and skips zero and end-of-stream frames:
// their codes stay what they were.
TEST_F(PhaseSync, OtherEncodingsZeroAndFinalFramesKeepTheirCodes) {
  for (int which = 0; which < 3; ++which) {
    SCOPED_TRACE(which);
    AnaFrame* F = frame([](int k) { return triangle(k, 50); }, [](int) { return 50.0; }, 40, 50, 60);
    F->mPhaseSyncMarks.fill(7);
    fft().mCode = which == 0 ? 0x400 : 0x800;
    F->mIsZero = which == 1;
    F->fhead.mEndOfInput = which == 2;
    run(F);
    for (int k = 40; k <= 60; ++k) ASSERT_EQ(F->mPhaseSyncMarks[k], 7);
  }
}

// A restart frame (a new transient while the last one is handed on) gets a reset mask of the
// transient mask's length with nothing set: the synthesis takes it for a transient frame but
// restarts no phase; a frame that is neither attack nor restart gets none.
TEST_F(PhaseSync, ARestartFrameGetsAnEmptyResetOfTheMasksLength) {
  for (bool restart : {true, false}) {
    SCOPED_TRACE(restart ? "restart" : "neither");
    AnaFrame* F = frame([](int k) { return triangle(k, 50); }, [](int) { return 50.0; }, 40, 50, 60);
    for (int k = 40; k <= 60; ++k) F->mTransientMask[k] = 1;
    F->mRestart = restart;
    F->mTransientBins.resize(3, true);
    run(F);
    if (restart) {
      ASSERT_EQ(F->mTransientBins.size(), kK);
      for (int k = 0; k < kK; ++k) ASSERT_FALSE(bool(F->mTransientBins[k])) << k;
    } else {
      EXPECT_TRUE(F->mTransientBins.empty());
    }
    EXPECT_EQ(F->mPhaseSyncMarks[49], 1) << "no transient to preserve here: the region is locked";
  }
}
