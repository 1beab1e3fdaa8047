// One-time set-up of the shared scaling base: double-checked under the instance's envelope
// mutex, the flags read outside it with acquire and published with release.
#include "qln/modules/envelope/EnvScalingBase.h"

#include "qln/foundations/QLNError.h"

// Builds one weight set per bin count and hands out pointers into a fixed array, so a set has to
// stay unchanged once the count covers it. Each set is filled completely before mSetCount is
// raised, which is what lets weightsFor search without the mutex.
QLN_BEGIN_NAMESPACE

void EnvScalingBase::initMeanMode(std::mutex& mutex, int mode) {
  if (mInitFlags.load(std::memory_order_acquire) & kModeSet) return;
  std::lock_guard<std::mutex> lock(mutex);
  if (mInitFlags.load(std::memory_order_relaxed) & kModeSet) return;
  mMeanMode = mode;
  mInitFlags.fetch_or(kModeSet, std::memory_order_release);
}

EnvScalingBase::Weights const* EnvScalingBase::weightsFor(int nBins) const {
  int const n = mSetCount.load(std::memory_order_acquire);
  for (int i = 0; i < n; ++i)
    if (mSets[i].nBins == nBins) return &mSets[i];
  return nullptr;
}

EnvScalingBase::Weights const& EnvScalingBase::prepareWeights(std::mutex& mutex, int nBins, float binHz) {
  if (Weights const* w = weightsFor(nBins)) return *w;
  std::lock_guard<std::mutex> lock(mutex);
  // Another thread may have made this size while this one waited for the lock; without the second
  // search it would take two places.
  if (Weights const* w = weightsFor(nBins)) return *w;
  int const n = mSetCount.load(std::memory_order_relaxed);
  if (n == kMaxSizes)
    throw QLNError("EnvScalingBase::prepareWeights::", "too many FFT sizes for the envelope scaling base\n", eQLNError, -1);
  Weights& set = mSets[n];
  if (n == 0) {
    setWeights(nBins, binHz, 50.0f, true);
    set.amp = mAmpWeights;
    set.pow = mPowWeights;
  } else {
    // Later sizes are computed in a temporary, because setWeights on the base would overwrite the
    // first size's weights.
    EqualLoudness<float> other;
    other.setWeights(nBins, binHz, 50.0f, true);
    set.amp = other.mAmpWeights;
    set.pow = other.mPowWeights;
  }
  set.nBins = nBins;
  mSetCount.store(n + 1, std::memory_order_release);
  mInitFlags.fetch_or(kWeightsSet, std::memory_order_release);
  return set;
}

QLN_END_NAMESPACE
