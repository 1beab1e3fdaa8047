// The f0 estimator's facade: owns one configuration, sets and reads its parameters, and runs the
// estimate of one magnitude spectrum into ranked candidate tables.
#pragma once

#include <memory>

#include "belvof0/f0config.h"

namespace BelvoF0 {

// The configuration is created in the constructor and lives as long as the object, so the methods
// use the pointer without testing it. Copying is deleted, which keeps one configuration to one
// facade.
class F0 {
 public:
  F0() { initConfig(); }
  ~F0() = default;
  F0(F0 const&) = delete;
  F0& operator=(F0 const&) = delete;

  void resetParams() { mConfig->resetParams(); }
  void completeInitialisations() { mConfig->complete_initialisations(); }
  // Reallocates every working array; throws std::bad_alloc.
  void adjustArrays() { mConfig->f0_alloc(); }

  // The flags are written from a bool and read back with a test against zero, so a nonzero value
  // put there through config() also reads as true.
  void setUseHistoFlag(bool on) { mConfig->use_histo = on; }
  bool getUseHistoFlag() const { return mConfig->use_histo != 0; }
  void setUsePeakSalience(bool on) { mConfig->use_peak_salience = on; }
  bool getUsePeakSalience() const { return mConfig->use_peak_salience != 0; }
  void setDebugFlag(bool on) { mConfig->debug = on; }
  void setVerboseFlag(bool on) { mConfig->verbose = on; }
  void setDelta_f0Param(float delta) { mConfig->delta_f0 = delta; }
  void setSRateParam(double sr) { mConfig->freq_ech = static_cast<float>(sr); }
  void setFFTSizeParam(int fftsize, int nbins);
  void setFreqParams(double fmax, double f0min, double f0max, double fl);
  // The four getters mirror setFreqParams under other names: getF0AnaMax reads its first argument,
  // fmax, and getF0AnaMin its last, fl. Values pass through float, so 0.1 comes back as about
  // 0.1000000015.
  double getF0Min() const { return mConfig->f0_minimum; }
  double getF0Max() const { return mConfig->f0_maximum; }
  double getF0AnaMax() const { return mConfig->freq_maximum; }
  double getF0AnaMin() const { return mConfig->f0_ana_min; }
  void setAmpThreshParam(double dB);
  double getAmpThreshParam() const;
  // Stored without conversion, unlike the amplitude threshold, which is given in dB.
  void setHarmThreshParam(double t) { mConfig->seuil_harmo = static_cast<float>(t); }
  double getHarmThreshParam() const { return mConfig->seuil_harmo; }
  void setSubDivParam(double s) { mConfig->subdivision = static_cast<float>(s); }
  void setScoreParams(double specma, double envwei, double cgnorm, unsigned long n, double preexp);
  // Throws std::runtime_error when neither weight is positive.
  void setDIPParams(double iprimes, double diffstat, double preexp, double anti, double wfexp,
                    double erbfreq, unsigned long n);
  void setViterbiparams(double dfstd, double maxabs, double third, double wfexp, unsigned long n);
  double getSpecMatchWeight() const { return mConfig->spec_match_weight; }
  double getEnvDifWeight() const { return mConfig->env_dif_weight; }
  double getCentroidPosNorm() const { return mConfig->centroid_pos_norm; }
  int getBestScoreCount() const { return mConfig->best_score_count; }
  double getPrimesWeightExp() const { return mConfig->primes_weight_exp; }
  double getPrimesErbFreqCtrl() const { return mConfig->erb_freq_ctrl; }
  // False after both setScoreParams and setViterbiparams, so it does not tell those two methods
  // apart; use_viterbi does.
  bool getIsDIP() const { return mConfig->use_iprimes || mConfig->use_diff_stat; }
  // Reports 0 while the term is off, because the other setters leave a neutral 1 in the stored
  // weight. Handing that 1 to setDIPParams would switch the term on.
  double getIPrimesWeight() const { return mConfig->use_iprimes ? mConfig->iprimes_weight : 0.0; }
  double getDiffStatWeight() const { return mConfig->use_diff_stat ? mConfig->diff_stat_weight : 0.0; }

  // Each table is passed as a pointer to rows of five results, so the caller supplies
  // two-dimensional arrays; with three rows, res_i[2][4] is the last of 15 entries.
  void f0_sur_un_spectre(double time, struct_fft* spectrum, struct_resultats (*res_i)[5],
                         struct_resultats (*res_p)[5]) {
    mConfig->f0_sur_un_spectre(time, spectrum, res_i, res_p);
  }
  void test_init_param() const { mConfig->test_init_param(); }

  // Direct access skips the setters' work: a best_score_count written here is not limited to 3,
  // and seuil_normalisation_inv takes the linear factor, not dB. The reference is valid only while
  // this object lives.
  F0Config& config() { return *mConfig; }
  F0Config const& config() const { return *mConfig; }

 private:
  // Called by the constructor alone. A later call would destroy the old configuration and leave
  // references obtained from config() dangling.
  void initConfig() { mConfig = std::make_unique<F0Config>(); }
  std::unique_ptr<F0Config> mConfig;
};

}  // namespace BelvoF0
