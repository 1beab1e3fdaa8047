// The glottal-source steps of the envelope transformation: the complete envelope assembled for
// peak replacement, and the source model kept, scaled or replaced by a target LF pulse whose
// amplitude is smoothed across the harmonics of f0.
#include <algorithm>
#include <cmath>

#include "qln/foundations/QLNError.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/peaks/PeakProcessor.h"

// transformEnvelope calls replacePeaksFromEnvelope before the warp, while ana->mEnv still holds
// the original envelope, and glottalSourceStep after it, once mvEnvAmpTransformed is filled. The
// step adds the frame's own source to the original envelope and, with glottal scaling, the kept or
// replaced source to the transformed one, so their log difference carries the change of source.
// Both paths use mScratchA as work space, so nothing in it survives from one to the other.
QLN_BEGIN_NAMESPACE

void EnvelopeProcessor::replacePeaksFromEnvelope(DataFrameAna* ana, PeakProcessor& peaks) {
  EnvComponent<float, false> const& env = ana->mEnv;
  EnvComponent<float, false> const& src = ana->mExSourceFilAmp;
  // The parts are added, not or-ed, so a part held by both components changes the sum instead of
  // going unnoticed.
  int const e = env.mCont, s = src.mCont;
  bool const radiationIn = ((e | s) & eEnvRadiation) != 0;
  if (radiationIn && e + s != eEnvComplete)
    throw InternalError("mExSourceFilAmp + ana->mEnv do not create complete envelope", -1);
  if (!radiationIn && e + s + mRadiationAmp.mCont != eEnvComplete)
    throw InternalError("mExSourceFilAmp + ana->mEnv + mRadiationAmp do not create complete envelope", -1);
  EnvComponent<float, true> const& envPha = ana->mEnvPha;
  EnvComponent<float, true> const& srcPha = ana->mExSourcePha;
  if (mEnvPreservation) {
    int const pe = envPha.mCont, ps = srcPha.mCont;
    if (((pe | ps) & eEnvRadiation) && pe + ps != eEnvComplete)
      throw InternalError("ana->mExSourcePha + ana->mEnvPha do not create complete envelope", -1);
    if (!((pe | ps) & eEnvRadiation) && pe + ps != 11)
      throw InternalError("ana->mExSourcePha + ana->mEnvPha + Radiation do not create complete envelope", -1);
  }

  int const n = env.mData.size();
  if (mScratchA.size() != n) mScratchA.resize(n);
  for (int i = 0; i < n; ++i) {
    // The envelope is taken as logarithmic in both cases, the source in either form; mScratchA
    // ends up linear, which is why the radiation is multiplied in.
    float const v = src.mIsLog ? std::exp(src.mData[i] + env.mData[i]) : src.mData[i] * std::exp(env.mData[i]);
    mScratchA[i] = radiationIn ? v : v * mRadiationAmp.mData[i];
  }
  // The source phase sets the length: an empty one leaves mScratchB empty, and with
  // mEnvPreservation the envelope phase must hold at least m values.
  int const m = srcPha.mData.size();
  if (mScratchB.size() != m) mScratchB.resize(m);
  bool const radiationPhaIn = ((envPha.mCont | srcPha.mCont) & eEnvRadiation) != 0;
  for (int i = 0; i < m; ++i) {
    if (!mEnvPreservation) mScratchB[i] = srcPha.mData[i] + mRadiationPha;
    else
      mScratchB[i] = envPha.mData[i] + (radiationPhaIn ? 0.0f : mRadiationPha) + srcPha.mData[i];
  }
  replaceFramePeaks(ana, peaks);
}

void EnvelopeProcessor::replaceFramePeaks(DataFrameAna* ana, PeakProcessor& peaks) {
  // Reads the amplitudes and phases that replacePeaksFromEnvelope has just left in the scratch
  // vectors, so no other step may use them in between.
  peaks.replacePeaks(ana, mVufPrewarp, mScratchA, mScratchB, 0, true, true, true);
}

