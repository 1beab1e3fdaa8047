// The estimator's facade and configuration: defaults and derived values, the setters' unit
// conversions and clamps, the result ranking and the spectrum without peaks.
#include "belvof0/F0.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

using BelvoF0::F0;
using BelvoF0::F0Config;
using BelvoF0::struct_fft;
using BelvoF0::struct_resultats;

// Bin spacing follows from the FFT size: 16000 / 1024 = 15.625 Hz. With fftsize 0 the size comes
// from the bin count, and 512 or 513 bins lead to the same spacing as an explicit 1024.
TEST(F0Config, DerivedValuesAfterCompleteInitialisations) {
  struct Case {
    char const* name;
    int fftsize, nbins;
    float f0_ana_min;
    float pas_freq;
    int k_min, k_max, nb_max_histo, nb_max_pics;
  };
  Case const cases[] = {
      {"defaults", 0, 512, -1, 15.625f, 0, 512, 320, 256},
      {"size from 513 bins", 0, 513, -1, 15.625f, 0, 512, 320, 256},
      {"size given, 513 bins", 1024, 513, -1, 15.625f, 0, 512, 320, 256},
      {"f0_ana_min 100", 0, 512, 100, 15.625f, 6, 512, 320, 256},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh estimator per row, so that values derived for one case can't carry over into the
    // next.
    F0 f0;
    F0Config& cfg = f0.config();
    cfg.fftsize = c.fftsize;
    cfg.nb_pts_fft = c.nbins;
    cfg.f0_ana_min = c.f0_ana_min;
    // The derivation reads the fields set above, so they have to be in place before this call.
    f0.completeInitialisations();
    EXPECT_FLOAT_EQ(cfg.pas_freq, c.pas_freq);
    // The lower bound is rounded down to a bin: 100 / 15.625 = 6.4 gives 6, while -1 leaves it at
    // 0.
    EXPECT_EQ(cfg.k_min, c.k_min);
    EXPECT_FLOAT_EQ(cfg.freq_maximum, 8000);
    // 8000 / 15.625 = 512, so a 513th bin does not raise the upper bound.
    EXPECT_EQ(cfg.k_max, c.k_max);
    EXPECT_FLOAT_EQ(cfg.freq_subdivisee, 16000);
    EXPECT_EQ(cfg.nb_max_histo, c.nb_max_histo);
    EXPECT_EQ(cfg.nb_max_pics, c.nb_max_pics);
    EXPECT_EQ(cfg.debut, 1);
  }
}

TEST(F0Config, ResetParamsRestoresDefaultsButKeepsVocoderTime) {
  F0 f0;
  F0Config& c = f0.config();
  c.temps_vocodeur = 1;
  c.f0_minimum = 80;
  c.use_histo = 0;
  c.seuil_normalisation_inv = 3;
  c.best_score_count = 3;
  f0.resetParams();
  EXPECT_EQ(c.temps_vocodeur, 1);
  EXPECT_FLOAT_EQ(c.f0_minimum, 50);
  EXPECT_EQ(c.use_histo, 1);
  // The inverse threshold is a linear ratio: 10^(50 / 20) = 316.22775, which is 50 dB.
  EXPECT_FLOAT_EQ(c.seuil_normalisation_inv, 316.22775f);
  EXPECT_EQ(c.best_score_count, 1);
  EXPECT_FLOAT_EQ(c.pre_process_exp, -1);
}

TEST(F0, AmplitudeThresholdInDecibels) {
  F0 f0;
  f0.setAmpThreshParam(50);
  EXPECT_FLOAT_EQ(f0.config().seuil_normalisation_inv, 316.22775f);
  // Reading back takes the logarithm of a single-precision value, hence the tolerance.
  EXPECT_NEAR(f0.getAmpThreshParam(), 50, 1e-4);
  f0.setAmpThreshParam(-500);  // 1e-25: below 1e-20 reads back as 0 dB
  EXPECT_EQ(f0.getAmpThreshParam(), 0);
}

// The count stays within 1 to 3, the row count of the result tables; all three setters that take
// it apply the same limits.
TEST(F0, CandidateCountIsClampedToTheTableRows) {
  std::pair<unsigned long, int> const cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {7, 3}};
  for (auto const& [n, want] : cases) {
    F0 f0;
    f0.setScoreParams(0.3, 0.2, 40, n, 0.5);
    EXPECT_EQ(f0.getBestScoreCount(), want) << n;
    f0.setViterbiparams(0.3, 0.9, 0, 0.5, n);
    EXPECT_EQ(f0.getBestScoreCount(), want) << n;
    f0.setDIPParams(1, 1, 0.5, 1, 0.5, 229, n);
    EXPECT_EQ(f0.getBestScoreCount(), want) << n;
  }
}

TEST(F0, ScoreParamsSwitchTheOtherEvaluationsOff) {
  F0 f0;
  // Turns Viterbi on first, so that the check after setScoreParams sees a real change.
  f0.setViterbiparams(0.2, 0.8, 0, 0.7, 2);
  EXPECT_TRUE(f0.config().use_viterbi);
  f0.setScoreParams(0.3, 0.2, 40, 1, 0.5);
  F0Config const& c = f0.config();
  EXPECT_FALSE(c.use_viterbi);
  EXPECT_FALSE(f0.getIsDIP());
  // The weights are held in single precision: the getter returns 0.3f widened to double, which
  // differs from 0.3 by more than EXPECT_DOUBLE_EQ allows.
  EXPECT_DOUBLE_EQ(f0.getSpecMatchWeight(), 0.3f);
  EXPECT_DOUBLE_EQ(f0.getEnvDifWeight(), 0.2f);
  EXPECT_DOUBLE_EQ(f0.getCentroidPosNorm(), 40);
  EXPECT_FLOAT_EQ(c.pre_process_exp, 0.5f);
}

