// Spectrum normalisation, both peak pickers with their interpolations, and the peak salience.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "belvof0/F0.h"

using BelvoF0::F0;
using BelvoF0::F0Config;
using BelvoF0::struct_fft;
using BelvoF0::struct_pics;

namespace {

std::vector<struct_fft> spectrum(std::vector<float> const& head, int n = 64, float rest = 1) {
  std::vector<struct_fft> s(size_t(n), struct_fft{rest, 0});
  for (size_t k = 0; k < head.size(); ++k) s[k].mag = head[k];
  return s;
}

// A configuration of 64 bins of 15.625 Hz with its arrays.
void prepare(F0& f0, float f0_ana_min = -1) {
  f0.config().nb_pts_fft = 64;
  f0.config().fftsize = 1024;
  f0.config().f0_ana_min = f0_ana_min;
  f0.completeInitialisations();
  f0.adjustArrays();
}

}  // namespace

TEST(F0Normalisation, ScalesTheMaximumToTheThresholdOverAFloorOfOne) {
  F0 f0;
  prepare(f0, 4 * 15.625f);  // k_min 4
  F0Config& c = f0.config();
  ASSERT_EQ(c.k_min, 4);
  auto s = spectrum({100, 0.5f, 0, 0, 0.001f, 2, 10, 3}, 64, 0);
  float g = c.normaliser_le_spectre(s.data());
  EXPECT_FLOAT_EQ(g, 316.22775f / 10);
  EXPECT_FLOAT_EQ(c.max_spectre, 10);
  EXPECT_FLOAT_EQ(c.freq_max_spectre, 6 * 15.625f);
  EXPECT_FLOAT_EQ(s[0].mag, 316.22775f);  // below k_min: limited to the new maximum
  EXPECT_FLOAT_EQ(s[1].mag, 0.5f * g);
  EXPECT_EQ(s[2].mag, 1);
  EXPECT_EQ(s[4].mag, 1);
  EXPECT_FLOAT_EQ(s[6].mag, 316.22775f);
  EXPECT_EQ(s[40].mag, 1);

  auto zero = spectrum({}, 64, 0);
  EXPECT_EQ(c.normaliser_le_spectre(zero.data()), 1);
  EXPECT_EQ(zero[5].mag, 0);
}

TEST(F0Lagrange, MaximumOfTheCubicThroughFourSamples) {
  struct Case {
    char const* name;
    double y[4];
    float x, value;
  };
  Case const cases[] = {
      // -(x - 1.3)^2 + 5: no cubic term, the parabola's vertex.
      {"parabola", {3.31, 4.91, 4.51, 2.11}, 1.3f, 5.0f},
      // -x^3 + 3x + 2: maximum 4 at x = 1.
      {"cubic", {2, 4, 0, -16}, 1.0f, 4.0f},
      // x^3 + x has no stationary point: the larger inner sample stands.
      {"no stationary point", {0, 2, 10, 30}, 2.0f, 10.0f},
      {"no stationary point, falling", {0, -2, -10, -30}, 1.0f, -2.0f},
  };
  F0 f0;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    f0.config().lagrange(c.y[0], c.y[1], c.y[2], c.y[3]);
    EXPECT_NEAR(f0.config().freq_max_spectre, c.x, 1e-5);
    EXPECT_NEAR(f0.config().max_spectre, c.value, 1e-5);
  }
}

