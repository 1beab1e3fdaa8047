// The first per-frame step of the FFT analysis: a front-module frame becomes an analysis
// frame with the spectrum form of the method's code, its time reassignment, the region lists
// of its amplitude spectrum and the envelope component the envelope stage works on.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "qln/foundations/QLNMessages.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/analyse/fft/region_start_shift.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/frames/FftFrame.h"
#include "qln/modules/frames/vector_copy.h"
#include "qln/modules/module/RunStatus.h"
#include "qln/modules/peaks/getMinMaxLists.h"
#include "qln/modules/peaks/pair_lanes.h"

QLN_BEGIN_NAMESPACE

namespace {

constexpr double kTolerance = 1.1920928955078125e-07;  // 2^-23

template <class Dst, class Src>
void copyScaled(Dst& dst, Src const& src, bool scale, float g) {
  copyVector(dst, src);
  if (scale)
    for (auto& v : dst) v = v * g;
}

// The amplitude/phase pairs into the frame's data block, whose views stay where they are
// unless the pairs have another length. The transform's frame, read by this analysis alone,
// hands its pairs over instead, which its next conversion overwrites whole.
void takeAmpPha(AnaFrame* frame, FftFrame* in, bool scale, float g) {
  LorvekVector<float> const& src = in->mAmpPhaStore;
  if (src.size() != frame->mBD.size()) frame->resize(src.size(), true);
  if (in->mReaders.size() > 1 || !in->handAmpPhaTo(*frame)) {
    std::copy(src.begin(), src.end(), frame->mBD.begin());
    frame->mBD.set_column(src.is_column());
    frame->mBD.set_text(src.is_text());
  }
  if (scale) scaleLane(frame->mAmp.data(), frame->mAmp.stride(), frame->mAmp.size(), g);
}

}  // namespace

int Fft::InitProcessing(FftFrame* in, AnaFrame* frame) {
  frame->fhead.assignBase(in->fhead);
  if (frame->fhead.mHasExt) frame->fhead.assignExt(in->fhead);
  if (in->fhead.mEndOfInput) return ISEOF;
  int const form = mCode & 0x1f00;
  bool const freqForm = form == 0x400 || form == 0x800;
  // The amplitude/phase forms copy the transform's whole store over the samples below, the
  // frequency forms its frequencies over mFre.
  frame->clearData(in->mIsZero || (form != 0x200 && !freqForm), in->mIsZero || !freqForm);
  fillF0Track(frame);
  if (in->fhead.mWindowSize > mFftSize) MessageDie(LookupMessage("analyse-fft:windowtoobig"), in->fhead.mWindowSize, mFftSize);

  bool const reass = needTimeReassignment();
  bool const alg5 = mTdAlgorithm == 5;
  int const half = frame->mBD.size() / 2;
  auto sizeReass = [&] {
    if (!frame->mReassReady) frame->mReassA.resize(half);
    frame->mReassReady = true;
    if (alg5 && frame->mReassB.empty() && half != 0) frame->mReassB.resize(half);
  };
  auto dropReass = [&] {
    if (!frame->mReassReady) return;
    frame->mReassA.clear();
    frame->mReassB.clear();
    frame->mReassReady = false;
  };

  if (in->mIsZero) {
    if (freqForm) {
      if (!frame->mFreAllocated) {
        frame->mFre.resize(frame->mAmp.size());
        frame->mFreAllocated = true;
      }
      frame->mFre.fill(0.0f);
    }
    if (reass) {
      sizeReass();
      frame->mReassA.fill(0.0f);
      if (alg5) frame->mReassB.fill(0.0f);
    } else {
      dropReass();
    }
    frame->clearData();
    frame->mWinEnergyNorm = in->mEnergyNormFact;
    frame->fhead.mTransDetState = 0;
    frame->fhead.mSpecInfo.clear();
    frame->fhead.mBinOffsets.clear();
    frame->mMaxPos.clear();
    frame->mMinPos.clear();
    frame->mPeakBorders.clear();
    if (needCplxWithTrend()) {
      frame->mOriCplx.resize(frame->mCplx.size());
      frame->mOriCplx.fill(cplx<float>());
      frame->mOriCplxRefPos = -1;
    }
  } else {
    frame->mWinEnergyNorm = in->mEnergyNormFact;
    frame->mIsZero = false;
    bool const scale = analyseurFlagsOn();
    frame->mNormalise = scale;
    float const g = frame->fhead.mWinNormFact;
    if (needCplxWithTrend()) {
      copyScaled(frame->mOriCplx, in->mTrendStore, scale, g);
      frame->mOriCplxRefPos = -1;
    }
    if (reass) {
      sizeReass();
      copyScaled(frame->mReassA, in->mTimeReass, scale, g);
      if (alg5) copyVector(frame->mReassB, in->mDD);
    } else {
      dropReass();
    }

    bool const listPeaks = mDetectTrans || needSinClassification();
    switch (form) {
      case 0x100: {
        // The caller's view may be shorter than the frame's: the rest is silence.
        int const n = std::min(frame->mCplx.size(), in->mCplx.size());
        for (int k = 0; k < n; ++k) frame->mCplx[k] = scale ? in->mCplx[k] * g : in->mCplx[k];
        for (int k = n; k < frame->mCplx.size(); ++k) frame->mCplx[k] = cplx<float>();
        break;
      }
      case 0x200:
        takeAmpPha(frame, in, scale, g);
        if (listPeaks) {
          noiseRegionLists(frame->mAmp, mRegionTurns, frame->mMinPos, frame->mMaxPos);
          adjustMinPos(frame);
        }
        break;
      case 0x400:
      case 0x800:
        if (!frame->mFreAllocated) {
          frame->mFre.resize(frame->mAmp.size());
          frame->mFreAllocated = true;
        }
        takeAmpPha(frame, in, scale, g);
        copyVector(frame->mFre, in->mFre);
        noiseRegionLists(frame->mAmp, mRegionTurns, frame->mMinPos, frame->mMaxPos);
        adjustMinPos(frame);
        break;
      default: MessageDie("\n*** ERROR: %s\n", LookupMessage("analyse-fft:badffttype"));
    }
  }

  // "-keepUV" rewrites the time maps in the envelope stage, which only sees frames with an
  // envelope: without one a plain transposition would never spare its unvoiced regions.
  if (!mEnvProc ||
      (mEnvProcForced && !keepsUnvoicedRegions() && std::fabs(in->fhead.mEnvTransFactor - 1.0) <= kTolerance)) {
    frame->mEnv.mData.clear();
    frame->mEnv.mCont = 0;
  } else {
    prepareEnvelopeWarp(in, frame);
  }
  return in->mIsZero ? ISZERO : ISACTIV;
}

