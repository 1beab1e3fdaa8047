// The candidate-evaluation method: its normalisers, the harmonic numbers of the prime-harmonic
// cost, the costs' empty cases and the dominant-peak shortcut.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "belvof0/F0.h"
#include "belvof0/f0candidates.h"

using namespace BelvoF0;

TEST(F0Candidates, CentroidNormaliser) {
  F0 f0;
  f0.completeInitialisations();  // freq_maximum 8000, f0_minimum 50
  F0Config& c = f0.config();
  struct Case {
    float cpn;
    float sumAF;
    float want;
  };
  // S 2 and f_amax 100: a centroid of sumAF / 2.
  Case const cases[] = {{40, 0, 40}, {-1, 0, 160}, {0, 0, 160}, {-2, 1000, 2 * 5}, {-2, 100, 2}};
  for (Case const& cs : cases) {
    c.centroid_pos_norm = cs.cpn;
    EXPECT_FLOAT_EQ(normaliseur_centroide(c, 2, cs.sumAF, 100), cs.want) << cs.cpn;
  }
}

TEST(F0Candidates, PrimeHarmonicNumbers) {
  for (long m : {1, 2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 121}) EXPECT_TRUE(harmonique_premiere(m)) << m;
  for (long m : {4, 6, 8, 9, 10, 15, 21, 25, 27, 35, 49}) EXPECT_FALSE(harmonique_premiere(m)) << m;
}

TEST(F0Candidates, CostsWithoutUsableEntries) {
  F0 f0;
  f0.completeInitialisations();
  F0Config& c = f0.config();
  std::vector<LocPics> work{{100, 0.5f}, {140, 0.5f}};
  CostInputs const in{1, 1, 1, 1.0f / 160};
  Cursor const end = work.data() + work.size();
  // No entry at or above half of 400 Hz: the weights' sum, 1 with the defaults.
  Cursor cur = work.data();
  EXPECT_FLOAT_EQ(eval_f0_cand(c, 400, cur, end, in, 1.05f), 1);
  EXPECT_EQ(cur, end);
  cur = end;
  EXPECT_EQ(eval_f0_diff_stat(100, cur, end, 1), 1);
  EXPECT_EQ(eval_f0_iprimes(c, 100, end, end, 1), 1);
  EXPECT_EQ(eval_f0_viterbi_match(c, 100, cur, end, 1), 1);
}

TEST(F0Candidates, HarmonicMatchIsBestAtTheTrueF0) {
  F0 f0;
  f0.completeInitialisations();
  F0Config& c = f0.config();
  c.pre_process_exp = 1;
  std::vector<LocPics> work;
  for (int r = 1; r <= 8; ++r) work.push_back({150.f * r, 1.0f / r});
  float S = 0, E = 0;
  for (auto const& w : work) S += w.amp, E += w.amp * w.amp;
  CostInputs const in{S, 1 / S, 1 / std::sqrt(E), 1.0f / 160};
  Cursor const end = work.data() + work.size();
  auto cost = [&](float f) {
    Cursor cur = work.data();
    return eval_f0_cand(c, f, cur, end, in, (c.freq_maximum + f) / c.freq_maximum);
  };
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    c.use_viterbi = mode == 1;
    c.use_iprimes = c.use_diff_stat = mode == 2;
    float const at = cost(150);
    for (float f : {75.f, 100.f, 130.f, 170.f, 300.f}) EXPECT_LT(at, cost(f)) << f;
  }
}

TEST(F0Candidates, DominantPeakShortcut) {
  F0 f0;
  f0.setUseHistoFlag(false);
  f0.setDIPParams(0, 1, 0.5, 1, 0.5, 229, 3);
  f0.setFreqParams(0, 50, 1000, -1);
  f0.completeInitialisations();
  f0.adjustArrays();
  F0Config& c = f0.config();
  // 300 Hz more than 100 times its overtone: taken as it stands, refined by the regression.
  std::vector<struct_pics> p{{0, 0, 1, 0}, {300, 50, 316.2f, 0}, {900, 6, 2, 0}};
  struct_resultats res[3][5];
  std::memset(res, 0xff, sizeof res);
  c.estimate_f0(2, p.data(), res);
  EXPECT_FLOAT_EQ(res[0][0].f0, 300);
  EXPECT_FLOAT_EQ(res[0][0].score, 1);
  EXPECT_FLOAT_EQ(res[0][0].ampl_reelle, 316.2f * 316.2f + 4);
  // The other rows found nothing below cost 1.
  for (int r = 1; r < 3; ++r) {
    EXPECT_EQ(res[r][0].f0, 0);
    EXPECT_EQ(res[r][0].score, 0);
  }
}