TEST(F0Pickers, CasesForBothPickers) {
  // Magnitudes after normalisation (floor 1); -1 for "no peak".
  struct Case {
    char const* name;
    std::vector<float> a;
    int defaultPeaks;
    int saliencePeaks;
    float salienceBin;  // exact bin of the alternative picker's peak
  };
  Case const cases[] = {
      {"all at the floor", {}, 0, 0, -1},
      {"symmetric single-bin peak", {1, 1, 1, 1, 1, 2, 5, 2, 1}, 1, 1, 6},
      {"flat two-bin top", {1, 1, 1, 1, 1, 2, 5, 5, 2, 1}, 1, 1, 7},
      {"three-bin plateau", {1, 1, 1, 1, 1, 2, 5, 5, 5, 2, 1}, 0, 0, -1},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    F0 f0;
    prepare(f0);
    F0Config& cfg = f0.config();
    auto s = spectrum(c.a);
    std::vector<struct_pics> pics(64);
    int n = cfg.trouver_les_pics(s.data(), pics.data());
    EXPECT_EQ(pics[0].ampl_lin, 1);
    if (c.name != std::string("three-bin plateau")) {
      EXPECT_EQ(n, c.defaultPeaks);
    }
    if (c.defaultPeaks == 1) {
      float bin = pics[1].freq / cfg.pas_freq;
      if (c.salienceBin == 7) {
        // Between the two equal bins, found once.
        EXPECT_GT(bin, 6);
        EXPECT_LT(bin, 7);
      } else {
        // A cubic through four samples of a symmetric peak leans towards the fourth: within a
        // quarter bin.
        EXPECT_NEAR(bin, 6, 0.25);
      }
      EXPECT_NEAR(pics[1].ampl, 20 * std::log10(pics[1].ampl_lin), 1e-4);
    }
    int m = cfg.findPics2(s.data(), pics.data());
    EXPECT_EQ(m, c.saliencePeaks);
    if (c.saliencePeaks == 1 && c.salienceBin == 6) {
      EXPECT_FLOAT_EQ(pics[1].freq, 6 * cfg.pas_freq);
      EXPECT_FLOAT_EQ(pics[1].ampl_lin, 5);
    }
    if (c.saliencePeaks == 1 && c.salienceBin == 7) {
      // The right bin of a plateau, the vertex half a bin to the left.
      EXPECT_NEAR(pics[1].freq / cfg.pas_freq, 6.5, 1e-5);
    }
  }
}

TEST(F0Pickers, PeakAtTheFirstBinsHasNoLeftNeighbour) {
  F0 f0;
  prepare(f0);
  auto s = spectrum({1, 10, 2, 1});
  std::vector<struct_pics> pics(64);
  int n = f0.config().trouver_les_pics(s.data(), pics.data());
  ASSERT_EQ(n, 1);
  EXPECT_NEAR(pics[1].freq / f0.config().pas_freq, 1, 0.25);
}

TEST(F0Pickers, PeakSalienceSumsTheLobe) {
  F0 f0;
  prepare(f0);
  F0Config& c = f0.config();
  // Lobe of bin 4: 2 + 4 on the left (the floor stops), 4 + 3/2 on the right (bin 7 rises
  // again); lobe of bin 7: 3/2 on the left, 3.5 on the right. (Both vertices lie at or right of
  // their bins: the walk starts at the integer part of the peak's bin position.)
  auto s = spectrum({1, 1, 2, 4, 8, 4, 3, 5, 3.5f, 1});
  std::vector<struct_pics> pics(64);
  int n = c.findPics2(s.data(), pics.data());
  ASSERT_EQ(n, 2);
  EXPECT_EQ(c.get_peak_salience(s.data(), n, pics.data()), 2);
  EXPECT_FLOAT_EQ(pics[1].salience, 8 + 6 + 5.5f);
  EXPECT_FLOAT_EQ(pics[2].salience, 5 + 1.5f + 3.5f);

  // An equal step continues on the first step only.
  auto t = spectrum({1, 1, 6, 6, 6, 9, 6, 6, 6, 1, 1, 1, 4, 1});
  n = c.findPics2(t.data(), pics.data());
  ASSERT_EQ(n, 2);
  c.get_peak_salience(t.data(), n, pics.data());
  EXPECT_FLOAT_EQ(pics[1].salience, 9 + (6 + 6) + (6 + 6));

  // One peak: nothing computed.
  auto u = spectrum({1, 1, 1, 2, 7, 2});
  n = c.findPics2(u.data(), pics.data());
  ASSERT_EQ(n, 1);
  pics[1].salience = 42;
  c.get_peak_salience(u.data(), n, pics.data());
  EXPECT_EQ(pics[1].salience, 42);
}
