// The transformation of an analysed frame at synthesis time: the peaks shifted in the
// spectrum or scaled for the resampler, the phase memory kept, then the envelope applied.
#include <algorithm>

#include "qln/core/Globals.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/frames/vector_copy.h"
#include "qln/modules/peaks/PeakProcessor.h"
#include "qln/modules/peaks/window_centre_reference.h"
#include "qln/modules/synthese/Module_Synthese.h"
#include "qln/modules/frames/transposition_means.h"

// Transforms one analysed frame in place, by one of two routes. Either the peaks are shifted in
// the spectrum and the result copied back into the frame, or they are scaled for a later
// resampling. Both routes work on the phase memory in mApfPhases and mApfPhaseIncr, which lasts
// from frame to frame, and both end by transforming and applying the envelope. The envelope
// weights are prepared first, before any peak moves.
QLN_BEGIN_NAMESPACE

void Module_Synthese::sfpProcessPeaks(DataFrameAna* frame) {
  FrameHeader& h = frame->fhead;
  if (!mSynTrans || h.mEndOfInput) return;
  mEnvProc->prepEnvWeights(frame);
  FrameHeaderExt& ext = frame->getHeaderExt("Module_Synthese::sfpProcessPeaks");
  emptyVector(ext.mBinOffsets);  // the peak processing rebuilds it
  // The phase memory takes its size from the first frame that gets this far, and the increments
  // are made to match it.
  if (mApfPhases.empty()) {
    zeroSized(mApfPhases, frame->mPha.size());
    if (mApfPhaseIncr.size() != mApfPhases.size()) zeroSized(mApfPhaseIncr, mApfPhases.size());
  }
  // Spectral domain, or automatic mode at a mean dilation of at most 1: the peaks move in the
  // spectrum; otherwise they are scaled for the resampler after the synthesis.
  bool const shift =
      mTransMode == 2 ||
      (mTransMode == 1 && belowUnitDilation(getMeanDilate(h.origTimes * h.mSampleRate, h.mTransposition)));
  // A mix parameter that was not initialised counts as a gain of 1.
  auto level = [&h](ParameterHandler<false> const& p) {
    return p.isInitialised() ? p(h.mInTime, h.mRtParamIndex) : 1.0f;
  };
  PeakProcessor& peaks = *mPeakProc;
  if (shift) {
    double const t = getMeanTransp(h.origTimes * mSampleRate, h.mTransposition);
    if (!frame->mIsZero) toSynthesisReference(frame);
    peaks.clearShiftOutputs(frame->mOriCplx.size() + 1, ext.mPeakCplx.size());
    int const w = getWindowIndex(this, ext.mWindowSize);
    auto const& shapes = mGlobals->mPeakShapes[mCanal];
    // A window index without a stored shape passes a null pointer on to the peak shifting.
    PeakSLInfo2<float>* shape = w < static_cast<int>(shapes.size()) ? shapes[w].get() : nullptr;
    float const noise = level(mNoiMix), sin = level(mSinMix);
    if (frame->mIsZero) {
      PeakProcessor::holdPhases(frame->mPha, mApfPhases, mApfPhaseIncr);
    } else {
      peaks.prepareTransientRemix(frame);
      // Bin 0 is set here with the noise gain and a zero imaginary part, before the peaks are
      // shifted.
      if (!frame->mOriCplx.empty()) peaks.mShiftedCplx[0] = cplx<float>(noise * frame->mOriCplx[0].re, 0.0f);
      peaks.shiftPeaksAS(frame, shape, static_cast<float>(t), static_cast<float>(h.mTransposition.back()), noise, sin,
                         mUseResidual, frame->mTransientMask);
      // The stored phases have to follow a re-mapping before reconstructAPF uses them just below.
      reMapPhaseState(frame);
      int const L = frame->mOriCplx.size();
      for (int k = 0; k < L; ++k) frame->mOriCplx[k] = peaks.mShiftedCplx[k];
      frame->mOriCplx.set_column(peaks.mShiftedCplx.is_column());
      peaks.reconstructAPF(frame, mApfPhases, mApfPhaseIncr, true, mGlobals->mSseSimple);
      // On this route a zero frame leaves the flag alone, so the first frame with content still
      // counts as the first; the scaling route clears it on each frame.
      peaks.mFirstFrame = false;
    }
    mEnvProc->transformEnvelope(frame, peaks, false, false);
    mEnvProc->applyEnv(frame, nullptr, sin, noise);
    return;
  }

  if (mSinMix.isInitialised() && mUseResidual && !frame->mIsZero && !frame->mBinMask.empty())
    toSynthesisReference(frame);
  peaks.prepareTransientRemix(frame);
  float const noise = level(mNoiMix), sin = level(mSinMix);
  if (!frame->mIsZero) {
    // The highest frequency the mix applies to: mVUF if so chosen, else a multiple of mF0 (5 times
    // 200 gives 1000), else the sample rate, which lies above all bins. Negative limits become 0.
    double const limit = mMixBelowVuf           ? std::max(ext.mVUF, 0.0)
                         : mMixBelowNf0 != 0.0f ? std::max(mMixBelowNf0 * ext.mF0, 0.0)
                                                : mSampleRate;
    // The increments are handed over only in automatic mode, the one mode in which the route can
    // change between frames and the shifting route may need them next.
    peaks.scalePeaks(frame, mCanal, mSinMix.isInitialised(), sin, noise, mUseResidual, limit, mApfPhases,
                     mTransMode == 1 ? &mApfPhaseIncr : nullptr);
  } else if (mTransMode == 1) {
    // In automatic mode a zero frame wipes the phase memory, so the next frame starts from zero
    // phases.
    mApfPhases.fill(0.0f);
    mApfPhaseIncr.fill(0.0f);
  }
  mEnvProc->transformEnvelope(frame, peaks, false, false);
  mEnvProc->applyEnv(frame, nullptr, sin, noise);
  peaks.mFirstFrame = false;
}

// Works in two stages across frames: mode -1 fills mPhaseReMap from the reference frame, and a
// later mode 1 applies it to the phase vectors that outlive a frame. Other modes leave them
// untouched.
void Module_Synthese::reMapPhaseState(DataFrameAna* frame) {
  float const hz = static_cast<float>(mBinWidth);
  switch (frame->fhead.mPhaseReMapMode) {
    case -1:  // 255 as a byte: this frame is the reference of a re-mapping
      frame->prepPhaseReMap(mPhaseReMap, hz);
      break;
    case 1:
      frame->reMapPhaseBins(mPhaseReMap, mPhases, mWork0, hz);
      frame->reMapPhaseBins(mPhaseReMap, mApfPhases, mWork0, hz);
      frame->reMapPhaseBins(mPhaseReMap, mApfPhaseIncr, mWork0, hz);
      // These vectors may not have been filled yet, and empty ones are skipped.
      for (LorvekVector<float>* v : {&mPrevPhases, &mShapePrevAmps, &mShapePhases})
        if (!v->empty()) frame->reMapPhaseBins(mPhaseReMap, *v, mWork0, hz);
      break;
    default: break;
  }
}

void Module_Synthese::toSynthesisReference(DataFrameAna* frame) {
  toWindowCentreReference(frame, mFFTSize, -1, "sfpProcessPeaks");
}

QLN_END_NAMESPACE