TEST(F0, DIPParamsNeedOnePositiveWeight) {
  F0 f0;
  f0.setViterbiparams(0.3, 0.9, 0, 0.8, 2);
  try {
    f0.setDIPParams(0, 0, 0.25, 2, 0.1, 100, 3);
    FAIL() << "no error";
  } catch (std::runtime_error const& e) {
    EXPECT_STREQ(e.what(), "F0::setDIPr at least one of the weights for iprimes and freq_diff_stat has to be > 0");
  }
  // A reference to the live configuration, so the checks after the second setDIPParams call see
  // its new values.
  F0Config const& c = f0.config();
  // The weights and exponents are stored before the check; the rest keeps its value.
  EXPECT_FLOAT_EQ(c.pre_process_exp, 0.25f);
  EXPECT_FLOAT_EQ(c.anti_harmonic_peak_weight, 2);
  EXPECT_TRUE(c.use_viterbi);
  // From here on, the rejected call's 0.1, 100 and 3 must not show up.
  EXPECT_FLOAT_EQ(c.primes_weight_exp, 0.8f);
  EXPECT_FLOAT_EQ(c.erb_freq_ctrl, 229);
  EXPECT_EQ(c.best_score_count, 2);

  // One positive weight is enough; the zero one merely switches its own criterion off.
  f0.setDIPParams(0, 0.5, 0.5, 1, 0.5, 229, 1);
  EXPECT_TRUE(f0.getIsDIP());
  EXPECT_FALSE(c.use_iprimes);
  EXPECT_TRUE(c.use_diff_stat);
  EXPECT_FALSE(c.use_viterbi);
  EXPECT_EQ(f0.getIPrimesWeight(), 0);
  EXPECT_DOUBLE_EQ(f0.getDiffStatWeight(), 0.5);
}

TEST(F0Config, ClasseResultatKeepsDecreasingScoresNewcomerFirstOnTies) {
  struct_resultats table[3][5] = {};
  float const scores[] = {0.5f, 0.7f, 0.7f, 0.2f};
  // 101 goes ahead of 100, 102 ties with 101 and is placed before it, and 103 goes last, leaving
  // the fifth slot zero. The last argument picks the row.
  for (int i = 0; i < 4; ++i) F0Config::classe_resultat({100.f + i, scores[i], 0, 0}, table, 1);
  float const wantF0[] = {102, 101, 100, 103, 0};
  float const wantScore[] = {0.7f, 0.7f, 0.5f, 0.2f, 0};
  for (int s = 0; s < 5; ++s) {
    EXPECT_EQ(table[1][s].f0, wantF0[s]) << s;
    EXPECT_EQ(table[1][s].score, wantScore[s]) << s;
  }
  for (int s = 0; s < 5; ++s) EXPECT_EQ(table[0][s].f0, 0);
  // A full row drops a candidate below all five and loses its last slot to a better one.
  F0Config::classe_resultat({200, 0.6f, 0, 0}, table, 1);
  // 200 at 0.6 went between 101 and 100, pushing the zero entry out; 300 at 0.1 is below 103's 0.2
  // and is not stored.
  F0Config::classe_resultat({300, 0.1f, 0, 0}, table, 1);
  float const full[] = {102, 101, 200, 100, 103};
  for (int s = 0; s < 5; ++s) EXPECT_EQ(table[1][s].f0, full[s]) << s;
}

TEST(F0, SpectrumWithoutPeaksReportsTheNullF0) {
  for (bool histo : {true, false}) {
    SCOPED_TRACE(histo ? "histogram" : "candidates");
    F0 f0;
    f0.setUseHistoFlag(histo);
    f0.setScoreParams(0.26, 0.14, -1, 3, 0.5);
    f0.config().resultats_p = 1;
    f0.config().f0_spectre_nul = 77;
    // Settings come first, then the derived values, then the arrays, before a spectrum is
    // analysed.
    f0.completeInitialisations();
    f0.adjustArrays();
    std::vector<struct_fft> spec(512, struct_fft{0, 5});
    struct_resultats ri[3][5], rp[3][5];
    // All-ones bytes read as NaN in floating point, which equals nothing, so the checks below pass
    // only for entries the call has written.
    std::memset(ri, 0xff, sizeof ri);
    std::memset(rp, 0xff, sizeof rp);
    f0.f0_sur_un_spectre(0, spec.data(), ri, rp);
    for (int r = 0; r < 3; ++r)
      for (int s = 0; s < 5; ++s) {
        // Each candidate row gets the configured null value in its first slot and zeros after it.
        EXPECT_EQ(ri[r][s].f0, s == 0 ? 77 : 0);
        EXPECT_EQ(rp[r][s].f0, s == 0 ? 77 : 0);
        EXPECT_EQ(ri[r][s].score, 0);
      }
    EXPECT_EQ(spec[10].mag, 0);  // gain 1: unchanged
    EXPECT_EQ(spec[10].unused, 5);
  }
}