// Samples the log source at each harmonic and draws straight lines between the samples. Each false
// return comes before the first write, leaving source untouched; after true it is linear, whatever
// form it came in.
bool EnvelopeProcessor::smoothSourceHarmonics(EnvComponent<float, false>& source, double f0, float binHz,
                                              LorvekVector<float>& work) const {
  // Only a finite spacing of at least one bin with a harmonic below Nyquist: a spacing of 0
  // or less, or one above half the frame, has no harmonics to smooth across, and a spacing
  // below a bin would ask for more harmonic points than bins.
  float const hs = static_cast<float>(f0) / binHz;
  if (!(hs >= 1.0f) || !std::isfinite(hs)) return false;
  int const half = mFftSize / 2;
  // With 512 bins to Nyquist and harmonics 10.5 bins apart, 48 harmonics fit.
  int const K = static_cast<int>(static_cast<float>(half) / hs);
  if (K < 1 || K > half) return false;
  LorvekVectorDC<float>& v = source.mData;
  int const L = v.size();
  if (L < 2) return false;
  if (!source.mIsLog) {
    for (float& x : v) x = std::log(x);
    source.mIsLog = true;
  }
  if (work.size() != K + 1) work.resize(K + 1);
  for (int k = 0; k <= K; ++k) {
    float const x = k * hs;
    int const i = static_cast<int>(x);
    work[k] = i >= L - 1 ? v[L - 1] : v[i] + (x - i) * (v[i + 1] - v[i]);
  }
  // Holds the first harmonic's level down to DC, so the value at DC does not shape the bins below
  // f0.
  work[0] = work[1];
  for (int j = 0; j < L; ++j) {
    int const k = static_cast<int>(j / hs);
    if (k >= K) {
      v[j] = work[K];
      continue;
    }
    // With hs = 10.5, bin 16 lies between harmonics 1 and 2, at f = 5.5 / 10.5, about 0.52.
    float const f = (j - k * hs) / hs;
    v[j] = work[k] + f * (work[k + 1] - work[k]);
  }
  for (float& x : v) x = std::exp(x);
  source.mIsLog = false;
  return true;
}

void EnvelopeProcessor::glottalSourceStep(DataFrameAna* ana, bool envelopeOutput) {
  FrameHeader& h = ana->fhead;
  EnvComponent<float, false>& src = ana->mExSourceFilAmp;
  EnvComponent<float, true>& srcPha = ana->mExSourcePha;
  bool const withPhase = mEnvPreservation;
  auto addSource = [&](EnvComponent<float, false>& amp, EnvComponent<float, true>& pha) {
    amp.addComponent(src);
    if (withPhase) pha.addComponent(srcPha.mData, srcPha.mCont);
  };

  if (!mGlottalTransform) {
    // Adding the source before the scaling lets the scaling act on it. In ratio mode the original
    // gets it too, so an unscaled source would cancel.
    if (mGlottalScaling) {
      addSource(mvEnvAmpTransformed, mvEnvPhaTransformed);
      if (!envelopeOutput) addSource(ana->mEnv, ana->mEnvPha);
    }
    return;
  }
  if (!(h.mRd > 0)) return;
  // Has to come before the target overwrites src, since the original envelope needs the frame's
  // own source.
  if (!envelopeOutput) addSource(ana->mEnv, ana->mEnvPha);

  double const t = h.mInTime;
  float oq = -1.0f, am = 0.7452f, ta = 0.038f, shape = 1.0f, shapeResult = 0.0f;
  if (mGlottRdTarget.isInitialised()) {
    float const rd = mGlottRdTarget(t, h.mRtParamIndex);
    // A target of 0 or less skips this call, so oq stays -1 and the frame's own source is kept.
    if (rd > 0) shapeResult = mLFModel.getGlottParsFromRd(rd, am, oq, ta, shape);
  } else {
    if (mGlottOqTarget.isInitialised()) oq = mGlottOqTarget(t, h.mRtParamIndex);
    if (mGlottAmTarget.isInitialised()) am = mGlottAmTarget(t, h.mRtParamIndex);
    if (mGlottTaTarget.isInitialised()) ta = mGlottTaTarget(t, h.mRtParamIndex);
    shapeResult = mLFModel.getGlottPars(am, oq, ta, shape);
  }
  if (oq > 0) {
    // The target pulse shares the floor the analysis found for the frame's own source.
    createGlottalFormantEnvelope(static_cast<float>(h.mF0), shapeResult, am, oq, ta, shape, static_cast<float>(h.mVUF),
                                 ana->mExSourceFilGain, src.mData, withPhase ? &srcPha.mData : nullptr);
    // Both flags are reset with the new values: smoothSourceHarmonics takes logarithms only when
    // mIsLog is false.
    src.mIsLog = false;
    src.mCont = eEnvSourceModel;
    srcPha.mCont = eEnvSourceModel;
    smoothSourceHarmonics(src, h.mF0, mBinFreq, mScratchA);
  }
  // Runs after the replacement so that the transformed envelope gets the new pulse; without
  // glottal scaling transformEnvelope adds it after the level scaling.
  if (mGlottalScaling) addSource(mvEnvAmpTransformed, mvEnvPhaTransformed);
}

QLN_END_NAMESPACE