void Fft::adjustMinPos(AnaFrame* frame) const {
  LorvekVector<int> const& minPos = frame->mMinPos;
  LorvekVector<int> const& maxPos = frame->mMaxPos;
  LorvekVector<int>& adj = frame->mPeakBorders;
  copyVector(adj, minPos);
  int const K = maxPos.size();
  if (!frame->mFre.empty()) {
    float const s = static_cast<float>(static_cast<double>(static_cast<float>(mFftSize)) * mInvSampleRate);
    shiftRegionStarts(minPos.data(), maxPos.data(), frame->mFre.data(), s, K, adj.data());
  } else {
    for (int i = 1; i < K; ++i)
      if (frame->mAmp[maxPos[i - 1]] > frame->mAmp[maxPos[i]] && minPos[i] < maxPos[i]) ++adj[i];
  }
  if (K >= 0 && adj.size() > K) ++adj[K];
}

void Fft::prepareEnvelopeWarp(DataFrame const* in, AnaFrame* frame) {
  if ((mCode & 0x1f00) == 0x100) MessageDie("\n*** ERROR: %s\n", LookupMessage("analyse-fft:no_complexspectralpreserve"));
  mEnvModActive = true;
  LorvekVectorDC<float>& env = frame->mEnv.mData;
  bool const lpc = mEnvMethod == 260;
  if (!in->mIsZero && lpc) {
    copyVector(env, in->mBD);
  } else if (!in->mIsZero) {
    int const n = frame->mAmp.size();
    env.resize_for_overwrite(n);
    gatherLane(frame->mAmp.data(), frame->mAmp.stride(), n, env.data());
  } else {
    env.resize(std::max(0, lpc ? in->fhead.mWindowSize : frame->mAmp.size()));
    env.fill(0.0f);
  }
  frame->mEnv.assignComponent(env, 15, false, frame->mWinEnergyNorm);
}

QLN_END_NAMESPACE
