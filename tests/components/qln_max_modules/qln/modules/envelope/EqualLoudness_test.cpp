// The equal-loudness table and its per-bin weights: the standard's values, the check
// levels of the 50-phon contour, clamping, normalisation and the refused empty spectrum.
#include "qln/modules/envelope/EqualLoudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "lorvek/lorvek_error.h"

using namespace QLN_NAMESPACE;

namespace {
constexpr float kBinHz = 10.0f;  // every contour frequency up to 18000 Hz falls on a bin
constexpr int kBins = 2001;      // 0 .. 20000 Hz
int binOf(float hz) { return static_cast<int>(hz / kBinHz); }
}  // namespace

TEST(EqualLoudness, TableHoldsTheStandardsRowsAndRepeatsTheFirstAt18kHz) {
  EqualLoudness<float> const e;
  for (auto const* v : {&e.mFreqs, &e.mAlphaF, &e.mLU, &e.mTF}) EXPECT_EQ(v->size(), 30);
  EXPECT_EQ(e.mFreqs[0], 20.0f);
  EXPECT_EQ(e.mFreqs[28], 12500.0f);
  EXPECT_EQ(e.mFreqs[29], 18000.0f);
  for (int i = 1; i < 30; ++i) EXPECT_LT(e.mFreqs[i - 1], e.mFreqs[i]) << i;
  int const k1000 = 17;
  ASSERT_EQ(e.mFreqs[k1000], 1000.0f);
  EXPECT_EQ(e.mAlphaF[k1000], 0.25f);
  EXPECT_EQ(e.mLU[k1000], 0.0f);
  EXPECT_EQ(e.mTF[k1000], 2.4f);
  EXPECT_EQ(e.mAlphaF[29], e.mAlphaF[0]);
  EXPECT_EQ(e.mLU[29], e.mLU[0]);
  EXPECT_EQ(e.mTF[29], e.mTF[0]);
  EXPECT_TRUE(e.mAF.empty() && e.mLp.empty() && e.mAmpWeights.empty() && e.mPowWeights.empty());
}

TEST(EqualLoudness, FiftyPhonContourMatchesItsCheckValues) {
  EqualLoudness<float> e;
  e.setWeights(kBins, kBinHz, 50.0f, false);
  EXPECT_EQ(e.mLevel, 50.0f);
  // The check values are given to two decimals: half a unit of the last place, plus float
  // rounding of a few operations on values near 100 (well below 1e-3).
  struct Check {
    float hz;
    float lp;
    float amp;  // amplitude weight, given to two or three significant digits
    float ampTol;
  };
  Check const checks[] = {{20.0f, 104.72f, 0.0012f, 0.00005f},
                          {1000.0f, 50.01f, 0.634f, 0.0005f},
                          {3150.0f, 46.05f, 1.0f, 0.0f},
                          {12500.0f, 0.0f, 0.198f, 0.0005f},
                          {18000.0f, 104.72f, 0.0012f, 0.00005f}};
  for (Check const& c : checks) {
    SCOPED_TRACE(c.hz);
    int row = 0;
    while (e.mFreqs[row] != c.hz) ++row;
    if (c.lp > 0.0f) {
      EXPECT_NEAR(e.mLp[row], c.lp, 0.006f);
    }
    EXPECT_NEAR(e.mAmpWeights[binOf(c.hz)], c.amp, c.ampTol);
  }
  // The ear's most sensitive bin weighs exactly 1; power weights are the squares.
  float largest = 0.0f;
  for (int k = 0; k < kBins; ++k) {
    largest = std::max(largest, e.mAmpWeights[k]);
    EXPECT_EQ(e.mPowWeights[k], e.mAmpWeights[k] * e.mAmpWeights[k]) << k;
  }
  EXPECT_EQ(largest, 1.0f);
}

TEST(EqualLoudness, BinLevelsAreHeldOutsideTheTableAndLinearBetweenRows) {
  EqualLoudness<float> e;
  e.setWeights(kBins, kBinHz, 50.0f, false);
  float const at20 = e.mAmpWeights[binOf(20.0f)];
  EXPECT_EQ(e.mAmpWeights[0], at20);                 // 0 Hz takes the 20 Hz level
  EXPECT_EQ(e.mAmpWeights[binOf(18000.0f)], at20);   // 18000 Hz repeats it
  EXPECT_EQ(e.mAmpWeights[kBins - 1], at20);         // and holds it beyond
  // Halfway between 12500 and 18000 Hz the level (dB, so the log of the weight) is the mean.
  auto db = [&e](float hz) { return 20.0f * std::log10(e.mAmpWeights[binOf(hz)]); };
  EXPECT_NEAR(db(15250.0f), 0.5f * (db(12500.0f) + db(18000.0f)), 1e-3f);
}

TEST(EqualLoudness, LevelsAreClampedToZeroToNinetyPhon) {
  struct Case {
    float level;
    float same;
  };
  for (Case const c : {Case{-10.0f, 0.0f}, Case{120.0f, 90.0f}, Case{std::numeric_limits<float>::quiet_NaN(), 0.0f}}) {
    SCOPED_TRACE(c.level);
    EqualLoudness<float> a, b;
    a.setWeights(64, 250.0f, c.level, false);
    b.setWeights(64, 250.0f, c.same, false);
    EXPECT_EQ(a.mLevel, c.same);
    for (int k = 0; k < 64; ++k) EXPECT_EQ(a.mAmpWeights[k], b.mAmpWeights[k]) << k;
  }
}

TEST(EqualLoudness, NormalisedWeightsEachSumToOne) {
  EqualLoudness<float> e;
  e.setWeights(1025, 44100.0f / 2048.0f, 50.0f, true);
  double amp = 0.0, pow = 0.0;
  for (int k = 0; k < 1025; ++k) {
    amp += e.mAmpWeights[k];
    pow += e.mPowWeights[k];
  }
  // Float division of 1025 terms by their float sum: a few hundred ulps at most.
  EXPECT_NEAR(amp, 1.0, 1e-4);
  EXPECT_NEAR(pow, 1.0, 1e-4);
  EXPECT_EQ(e.weightCount(), 1025);
}

TEST(EqualLoudness, EmptySpectrumIsRefusedAfterTheContour) {
  EqualLoudness<float> e;
  e.setWeights(8, 1000.0f, 40.0f, false);
  std::vector<float> const before(e.mPowWeights.begin(), e.mPowWeights.end());
  try {
    e.setWeights(0, 1000.0f, 60.0f, false);
    FAIL();
  } catch (lorvek::error const& err) {
    EXPECT_STREQ(err.what(), "lorvek error: min/max_elem called for empty expression \n");
  }
  EXPECT_EQ(e.mLevel, 60.0f);
  EXPECT_EQ(e.mLp.size(), 30);
  EXPECT_TRUE(e.mAmpWeights.empty());
  EXPECT_EQ(std::vector<float>(e.mPowWeights.begin(), e.mPowWeights.end()), before);
  EXPECT_EQ(e.mFreqs.size(), 30);
}
