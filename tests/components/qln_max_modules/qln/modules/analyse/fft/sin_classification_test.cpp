// The sinusoid/noise classification of a frame: classes and the fade zone on crafted peaks,
// the floor, the skipped first maximum, the region adjustments, the stage's hand-off of the
// cut-off state and the sinusoidal spectrum, then classes of white noise and of sinusoids.
#include <gtest/gtest.h>

#include <cmath>

#include "lorvek/lorvek_interp.h"
#include "qln/modules/analyse/fft/peak_bandwidth.h"
#include "qln/modules/peaks/getMinMaxLists.h"
#include "voicing_test_support.h"

using namespace QLN_NAMESPACE;
using namespace qln_test;

namespace {

constexpr int kN = 64;  // 33 bins

// A frame of kN + 2 values whose amplitudes are `a` (33 values), with its region lists.
struct CraftedFrame {
  explicit CraftedFrame(std::vector<float> const& a) : f(kN + 2, 512, false) {
    for (int k = 0; k <= kN / 2; ++k) f.mAmp[k] = a[k];
    f.mIsZero = false;
    getMinMaxLists(f.mAmp, f.mMinPos, f.mMaxPos);
    f.mPeakBorders.resize(f.mMinPos.size());
    for (int i = 0; i < f.mMinPos.size(); ++i) f.mPeakBorders[i] = f.mMinPos[i];
  }
  AnaFrame f;
};

// A narrow lobe around bin 8 (minima 1, or 2 below a falling DC, and 11), a wide one around
// 20 (minima 11 and 29) and a narrow one of amplitude `last` at 30; no other maxima.
std::vector<float> craftedSpectrum(float last, bool rising) {
  std::vector<float> a(33, 0.0f);
  float const low[] = {0.0005f, 0.0008f, 0.001f, 0.0015f};
  for (int k = 1; k <= 4; ++k) a[k] = low[k - 1];
  if (!rising) a[1] = 0.5f;
  float const narrow[] = {0.002f, 0.05f, 0.5f, 1.0f, 0.5f, 0.05f, 0.0015f};
  for (int i = 0; i < 7; ++i) a[5 + i] = narrow[i];
  for (int k = 12; k <= 28; ++k) a[k] = 0.6f + 0.3f * std::cos((k - 20) * 0.15f);
  a[29] = 1e-12f;
  a[30] = last;
  return a;
}

struct Classification : ::testing::Test {
  Classification() : c(256, 256, 64) {}
  Globals::SinClassThresholds& T() { return c.g->mSinClassThresholds[0]; }
  // Thresholds of the error level in force (0.1), so nothing is interpolated again.
  void thresholds(float d, float e) {
    T().mSinErrLevel = 0.1f;
    T().mSinNBDThresh = d;
    T().mSinNBDFade = e;
  }
  VoicingChain c;
};

int peakIndex(AnaFrame const& f, int bin) {
  for (int i = 0; i < f.mMaxPos.size(); ++i)
    if (f.mMaxPos[i] == bin) return i;
  return -1;
}

}  // namespace

TEST_F(Classification, ClassesAndTheFadeZoneOnCraftedPeaks) {
  CraftedFrame cf(craftedSpectrum(0.8f, true));
  AnaFrame& f = cf.f;
  int const n = peakIndex(f, 8), w = peakIndex(f, 20), t = peakIndex(f, 30);
  ASSERT_GE(n, 0);
  ASSERT_GE(w, 0);
  ASSERT_GE(t, 0);
  auto H = [&](int i) { return peakNormalisedBandwidth(f.mAmp, f.mMinPos[i], f.mMinPos[i + 1], f.mAmp[f.mMaxPos[i]]); };
  float const hn = H(n), hw = H(w);
  ASSERT_LT(hn, hw);
  float const d = 0.5f * (hn + hw);
  struct Case {
    float fade;
    int narrowClass;
  };
  for (Case cs : {Case{0.0f, 63}, Case{0.5f * (hw - hn), int((d - hn) * float(62.9 / (0.5 * (hw - hn))))},
                  Case{2.0f * (hw - hn), int((d - hn) * float(62.9 / (2.0 * (hw - hn))))}}) {
    SCOPED_TRACE(cs.fade);
    CraftedFrame fresh(craftedSpectrum(0.8f, true));
    thresholds(d, cs.fade);
    int first = -2;
    float energy = -1;
    c.fft().classifySinusoidsNew(&fresh.f, fresh.f.mBinMask, first, energy, fresh.f.mPeakBorders);
    LorvekVector<unsigned char> const& m = fresh.f.mBinMask;
    ASSERT_EQ(m.size(), 33);
    EXPECT_EQ(m[8], cs.narrowClass);
    EXPECT_LE(m[8], 63);
    EXPECT_EQ(m[20], 0) << "the wide peak is noise";
    EXPECT_EQ(first, fresh.f.mPeakBorders[n]);
    int const lone = cs.fade > d ? int(d * float(62.9 / cs.fade)) : 63;  // a lone bin has no spread
    EXPECT_EQ(m[30], lone);
    EXPECT_FLOAT_EQ(energy, 1.0f + 0.64f) << "squared peak amplitudes of the sinusoids";
  }
}

