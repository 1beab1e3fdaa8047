// What the envelope processors of one engine instance share for level scaling: the
// equal-loudness weights (one set per FFT size) and the mean-level mode, each made once.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/qln_namespace.h"
#include "qln/modules/envelope/EqualLoudness.h"

QLN_BEGIN_NAMESPACE

class EnvScalingBase : public EqualLoudness<float> {
 public:
  // Inside the class: the interface's transform records have a mode enum of this name.
  enum MeanEnv_Mode_E {
    MeanEnv_PercMean = 0,  // energy under the equal-loudness power weights
    MeanEnv_Ener = 1,      // mean energy
    MeanEnv_MeanLog = 2,   // mean log amplitude of the mirrored spectrum
    MeanEnv_Dynamic = 3,   // cepstrally smoothed envelope
  };
  static constexpr uint8_t kWeightsSet = 1;
  static constexpr uint8_t kModeSet = 2;
  // FFT sizes one instance can scale at once; far more than its analyses and syntheses use.
  static constexpr int kMaxSizes = 8;

  struct Weights {
    int nBins = 0;
    LorvekVector<float> amp;
    LorvekVector<float> pow;
  };

  // The first call of an instance fixes the mode; later ones change nothing.
  void initMeanMode(std::mutex& mutex, int mode);
  // The weights of nBins bins at 50 phon, normalised, made by the first processor of that
  // size under `mutex` (the instance's first size also in the base part). Throws QLNError
  // when more than kMaxSizes sizes are asked for.
  Weights const& prepareWeights(std::mutex& mutex, int nBins, float binHz);
  // The weights made for nBins bins; null when none were. Lock-free.
  Weights const* weightsFor(int nBins) const;
  int weightSets() const { return mSetCount.load(std::memory_order_acquire); }

  int mMeanMode = MeanEnv_PercMean;
  std::atomic<uint8_t> mInitFlags{0};

 private:
  std::array<Weights, kMaxSizes> mSets;
  std::atomic<int> mSetCount{0};  // sets published, with release
};

QLN_END_NAMESPACE
