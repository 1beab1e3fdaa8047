// The voiced/unvoiced cut-off: the final stage's median over half a window on hand-made frame
// stores (width, the zero of an even pair, attacks, a given cut-off), the raw estimate's
// harmonic fallback, the tidying of the sinusoidal spectrum, and the cut-off of voiced,
// noisy and given signals.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "libfft/fft_transforms.h"
#include "voicing_test_support.h"

using namespace QLN_NAMESPACE;
using namespace qln_test;

namespace {

constexpr int kL = 256, kHop = 32;  // half a window is four steps

// The analysis of a short window with a store of hand-made frames: times 0.99 steps apart,
// so that the frames within half a window are plainly within it.
struct HandStore {
  HandStore() : c(256, kL, kHop) {}
  // Frames with raw cut-offs `raw` in state `state`, then an end frame so that none waits.
  void fill(std::vector<float> const& raw, double state = -4.0, int attackAt = -1) {
    Fft& f = c.fft();
    f.store().clear();
    frames.clear();
    for (size_t i = 0; i < raw.size(); ++i) {
      AnaFrame* a = new AnaFrame(258, f.mCode, false);
      a->mIsZero = false;
      a->fhead.mInTime = 0.99 * kHop * i / VoicingChain::kRate;
      a->fhead.mWindowSize = kL;
      a->fhead.mVUF = state;
      a->fhead.origTimes.resize(1);
      a->mRawVuf = raw[i];
      a->mAttack = static_cast<int>(i) == attackAt;
      f.store().push_back(a);
      frames.push_back(a);
    }
    AnaFrame* e = new AnaFrame(258, f.mCode, false);
    e->fhead.mEndOfInput = true;
    f.store().push_back(e);
    f.pos(Fft::eVuf) = f.store().begin();
    f.pos(Fft::ePhaseSyncDone) = f.store().end();
    f.mVufEstimating = true;
  }
  double finalVuf(int i) { return frames[i]->fhead.mVUF; }
  VoicingChain c;
  std::vector<AnaFrame*> frames;
};

}  // namespace

TEST(VufFinal, MedianOverHalfAWindowEachSide) {
  HandStore s;
  // Frames 6 .. 14 rise, the others are far above: a wider collection would take them in.
  std::vector<float> raw(21, 5000.0f);
  for (int i = 6; i <= 14; ++i) raw[i] = 100.0f * i;
  s.fill(raw);
  s.c.fft().afpFinalizeVUF();
  EXPECT_EQ(s.finalVuf(10), 1000.0) << "the median of frames 6 .. 14";
  EXPECT_EQ(s.finalVuf(0), 5000.0) << "the first frame has later frames only";
  EXPECT_EQ(s.c.fft().pos(Fft::eVuf), s.c.fft().pos(Fft::ePhaseSyncDone)) << "all done at the end frame";
}

TEST(VufFinal, AZeroOfAnEvenCollectionIsDroppedAndAGivenCutOffIsKept) {
  HandStore s;
  s.fill({0.0f, 800.0f});
  s.c.fft().afpFinalizeVUF();
  EXPECT_EQ(s.finalVuf(0), 800.0) << "the median of {0, 800} is 800";
  EXPECT_EQ(s.finalVuf(1), 800.0);

  // State 0: a given cut-off, not smoothed; the larger of it and the harmonic estimate.
  s.fill({3000.0f, 100.0f, 100.0f}, 0.0);
  s.frames[1]->mVufAux2 = 2500.0f;
  s.c.fft().mVuFac = 1.5f;
  s.c.fft().afpFinalizeVUF();
  EXPECT_EQ(s.finalVuf(0), 4500.0);
  EXPECT_EQ(s.finalVuf(1), 3750.0) << "1.5 x max(100, 2500)";

  // Silent frames only: the median of nothing is 0, never NaN.
  s.c.fft().mVuFac = 1.0f;
  s.fill({-1.0f, -1.0f, -1.0f});
  for (AnaFrame* f : s.frames) f->mIsZero = true;
  s.frames[1]->mRawVuf = 0.0f;
  s.c.fft().afpFinalizeVUF();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(std::isnan(s.finalVuf(i)));
  EXPECT_EQ(s.finalVuf(1), 0.0);
}

