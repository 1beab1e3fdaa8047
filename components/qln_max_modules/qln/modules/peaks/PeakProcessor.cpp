// The peak processor's construction from the analysis parameters, sizing and reset.
#include "qln/modules/peaks/PeakProcessor.h"

#include "qln/core/Globals.h"
#include "qln/core/ParametresAnalyseur.h"

QLN_BEGIN_NAMESPACE

PeakProcessor::PeakProcessor(Globals* globals, ParametresAnalyseur const& params, int channel, int inputIndex)
    : mGlobals(globals), mInputIndex(inputIndex), mPeakMode(params.mPhaseModeOn), mPeakReplaceLimit(params.mVuRepVal) {
  // Without an instance (a synthesis made alone) the remix settings stay inactive.
  if (!globals) return;
  RtParamVector& rt = globals->mRtParams;
  mAmpFacParam.mText = params.mTdAmpFac;
  mAmpFacParam.init_from_local(rt, channel, 1.0f);
  mRelaxParam.init_nosc_from_local(params.mTdRelax, rt, channel, 0.0f);
  mRelaxToParam.mText = params.mTdRelaxTo;
  mRelaxToParam.init_from_local(rt, channel, 0.0f);
}

void PeakProcessor::setSize(int fftSize, double sampleRate) {
  mFftSize = fftSize;
  mSampleRate = sampleRate;
  mInvSampleRate = 1.0 / sampleRate;
  mBinWidth = static_cast<float>(sampleRate / fftSize);
  int const bins = fftSize / 2 + 1;
  mShiftedCplx.reserve(bins);
  mShiftedCplx2.reserve(bins);
}

void PeakProcessor::reset() {
  mRelaxGain.fill(0.0f);
  mRelaxFactor.fill(0.0f);
  mLastPha.fill(0.0f);
  mFirstFrame = true;
  mRemixFlag = true;
  mShiftedCplx.clear();
  mShiftedCplx.set_column(false);
}

QLN_END_NAMESPACE
