// The envelope processor's frame operations: the reference energies measured before
// transposition and the neutral source of silent frames.
#include <cmath>
#include <string>

#include "qln/foundations/QLNError.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/frames/transposition_means.h"

// Stores in mEnvWeights the energies that applyEnv later compares with its result, so
// prepEnvWeights has to see the amplitudes before applyEnv changes them; it only reads them.
// Silent frames instead get a source of zeros in log form, a gain of 1 that leaves an envelope
// unchanged when added.
QLN_BEGIN_NAMESPACE

void EnvelopeProcessor::prepEnvWeights(DataFrameAna* ana) {
  FrameHeader const& h = ana->fhead;
  auto const& amp = ana->mAmp;
  float const K = static_cast<float>(h.mEnvTransFactor);
  bool const sourceModel = ana->mExSourceFilAmp.mData.size() != 0;

  if (mShapeInvariant && (mVufPrewarp || sourceModel || mNeedSinPeakModels) && std::fabs(K - 1.0f) > 1.1920929e-7f) {
    double const vuf = ana->getHeaderExt("qln::EnvelopeProcessor::prepEnvWeights").mVUF;
    double v = vuf;
    if (mVufPrewarp && sourceModel && !mNeedSinPeakModels && K < 1.0f) v = vuf / K;
    int const last = amp.size() - 1;
    // Adding 0.5 before rounding moves a fractional position to the bin above: 46.2 becomes 46.7
    // and ends the band at bin 47. applyEnv rounds the same way.
    double const top = std::nearbyint(v / mBinFreq + 0.5);
    int const e = last < 0 ? -1 : static_cast<int>(std::clamp(top, 0.0, static_cast<double>(last)));
    float sum = 0.0f;
    for (int k = 0; k <= e; ++k) sum += amp[k] * amp[k];
    ana->mEnvWeights[DataFrameAna::eRefLowBandEner] = sum;
  }

  if (!mUseBarkBands) return;
  double const d = getMeanDilate(h.origTimes * mSampleRate, h.mTransposition);
  // Only a downward transposition (d > 1) takes loudness references, unless the envelope
  // itself is reshaped.
  if (d - 1.0 <= 1.1920928955078125e-07 && !mGlottalTransform && !mWarpParams.hasSource()) return;
  EnvScalingBase::Weights const* w = mEnvScalingBase ? mEnvScalingBase->weightsFor(mFftSize / 2 + 1) : nullptr;
  if (!w) throw QLNError("qln::EnvelopeProcessor::prepEnvWeights::", "equal-loudness weights missing for this FFT size\n", eQLNError, -1);
  int const M = std::min(w->amp.size(), amp.size());
  if (mScratchB.size() != M) mScratchB.resize(M);
  float weighted = 0.0f;
  for (int k = 0; k < M; ++k) {
    // The weights are read unstretched here, while applyEnv reads them at k / d.
    mScratchB[k] = amp[k] * w->amp[k];
    weighted += mScratchB[k] * mScratchB[k];
  }
  LorvekVector<float> const& bands = mBarkBands.getCritBandEner(mScratchB);
  float loudness = 0.0f;
  // The exponent has to match the one in applyEnv, or the two loudness sums could not be compared.
  for (float e : bands) loudness += std::pow(e, 0.23f);
  ana->mEnvWeights[DataFrameAna::eRefLoudness] = loudness;
  ana->mEnvWeights[DataFrameAna::eRefWeightedEner] = weighted;
}

void EnvelopeProcessor::createSourceSpecForZeroFrames(DataFrameAna* ana) {
  ana->mExSourceFilGain = 0.0f;
  // The glottal-source steps act on a positive Rd: a frame without a pulse keeps none.
  ana->getHeaderExt("qln::EnvelopeProcessor::createSourceSpecForZeroFrames").mRd = 0.0;
  // The source takes the envelope's length, so mEnv has to be filled before this call.
  int const n = ana->mEnv.mData.size();
  LorvekVectorDC<float>& amp = ana->mExSourceFilAmp.mData;
  if (amp.size() != n) amp.resize(n);
  amp.fill(0.0f);
  // No content bits: the zeros stand for none of the envelope's parts.
  ana->mExSourceFilAmp.mCont = 0;
  ana->mExSourceFilAmp.mIsLog = true;
  if (mEnvPreservation || (mNeedSinPeakModels && mShapeInvariant)) {
    LorvekVectorDC<float>& pha = ana->mExSourcePha.mData;
    if (pha.size() != n) pha.resize(n);
    pha.fill(0.0f);
    ana->mExSourcePha.mCont = 0;
  }
}

QLN_END_NAMESPACE