TEST(VufFinal, NoRawValueFromBeforeAnAttack) {
  HandStore s;
  std::vector<float> raw(12, 4000.0f);
  for (int i = 6; i < 12; ++i) raw[i] = 300.0f;
  s.fill(raw, -4.0, 6);
  s.c.fft().afpFinalizeVUF();
  EXPECT_EQ(s.finalVuf(6), 300.0) << "frames 2 .. 5 would make it 4000";
  EXPECT_EQ(s.finalVuf(7), 300.0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(s.frames[i]->mRawVuf, -1.0f) << i;
}

TEST(VufRaw, BandsBelowTheThresholdLeaveTheHarmonicEstimate) {
  int const N = 2048, L = 1024;
  VoicingChain c(N, L, 256);
  std::vector<double> x(L + 256, 0.0);
  for (int h = 1; h <= 20; ++h) {
    std::vector<double> const p = sine(200.0 * h, VoicingChain::kRate, int(x.size()), 0.1, 0.3 * h);
    for (size_t n = 0; n < x.size(); ++n) x[n] += p[n];
  }
  AnaFrame frame(N + 2, 0x400, false);
  bool got = false;
  for (int i = 0; i < 20 && !got; ++i) c.step(x, i % 2, [&](AnaFrame const& o) { got = o.fhead.mF0 == 200.0; }, -4.0, 200.0);
  ASSERT_TRUE(got);
  frame.assignTo(c.out());
  // Every sinusoid only partly sinusoidal: no band counts, yet the harmonics are marked.
  for (int k = 0; k < frame.mBinMask.size(); ++k)
    if (frame.mBinMask[k] == 63) frame.mBinMask[k] = 40;
  double aux1 = -1;
  float aux2 = -1;
  Fft& f = c.fft();
  float const v = f.getVufFromSinuoids2(&frame, 1, aux1, aux2);
  double const binHz = VoicingChain::kRate / N;
  int const p = static_cast<int>(std::lround(200.0 / binHz));
  ASSERT_NE(frame.mBinMask[p], 0);
  int j = 0;
  while (j < frame.mPeakBorders.size() && p >= frame.mPeakBorders[j]) ++j;
  int const h = std::min(frame.mPeakBorders[j], p + static_cast<int>(std::lround(0.5 * f.mainLobeBins())));
  EXPECT_FLOAT_EQ(v, static_cast<float>(h * binHz)) << "one partial forced by default: the first harmonic's region";
  EXPECT_FLOAT_EQ(aux2, v);
  EXPECT_NEAR(aux1, 200.0 + f.mainLobeBins() * binHz, 1e-9);
  frame.fhead.mF0 = 0.0;
  EXPECT_EQ(f.getVufFromSinuoids2(&frame, 1, aux1, aux2), 0.0f) << "an f0 of 0 means unvoiced";
}

TEST(VufFinal, TidyingOfTheSinusoidalSpectrum) {
  // Peaks at bins 10, 20 (the strongest) and 40, regions from 5, 15, 30 to 50; the cut-off
  // given at 30 bins.
  HandStore s;
  double const binHz = VoicingChain::kRate / 256;
  auto prepare = [&](AnaFrame* f) {
    for (int k = 0; k < f->mAmp.size(); ++k) f->mAmp[k] = 0.0f;
    f->mAmp[10] = 0.5f;
    f->mAmp[20] = 2.0f;
    f->mAmp[40] = 1.0f;
    f->mMaxPos = LorvekVector<int>{10, 20, 40};
    f->mMinPos = LorvekVector<int>{5, 15, 30, 50};
    f->mPeakBorders = LorvekVector<int>{5, 15, 30, 50};
    f->mBinMask.resize(129);
    f->mBinMask.fill(0);
    for (int k = 5; k < 50; ++k) f->mBinMask[k] = 63;
    f->mOriCplx.resize(129);
    for (int k = 0; k < 129; ++k) f->mOriCplx[k] = cplx<float>(f->mAmp[k], 0.0f);
    f->fhead.mPeakCplx.resize(129);
    for (int k = 0; k < 129; ++k) f->fhead.mPeakCplx[k] = f->mOriCplx[k];
    f->fhead.mLastSinBin = 49;
  };
  for (bool shape : {false, true}) {
    SCOPED_TRACE(shape);
    s.c.fft().mVufOn = shape;
    s.fill({static_cast<float>(30 * binHz)}, 0.0);
    AnaFrame* f = s.frames[0];
    prepare(f);
    s.c.fft().afpFinalizeVUF();
    auto const& sc = f->fhead.mPeakCplx;
    if (!shape) {
      // The first maximum is the upper peak: everything from its region on is cleared.
      for (int k = 5; k < 129; ++k) EXPECT_EQ(sc[k].real(), 0.0f) << k;
      EXPECT_EQ(f->fhead.mLastSinBin, -1) << "lowered below the first region, past the zeros";
      continue;
    }
    // Peaks below the strongest take sqrt(|X_r| / |X_m|); the peak above the cut-off goes.
    EXPECT_FLOAT_EQ(sc[10].real(), 0.5f * std::sqrt(2.0f / 0.5f));
    EXPECT_EQ(sc[20].real(), 2.0f);
    EXPECT_EQ(sc[40].real(), 0.0f);
    EXPECT_EQ(f->fhead.mLastSinBin, 20) << "the last non-zero bin below the upper region";
    EXPECT_NEAR(f->fhead.mSinFreqLimit, (10 * 0.25 + 20 * 4.0) / 4.25 * binHz, 1e-9)
        << "the centroid of the classified bins below the cut-off";
  }
}