TEST_F(Classification, FloorFirstMaximumAndRegionAdjustments) {
  // The faint narrow peak lies below (U 1.19e-7) 0.01 of the largest amplitude: noise, however narrow.
  CraftedFrame faint(craftedSpectrum(1e-10f, true));
  thresholds(0.9f, 0.0f);  // every examined peak above the floor is a sinusoid
  int first;
  float energy;
  c.fft().classifySinusoidsNew(&faint.f, faint.f.mBinMask, first, energy, faint.f.mPeakBorders);
  EXPECT_EQ(faint.f.mBinMask[30], 0);
  EXPECT_EQ(faint.f.mBinMask[8], 63);

  // A falling spectrum at DC: the first maximum (bin 1) is never classified.
  CraftedFrame falling(craftedSpectrum(0.8f, false));
  ASSERT_EQ(falling.f.mMaxPos[0], 1);
  c.fft().classifySinusoidsNew(&falling.f, falling.f.mBinMask, first, energy, falling.f.mPeakBorders);
  EXPECT_EQ(falling.f.mBinMask[1], 0);

  // A sinusoid's region takes its left minimum when that is still unmarked and its region
  // starts after it; a noise peak right after a sinusoid gives it their shared bin.
  CraftedFrame adj(craftedSpectrum(0.8f, true));
  int const n = peakIndex(adj.f, 8), w = peakIndex(adj.f, 20);
  adj.f.mPeakBorders[n] += 1;  // region of the narrow peak starts one after its minimum
  auto H = [&](int i) { return peakNormalisedBandwidth(adj.f.mAmp, adj.f.mMinPos[i], adj.f.mMinPos[i + 1], adj.f.mAmp[adj.f.mMaxPos[i]]); };
  thresholds(0.5f * (H(n) + H(w)), 0.0f);
  c.fft().classifySinusoidsNew(&adj.f, adj.f.mBinMask, first, energy, adj.f.mPeakBorders);
  EXPECT_EQ(adj.f.mPeakBorders[n], adj.f.mMinPos[n]) << "grown one bin to the left";
  EXPECT_EQ(first, adj.f.mMinPos[n]);
  EXPECT_EQ(adj.f.mPeakBorders[w], adj.f.mMinPos[w] + 1) << "the noise peak gave up its first bin";
  EXPECT_EQ(adj.f.mBinMask[adj.f.mMinPos[w]], 63) << "which takes the mark of the bin before it";
  EXPECT_EQ(adj.f.mBinMask[adj.f.mMinPos[w] + 1], 0);

  // No sinusoid at all; an end-of-stream frame stays unclassified.
  CraftedFrame none(craftedSpectrum(0.8f, true));
  thresholds(0.0f, 0.0f);
  c.fft().classifySinusoidsNew(&none.f, none.f.mBinMask, first, energy, none.f.mPeakBorders);
  EXPECT_EQ(first, -1);
  EXPECT_EQ(energy, 0.0f);
  CraftedFrame eos(craftedSpectrum(0.8f, true));
  eos.f.fhead.mEndOfInput = true;
  c.fft().classifySinusoidsNew(&eos.f, eos.f.mBinMask, first, energy, eos.f.mPeakBorders);
  EXPECT_TRUE(eos.f.mBinMask.empty());
}

