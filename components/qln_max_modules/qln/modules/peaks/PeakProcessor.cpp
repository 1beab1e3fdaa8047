// The peak processor's construction, sizing and reset.
#include "qln/modules/peaks/PeakProcessor.h"

QLN_BEGIN_NAMESPACE

PeakProcessor::PeakProcessor(Globals* globals, ParametresAnalyseur const&, int, int inputIndex)
    : mGlobals(globals), mInputIndex(inputIndex) {}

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
