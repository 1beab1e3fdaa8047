// The analysis's last per-frame stage: each finished frame's peaks are measured as sinusoids
// (transposition at synthesis), shifted for the transposition, or scaled for the remix.
#include <algorithm>

#include "qln/core/Globals.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/frames/transposition_means.h"
#include "qln/modules/frames/vector_copy.h"
#include "qln/modules/peaks/PeakProcessor.h"
#include "qln/modules/peaks/PeakSLInfo2.h"
#include "qln/modules/peaks/window_centre_reference.h"

// Walks the frames from a stored position up to the one another stage has reached and takes each
// down one of three paths: measure, shift or scale. Shifting and scaling both end in
// applyEnvelope, which is also given the preceding frame; measuring skips it. Frames must come in
// store order, because mPrevPha and mPrevPhaDiff carry phase history from one frame to the next.
QLN_BEGIN_NAMESPACE

PeakSLInfo2<float> const* Fft::peakShapeFor(DataFrameAna const* f) const {
  Globals const& g = globals();
  int const t = track();
  int const w = g.getWindowIndex(t, f->fhead.mWindowSize);
  auto const& shapes = g.mPeakShapes[t];
  // A negative index or one past the track's table gives null instead of a read out of bounds.
  return w >= 0 && w < static_cast<int>(shapes.size()) ? shapes[w].get() : nullptr;
}

Fft::StorePos Fft::afpProcessPeaks() {
  StorePos& p = pos(ePeakProc);
  StorePos const limit = mEnvProc ? pos(eModEnvApply) : pos(eVuf);
  FrameStore& store = *mFrameStore;
  bool const vectorised = globals().mSseSimple;
  PeakProcessor& peaks = *mPeakProc;
  // p refers to the stored position itself, so each step is remembered and a later call resumes at
  // the first unprocessed frame; skipped frames advance it too.
  for (; p != store.end() && p != limit; ++p) {
    AnaFrame* f = *p;
    FrameHeader& h = f->fhead;
    if (mIsTEnv || h.mEndOfInput) continue;
    FrameHeaderExt& ext = f->getHeaderExt("Fft::afpProcessPeaks");
    emptyVector(ext.mBinOffsets);
    if (mPrevPha.empty()) {
      zeroSized(mPrevPha, f->mPha.size());
      zeroSized(mPrevPhaDiff, f->mPha.size());
    }
    auto level = [&h](ParameterHandler<false> const& par) {
      return par.isInitialised() ? par(h.mInTime, h.mRtParamIndex) : 1.0f;
    };

    if (mSynTrans) {
      // Transposition at synthesis: the analysis only measures the sinusoids.
      if (f->mIsZero) continue;
      if (needSinClassification() || envNeedSinPeakModels(mEnvProc.get())) {
        toWindowCentreReference(f, mFftSize, f->mOriCplx.size() - 1, "afpProcessPeaks");
        peaks.extractSinusoidalParameters(f, peakShapeFor(f), f->mTransientMask);
      }
      continue;
    }

    bool shift = false;
    // Track 1 is never shifted and falls through to scaling; for the others mode 2 always shifts,
    // while mode 1 decides by the frame's mean dilation.
    if (track() != 1) {
      if (mTransMode == 2)
        shift = true;
      else if (mTransMode == 1)
        shift = belowUnitDilation(getMeanDilate(h.origTimes * h.mSampleRate, h.mTransposition));
    }
    if (shift) {
      double const T = getMeanTransp(h.origTimes * mSampleRate, h.mTransposition);
      if (!f->mIsZero) toWindowCentreReference(f, mFftSize, -1, "afpProcessPeaks");
      peaks.clearShiftOutputs(f->mOriCplx.size() + 1, ext.mPeakCplx.size());
      PeakSLInfo2<float> const* model = peakShapeFor(f);
      float const noise = level(mNoiseMix), sin = level(mSinMix);
      if (f->mIsZero) {
        PeakProcessor::holdPhases(f->mPha, mPrevPha, mPrevPhaDiff);
      } else {
        peaks.prepareTransientRemix(f);
        // Bin 0 stays purely real and takes the noise gain alone: with noise 0.5 a real part of 2
        // becomes 1.
        if (!f->mOriCplx.empty()) peaks.mShiftedCplx[0] = cplx<float>(noise * f->mOriCplx[0].re, 0.0f);
        float const last = h.mTransposition.empty() ? 1.0f : static_cast<float>(h.mTransposition.back());
        peaks.shiftPeaksAS(f, model, static_cast<float>(T), last, noise, sin, mUseResidual, f->mTransientMask);
        int const L = f->mOriCplx.size();
        for (int k = 0; k < L; ++k) f->mOriCplx[k] = peaks.mShiftedCplx[k];
        f->mOriCplx.set_column(peaks.mShiftedCplx.is_column());
        peaks.reconstructAPF(f, mPrevPha, mPrevPhaDiff, true, vectorised);
        peaks.mFirstFrame = false;
      }
      // The store's first frame has no predecessor, and std::prev on begin() would be undefined,
      // hence the null.
      applyEnvelope(f, p == store.begin() ? nullptr : *std::prev(p), sin, noise);
      continue;
    }

    if (mSinMix.isInitialised() && mUseResidual && !f->mIsZero && !f->mBinMask.empty())
      toWindowCentreReference(f, mFftSize, -1, "afpProcessPeaks");
    peaks.prepareTransientRemix(f);
    float const noise = level(mNoiseMix), sin = level(mSinMix);
    if (!f->mIsZero) {
      // The limit is chosen in order: mVUF, then a multiple of mF0, then the sample rate. A factor
      // of 4 with mF0 at 200 gives 800; a negative result becomes 0.
      double const L = mMixBelowVuf        ? std::max(ext.mVUF, 0.0)
                       : mMixBelowN != 0.0f ? std::max(mMixBelowN * ext.mF0, 0.0)
                                            : mSampleRate;
      peaks.scalePeaks(f, track(), mSinMix.isInitialised(), sin, noise, mUseResidual, L, mPrevPha,
                       mTransMode == 1 ? &mPrevPhaDiff : nullptr);
    } else if (mTransMode == 1) {
      // A silent frame in mode 1 wipes the phase history, so the next frame starts from zeros;
      // other modes keep it.
      mPrevPha.fill(0.0f);
      mPrevPhaDiff.fill(0.0f);
    }
    peaks.mFirstFrame = false;
    applyEnvelope(f, p == store.begin() ? nullptr : *std::prev(p), sin, noise);
  }
  return p;
}

QLN_END_NAMESPACE
