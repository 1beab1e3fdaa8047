// The facade's setters that do more than store one field: unit conversions, the evaluation
// method's switches and the clamp of the number of candidates.
#include "belvof0/F0.h"

#include <cmath>
#include <stdexcept>

namespace BelvoF0 {

namespace {

// The candidate method returns 1 to 3 candidates; the result tables have three rows.
int clampCount(unsigned long n) { return n == 0 ? 1 : (n > 3 ? 3 : static_cast<int>(n)); }

}  // namespace

// Both sizes are stored as given: neither is derived from the other, so a caller that changes one
// must pass the matching value of the other.
void F0::setFFTSizeParam(int fftsize, int nbins) {
  mConfig->fftsize = fftsize;
  mConfig->nb_pts_fft = nbins;
}

void F0::setFreqParams(double fmax, double f0min, double f0max, double fl) {
  mConfig->freq_maximum = static_cast<float>(fmax);
  mConfig->f0_minimum = static_cast<float>(f0min);
  mConfig->f0_maximum = static_cast<float>(f0max);
  mConfig->f0_ana_min = static_cast<float>(fl);
}

// Turns decibels into a linear amplitude factor, 10^(dB/20), written as an exponential with ln 10
// = 2.302585...: 40 dB is stored as 100, 0 dB as 1 and -20 dB as 0.1.
void F0::setAmpThreshParam(double dB) {
  mConfig->seuil_normalisation_inv = static_cast<float>(std::exp(dB * 2.302585092994 / 20));
}

// The inverse of setAmpThreshParam: a stored 100 reads back as 40 dB. Factors under 1e-20, zero
// included, give 0 instead of going to the logarithm, which has no finite value at zero.
double F0::getAmpThreshParam() const {
  float inv = mConfig->seuil_normalisation_inv;
  return inv < 1e-20f ? 0.0 : 20.0f * std::log10(inv);
}

// Selects the score method by clearing the flags of the other two. The unused weights go back to a
// neutral 1, and n is brought into 1 to 3: 0 becomes 1, 7 becomes 3.
void F0::setScoreParams(double specma, double envwei, double cgnorm, unsigned long n, double preexp) {
  F0Config& c = *mConfig;
  c.spec_match_weight = static_cast<float>(specma);
  c.env_dif_weight = static_cast<float>(envwei);
  c.centroid_pos_norm = static_cast<float>(cgnorm);
  c.use_iprimes = 0;
  c.use_diff_stat = 0;
  c.iprimes_weight = 1;
  c.diff_stat_weight = 1;
  c.pre_process_exp = static_cast<float>(preexp);
  c.use_viterbi = 0;
  c.best_score_count = clampCount(n);
}

// A term is on only when its weight is positive, so passing 0 for one weight leaves the other to
// work alone.
void F0::setDIPParams(double iprimes, double diffstat, double preexp, double anti, double wfexp,
                      double erbfreq, unsigned long n) {
  F0Config& c = *mConfig;
  c.use_iprimes = iprimes > 0;
  c.iprimes_weight = static_cast<float>(iprimes);
  c.use_diff_stat = diffstat > 0;
  c.diff_stat_weight = static_cast<float>(diffstat);
  c.pre_process_exp = static_cast<float>(preexp);
  c.anti_harmonic_peak_weight = static_cast<float>(anti);
  // Checked after the flags, both weights and the two fields above are written: when this throws,
  // those hold the new values while the fields below keep their earlier ones.
  if (!c.use_iprimes && !c.use_diff_stat)
    throw std::runtime_error("F0::setDIPr at least one of the weights for iprimes and freq_diff_stat has to be > 0");
  c.use_viterbi = 0;
  c.primes_weight_exp = static_cast<float>(wfexp);
  c.erb_freq_ctrl = static_cast<float>(erbfreq);
  c.best_score_count = clampCount(n);
}

// Selects the Viterbi method and switches both DIP terms off. pre_process_exp and
// anti_harmonic_peak_weight are not touched and keep what an earlier setter gave them.
void F0::setViterbiparams(double dfstd, double maxabs, double third, double wfexp, unsigned long n) {
  F0Config& c = *mConfig;
  c.use_iprimes = 0;
  c.use_diff_stat = 0;
  c.iprimes_weight = 1;
  c.diff_stat_weight = 1;
  c.use_viterbi = 1;
  c.df_std = static_cast<float>(dfstd);
  c.max_abs_freq_dif = static_cast<float>(maxabs);
  c.viterbi_reserve = static_cast<float>(third);
  c.primes_weight_exp = static_cast<float>(wfexp);
  c.best_score_count = clampCount(n);
}

}  // namespace BelvoF0