TEST_F(Classification, AChangedErrorLevelInterpolatesTheReferenceDistribution) {
  Fft& f = c.fft();
  CraftedFrame cf(craftedSpectrum(0.8f, true));
  thresholds(0.0f, 0.0f);
  T().mSinErrLevel = 0.3f;  // differs from the frame's 0.1
  int first;
  float energy;
  f.classifySinusoidsNew(&cf.f, cf.f.mBinMask, first, energy, cf.f.mPeakBorders);
  EXPECT_EQ(T().mSinErrLevel, 0.1f);
  float want = 0;
  lorvek::base_algo::interp1m(f.mvNoiseNBDProb, f.mSinThresholds, 0.1f, want);
  EXPECT_EQ(T().mSinNBDThresh, want);

  // A second channel holds no distribution: it reads the reference channel's.
  c.g->mChannelAnalyses[0].assign(1, &f);
  Fft other(c.shell.get(), 1);
  other.mNoiseErrLevel.init_from_local(c.g->mRtParams, 1, 0.2f);
  ASSERT_TRUE(other.mvNoiseNBDProb.empty());
  other.classifySinusoidsNew(&cf.f, cf.f.mBinMask, first, energy, cf.f.mPeakBorders);
  EXPECT_EQ(T().mSinErrLevel, 0.2f);
  lorvek::base_algo::interp1m(f.mvNoiseNBDProb, f.mSinThresholds, 0.2f, want);
  EXPECT_EQ(T().mSinNBDThresh, want);
}

TEST(ClassificationSignal, WhiteNoiseMarksTheErrorLevelsShareOfPeaksAsSinusoids) {
  VoicingChain c(2048, 1024, 512);
  std::vector<double> const x = whiteNoise(20 * 44100, 0.5, 7);
  long peaks = 0, sinusoids = 0;
  c.run(x, [&](AnaFrame const& f) {
    ASSERT_EQ(f.mBinMask.size(), f.mAmp.size());
    int const first = f.mAmp[2] < f.mAmp[1] ? 1 : 0;
    for (int i = first; i < f.mMaxPos.size(); ++i) {
      ++peaks;
      sinusoids += f.mBinMask[f.mMaxPos[i]] == 63;
    }
  });
  ASSERT_GT(peaks, 100000);
  double const share = double(sinusoids) / peaks;
  std::printf("white noise: %.4f of %ld peaks marked sinusoid\n", share, peaks);
  EXPECT_NEAR(share, 0.1, 0.03);
}

TEST(ClassificationSignal, StableSinusoidsWellAboveTheNoiseAreMarkedSinusoids) {
  int const N = 2048, L = 1024;
  VoicingChain c(N, L, 256);
  double const rate = VoicingChain::kRate;
  // Noise of deviation s: E|X_k|^2 = s^2 sum w^2. A sinusoid of amplitude a: |X| = a/2 sum w.
  auto const& w = c.g->mWindows[0][0].window();
  double sw = 0, sw2 = 0;
  for (float v : w) {
    sw += v;
    sw2 += double(v) * v;
  }
  double const s = 0.01;
  double const a = 2 * s * std::sqrt(1000.0 * sw2) / sw;  // 30 dB above the noise in its bin
  int const n = 4 * 44100;
  std::vector<double> x = whiteNoise(n, s * std::sqrt(3.0), 11);  // uniform of deviation s
  std::vector<double> freqs;
  for (int i = 0; i < 20; ++i) freqs.push_back(331.0 + 487.3 * i);
  for (double fr : freqs) {
    std::vector<double> const p = sine(fr, rate, n, a, 0.7 * fr);
    for (int k = 0; k < n; ++k) x[k] += p[k];
  }
  std::vector<int> marked(freqs.size(), 0);
  int frames = 0;
  c.run(x, [&](AnaFrame const& f) {
    ++frames;
    for (size_t i = 0; i < freqs.size(); ++i) {
      int const bin = static_cast<int>(std::lround(freqs[i] * N / rate));
      int best = bin;
      for (int k = bin - 2; k <= bin + 2; ++k)
        if (f.mAmp[k] > f.mAmp[best]) best = k;
      marked[i] += f.mBinMask[best] == 63;
    }
  });
  ASSERT_GT(frames, 500);
  for (size_t i = 0; i < freqs.size(); ++i) {
    SCOPED_TRACE(freqs[i]);
    EXPECT_GE(marked[i], 0.95 * frames);
  }
}
