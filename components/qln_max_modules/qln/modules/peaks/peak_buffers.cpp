// Room for the peak processor's per-partial lists, made when it is sized so that frames of that
// size allocate nothing, and the per-frame resets of the shift's buffers both sides share.
#include "qln/modules/peaks/PeakProcessor.h"

QLN_BEGIN_NAMESPACE

void PeakProcessor::reservePeakBuffers(int fftSize) {
  for (auto* v : {&mPeakBins, &mPartialMaxBin, &mPartialPeak, &mPartialSource}) v->reserve(fftSize);
  mPartialAmp.reserve(fftSize);
  mPeakRanges.reserve(fftSize);
  mTargetRanges.reserve(fftSize);
  mLastPha.reserve(fftSize / 2 + 1);
}

void PeakProcessor::clearShiftOutputs(int bins, int peakBins) {
  if (!mShiftedCplx.empty()) {
    mShiftedCplx.fill(cplx<float>());
    mShiftedCplx2.fill(cplx<float>());
    return;
  }
  mShiftedCplx.resize(bins);
  mShiftedCplx.fill(cplx<float>());
  mShiftedCplx2.resize(peakBins);
  mShiftedCplx2.fill(cplx<float>());
}

void PeakProcessor::holdPhases(VectorSlice<float> const& pha, LorvekVector<float>& prevPha,
                               LorvekVector<float>& prevPhaDiff) {
  prevPha.set_column(pha.is_column());
  prevPha.resize(pha.size());
  for (int k = 0; k < pha.size(); ++k) prevPha[k] = pha[k];
  prevPhaDiff.fill(0.0f);
}

QLN_END_NAMESPACE
