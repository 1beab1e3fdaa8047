// The peak processor's construction from the analysis parameters, sizing and reset.
#include "qln/modules/peaks/PeakProcessor.h"

#include "qln/core/Globals.h"
#include "qln/core/ParametresAnalyseur.h"

QLN_BEGIN_NAMESPACE

namespace {
// Reserves room for n elements and keeps the length.
template <class V>
void reserveFor(V& v, int n) {
  if (v.capacity() < n) v.reserve(n);
}
}  // namespace

PeakProcessor::PeakProcessor(Globals* globals, ParametresAnalyseur const& params, int channel, int inputIndex)
    : mGlobals(globals), mInputIndex(inputIndex) {
  mPeakMode = params.mPhaseModeOn;
  if (globals) {
    RtParamVector& rt = globals->mRtParams;
    mRelaxParam.init_nosc_from_local(params.mTdRelax, rt, channel, 0.0f);
    // A negative constant switches relaxation off; a file or a real-time slot keeps it on
    // whatever its first value.
    if (mRelaxParam.isConstant() && mRelaxParam(0.0, rt) < 0.0f) mRelaxParam.disable();
    if (mRelaxParam.isInitialised()) {
      mRelaxToParam.mText = params.mTdRelaxTo;
      mRelaxToParam.init_from_local(rt, channel, 1.0f);
    }
    mAmpFacParam.mText = params.mTdAmpFac;
    mAmpFacParam.init_from_local(rt, channel, 1.0f);
  }
  mForceRelax = params.mTdForceRelax;
  mPeakReplaceLimit = params.mVuRepVal;
  LorvekVector<float> const& partials = params.mVuRepSet;
  mRepPartials.resize(partials.size());
  for (int i = 0; i < partials.size(); ++i) mRepPartials[i] = partials[i];
  mRepPartials.set_column(partials.is_column());
  mRepPartials.set_text(partials.is_text());
}

void PeakProcessor::setSize(int fftSize, double sampleRate) {
  mFftSize = fftSize;
  mSampleRate = sampleRate;
  mInvSampleRate = 1.0 / sampleRate;
  mBinWidth = static_cast<float>(sampleRate / fftSize);
  int const bins = fftSize / 2 + 1;
  if (mPeakMode && mRelaxParam.isInitialised()) {
    // A vector of the right length keeps its relaxation state over a reconnection.
    if (mRelaxFactor.size() != bins) {
      mRelaxFactor.clear();
      mRelaxFactor.resize(bins, 0.0f);
    }
    if (mRelaxGain.size() != bins) {
      mRelaxGain.clear();
      mRelaxGain.resize(bins, 0.0f);
    }
  }
  reserveFor(mBinMask, bins);
  reserveFor(mShiftedCplx, bins);
  reserveFor(mShiftedCplx2, bins);
  reserveFor(mPeakCplx, bins);
  reserveFor(mPeakCplx2, bins);
  reserveFor(mPeakCplx3, bins);
  mPartialState.resize(fftSize);
  mPartialState.fill(0);
  if (mPartialPha.size() != fftSize) {
    mPartialPha.clear();
    mPartialPha.resize(fftSize, 0.0f);
  }
  reserveFor(mWorkBuf, fftSize + 2);
  for (LorvekVector<float>* v : {&mPartialWeights, &mPulsWork2, &mPulsWork, &mWorkBuf4, &mPartialFreqs})
    reserveFor(*v, fftSize);
  reservePeakBuffers(fftSize);
}

void PeakProcessor::reset() {
  mRelaxGain.fill(0.0f);
  mRelaxFactor.fill(0.0f);
  mLastPha.fill(0.0f);
  mFirstFrame = true;
  mShiftedCplx.clear();
  mShiftedCplx.set_column(false);
}

QLN_END_NAMESPACE
