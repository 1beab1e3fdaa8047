// The histogram method's candidates: maxima of the band sums, the nearest maximum, the harmonic
// tolerance weight, the irregularity of harmonic levels and the share of strong harmonics.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "belvof0/F0.h"

using BelvoF0::F0;
using BelvoF0::F0Config;
using BelvoF0::struct_pics;
using BelvoF0::struct_pics_histo;
using BelvoF0::struct_resultats;

TEST(F0Heuristics, MaximaOfTheBandSums) {
  F0 f0;
  F0Config& c = f0.config();
  c.nb_max_histo = 5;
  float const s[] = {5, 3, 4, 4, 2};
  struct_pics_histo out[5];
  ASSERT_EQ(c.trouver_les_pics_histo(s, out), 3);
  EXPECT_EQ(out[0].k, 1);
  EXPECT_EQ(out[1].k, 2);
  EXPECT_EQ(out[2].k, 3);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(out[j].f0, 0);

  float const zero[] = {0, 0, 0, 0, 0};
  EXPECT_EQ(c.trouver_les_pics_histo(zero, out), 0);
  c.nb_max_histo = 2;
  EXPECT_EQ(c.trouver_les_pics_histo(s, out), 0);
}

TEST(F0Heuristics, StrongestUnusedMaximumAndNearestMaximum) {
  F0 f0;
  f0.completeInitialisations();  // 320 bands of 16000 / (320 - k) Hz
  F0Config& c = f0.config();
  std::vector<float> s(320, 0);
  s[100] = 5;
  s[140] = 9;
  s[160] = 9;
  s[180] = 3;
  struct_pics_histo list[] = {{100, 0}, {140, 0}, {160, 0}, {180, 0}};
  EXPECT_EQ(c.pic_max_histo(s.data(), list, 4), 1);  // the first of the largest
  list[1].f0 = 1;
  EXPECT_EQ(c.pic_max_histo(s.data(), list, 4), 2);
  EXPECT_EQ(c.pic_max_histo(s.data(), list, 0), -1);
  // Band 150 lies 10 bands from 140 and 160: the lower sum wins, the later on equal sums.
  EXPECT_EQ(c.chercher_pic(s.data(), 4, list, c.k_to_freq(150)), 2);
  s[160] = 10;
  EXPECT_EQ(c.chercher_pic(s.data(), 4, list, c.k_to_freq(150)), 1);
  EXPECT_EQ(c.chercher_pic(s.data(), 4, list, c.k_to_freq(178)), 3);
}

TEST(F0Heuristics, HarmonicToleranceWeight) {
  F0 f0;
  std::pair<float, float> const cases[] = {{0.0f, 1}, {0.04f, 1}, {0.05f, 1}, {0.225f, 0.25f}, {0.4f, 0}, {0.41f, 0}};
  for (auto const& [x, w] : cases) EXPECT_NEAR(f0.config().coeff_h(x), w, 1e-6) << x;
}

TEST(F0Heuristics, IrregularityOfHarmonicLevels) {
  F0 f0;
  F0Config const& c = f0.config();
  struct Case {
    char const* name;
    std::vector<float> levels;  // dB of harmonics 1.. at r x 100 Hz
    double irr;
  };
  Case const cases[] = {
      {"one harmonic", {30}, 1},
      {"on a line through the origin", {3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 36}, 1},
      // The first harmonic 10 dB below the chord to the second: sd 10, st 50.
      {"dip below the chord", {10, 40}, 2.0 * 10 / 50 + 1},
      // A concave profile lies above its chords: nothing to add.
      {"concave", {20, 30, 35, 36}, 1},
  };
  for (Case const& cs : cases) {
    SCOPED_TRACE(cs.name);
    std::vector<struct_pics> p{{0, 0, 1, 0}};
    std::array<int, 1024> harmo{};
    for (size_t r = 1; r <= cs.levels.size(); ++r) {
      p.push_back({100.f * r, cs.levels[r - 1], 1, 0});
      harmo[r] = int(r);
    }
    EXPECT_NEAR(c.irregularite(100, int(cs.levels.size()), harmo.data(), p.data()), cs.irr, 1e-6);
  }
}

TEST(F0Heuristics, HarmonicListRegressionAndStrongShare) {
  F0 f0;
  F0Config const& c = f0.config();
  // Ranks 1 to 4 of 100 Hz, rank 3 missing (the dummy peak 0).
  std::vector<struct_pics> p{{0, 0, 1, 0}, {101, 10, 2, 0}, {199, 2, 1, 0}, {405, 5, 1, 0}};
  int const harmo[] = {0, 1, 2, 0, 3};
  // 30 % of the strongest (10 dB) is 3 dB: ranks 1 and 4 of 4.
  EXPECT_FLOAT_EQ(c.pourcent_harmoniques(4, harmo, p.data()), 0.5f);
  EXPECT_FLOAT_EQ(c.pourcent_harmoniques(0, harmo, p.data()), 0);
  EXPECT_FLOAT_EQ(F0Config::amplitude_lineaire_non_ponderee(4, harmo, p.data()), 4 + 1 + 1);
  float want = (2 * 1 * 101.f + 1 * 2 * 199.f + 1 * 4 * 405.f) / (2 + 4 + 16);
  EXPECT_FLOAT_EQ(c.f0_regression_n(77, 4, harmo, p.data()), want);
  EXPECT_FLOAT_EQ(c.f0_regression_n(77, 0, harmo, p.data()), 77);
  // a_p: deviations 0.01, 0.01 and 0.05 of f0 are all inside the full-weight zone.
  EXPECT_FLOAT_EQ(c.amplitude_ponderee(100, 4, harmo, p.data()), 17);
}

TEST(F0Heuristics, FlatBandSumsLeaveEveryRowEmpty) {
  F0 f0;
  f0.completeInitialisations();
  f0.adjustArrays();
  F0Config& c = f0.config();
  std::vector<float> s(size_t(c.nb_max_histo), 0);
  std::vector<struct_pics> p{{0, 0, 1, 0}, {100, 0, 1, 0}};
  struct_resultats ri[3][5], rp[3][5];
  std::memset(ri, 0, sizeof ri);
  std::memset(rp, 0, sizeof rp);
  c.calcul_scores_harmoniques_max_histo(1, p.data(), c.histo, s.data(), c.pics_histo, ri, rp, 1, 1);
  for (auto const& row : ri) EXPECT_EQ(row[0].f0, 0);
}
