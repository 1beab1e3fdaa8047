// Room for the peak processor's per-partial lists, made when it is sized so that frames of that
// size allocate nothing.
#include "qln/modules/peaks/PeakProcessor.h"

QLN_BEGIN_NAMESPACE

void PeakProcessor::reservePeakBuffers(int fftSize) {
  for (auto* v : {&mPeakBins, &mPartialMaxBin, &mPartialPeak, &mPartialSource}) v->reserve(fftSize);
  mPartialAmp.reserve(fftSize);
  mPeakRanges.reserve(fftSize);
  mTargetRanges.reserve(fftSize);
  mLastPha.reserve(fftSize / 2 + 1);
}

QLN_END_NAMESPACE
