// The harmonic histogram: the band grid, the votes of single peaks with their ranks, the last
// band filled and the band sums.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "belvof0/F0.h"

using BelvoF0::F0;
using BelvoF0::F0Config;
using BelvoF0::struct_pics;

namespace {

// Defaults: 16 kHz, 512 bins, f0 50..200 Hz, 320 bands.
void prepare(F0& f0) {
  f0.completeInitialisations();
  f0.adjustArrays();
}

std::vector<struct_pics> peaks(std::vector<float> const& freqs, float ampl = 30) {
  std::vector<struct_pics> p{{0, 0, 1, 0}};
  for (float f : freqs) p.push_back({f, ampl, 31.6f, 0});
  return p;
}

std::set<int> ranksOf(F0Config const& c, int peak) {
  std::set<int> r;
  for (int k = 0; k < c.nb_max_histo; ++k)
    if (c.histo[k][peak]) r.insert(c.histo[k][peak]);
  return r;
}

}  // namespace

TEST(F0Histogram, BandGrid) {
  F0 f0;
  prepare(f0);
  F0Config const& c = f0.config();
  std::pair<float, int> const cases[] = {{200, 240}, {50, 0}, {40, 0}, {9000, 319}, {8000, 318}};
  for (auto const& [f, k] : cases) EXPECT_EQ(c.freq_to_k(f), k) << f;
  EXPECT_FLOAT_EQ(c.k_to_freq(0), 50);
  EXPECT_FLOAT_EQ(c.k_to_freq(240), 200);
}

TEST(F0Histogram, VotesOfSinglePeaks) {
  struct Case {
    float freq;
    std::set<int> ranks;
  };
  // 390 Hz: rank 1 is above f0_maximum, 390/8 below f0_minimum ends the ranks; 400/2 = 200 Hz is
  // not below f0_maximum.
  Case const cases[] = {{390, {2, 3, 4, 5, 6, 7}}, {400, {3, 4, 5, 6, 7}}, {120, {1, 2}}};
  for (Case const& cs : cases) {
    SCOPED_TRACE(cs.freq);
    F0 f0;
    prepare(f0);
    F0Config& c = f0.config();
    auto p = peaks({cs.freq});
    c.construire_histo(1, p.data(), c.histo);
    EXPECT_EQ(c.k_histo_max, 263);  // freq_to_k(1.4 x 200 Hz)
    EXPECT_EQ(ranksOf(c, 1), cs.ranks);
    // Each rank's band holds the sub-harmonic.
    for (int w : cs.ranks) EXPECT_EQ(c.histo[c.freq_to_k(cs.freq / w)][1], w) << w;
    c.clear_histo(c.histo, 1);
    EXPECT_TRUE(ranksOf(c, 1).empty());
    EXPECT_EQ(c.k_histo_max, 0);
  }
}

TEST(F0Histogram, PeakAtTheTopFrequencyEndsTheVote) {
  F0 f0;
  prepare(f0);
  F0Config& c = f0.config();
  auto p = peaks({300, 8000, 450});
  c.construire_histo(3, p.data(), c.histo);
  EXPECT_FALSE(ranksOf(c, 1).empty());
  EXPECT_TRUE(ranksOf(c, 2).empty());
  EXPECT_TRUE(ranksOf(c, 3).empty());
}

TEST(F0Histogram, BandSums) {
  F0 f0;
  prepare(f0);
  F0Config& c = f0.config();
  auto p = peaks({300, 450, 600});
  p[1].ampl = 10;
  p[2].ampl = 20;
  p[3].ampl = 40;
  c.construire_histo(3, p.data(), c.histo);
  std::vector<float> sums(size_t(c.nb_max_histo), -1);

  c.histo_non_pondere = 1;
  c.sommer_bandes_histo(3, p.data(), c.histo, sums.data());
  for (int k = 0; k < c.nb_max_histo; ++k) {
    float want = 0;
    for (int i = 1; i <= 3; ++i)
      if (k < c.k_histo_max && c.histo[k][i]) want += p[size_t(i)].ampl;
    EXPECT_FLOAT_EQ(sums[size_t(k)], want) << k;
  }

  c.histo_non_pondere = 0;
  c.sommer_bandes_histo(3, p.data(), c.histo, sums.data());
  // 150 Hz explains all three exactly: their full levels; bands beside it lose weight.
  int k150 = c.freq_to_k(150);
  EXPECT_FLOAT_EQ(sums[size_t(k150)], 70);
  EXPECT_LT(sums[size_t(k150 + 3)], 70);
  EXPECT_GE(sums[size_t(k150 + 3)], 0);
  for (int k = c.k_histo_max; k < c.nb_max_histo; ++k) EXPECT_EQ(sums[size_t(k)], 0);
}
