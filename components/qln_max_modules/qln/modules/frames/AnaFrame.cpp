// Analysis frames: construction, clearing, and assignment of the transient state and of
// the work spectra allocated on first use.
#include "qln/modules/frames/AnaFrame.h"

#include <algorithm>

#include "qln/modules/frames/vector_copy.h"

// Builds, resets and deep-copies analysis frames. Copying and taking over both end in
// assignAnaFrame, which lets the base class transfer its part first and then handles the transient
// state and the work spectra. Those spectra exist only once used, and a ready flag beside them
// records that, so buffer and flag have to change together. The frame tag tells assignAnaFrame
// whether the source really is an AnaFrame.
QLN_BEGIN_NAMESPACE

AnaFrame::AnaFrame(int size, int code, bool transients, FrameAllocator const& alloc) : DataFrameAna(size, code, alloc) {
  mFrameTag = eTagAnaFrame;
  if (!transients) return;
  // What transient detection writes into every frame, so that no frame allocates for it.
  int const bins = size / 2;
  // Only capacity is set aside; the vectors stay empty until something fills them.
  for (auto* v : {&mTransMask, &mTdBands, &mTpMask, &mTransientMask, &mTdBinMask}) v->reserve(bins);
  for (auto* v : {&mTdAmp, &mTdFre, &mTdPha, &mReassA, &mReassB}) v->reserve(bins);
  mTdOriCplx.reserve(bins);
  if (fhead.mHasExt) fhead.mSpecInfo.reserve(4);
}

AnaFrame::AnaFrame(FrameAllocator const& alloc) : DataFrameAna(alloc) { mFrameTag = eTagAnaFrame; }

// Starts from an empty base with a default allocator, not the one other was built with, and then
// copies deeply.
AnaFrame::AnaFrame(AnaFrame const& other) : DataFrameAna(FrameAllocator()) {
  mFrameTag = eTagAnaFrame;
  assignTo(other);
}

AnaFrame::~AnaFrame() = default;

DataFrame* AnaFrame::clone() const { return new AnaFrame(*this); }

// The reassignment vectors and mEnvSpec keep their contents and flags, and mTransientMask is not
// touched either.
void AnaFrame::clearAnaFrame() {
  mTransStart = kNoTime;
  mTransEnd = -kNoTime;
  mTransPos = 0.0;
  mTransMeasure1 = mTransMeasure2 = 0.0f;
  mTdBands.fill(0);
  mTransMask.fill(0);
  mNormalise = false;
  mTransFlag0 = mAttack = mTransFlag2 = mRestart = mTransFlag4 = false;
  emptyVector(mTdAmp);
  emptyVector(mTdOriCplx);
  emptyVector(mTdFre);
  emptyVector(mTdPha);
  emptyVector(mTdBinMask);
}

void AnaFrame::clearData(bool samples, bool frequencies) {
  // Set even when the samples are skipped, and nothing further down resets it.
  mIsZero = true;
  mHasZeroBins = false;
  if (samples) mBD.fill(0.0f);
  if (frequencies) mFre.fill(0.0f);
  mPhaseSyncMarks.clear();
  mInterChannelMarks.clear();
  mTransientBins.clear();
  mBinMask.clear();
  clearDataAna();
  clearAnaFrame();
}

namespace {
// A work spectrum that the source holds is allocated here on first use, then copied;
// one that the source lacks is released here too.
void takeWorkSpectrum(LorvekVector<float>& dst, bool& dstReady, LorvekVector<float> const& src, bool srcReady, int half) {
  // Afterwards dstReady equals srcReady. The buffer is sized on the first transfer and kept for
  // later ones, so repeated copies between ready frames skip this step.
  if (srcReady) {
    if (!dstReady) {
      dst.resize(half);
      dstReady = true;
    }
    copyVector(dst, src);
  } else if (dstReady) {
    dst.clear();
    dstReady = false;
  }
}
}  // namespace

DataFrame& AnaFrame::assignTo(DataFrame const& other) {
  if (&other != this) assignAnaFrame(other, nullptr);
  return *this;
}

AnaFrame& AnaFrame::takeOver(AnaFrame& source) {
  // The same frame is passed as source and donor: what is not handed over is still copied from it.
  if (&source != this) assignAnaFrame(source, &source);
  return *this;
}

void AnaFrame::assignAnaFrame(DataFrame const& other, DataFrame* donor) {
  // Must come first, because half below is derived from the size mBD has after the transfer.
  assignAnaFrom(other, donor);
  // A frame of another kind has no transient state to give, so this one's is cleared. The tag
  // check also makes the cast below valid.
  if (other.mFrameTag != eTagAnaFrame) {
    clearAnaFrame();
    return;
  }
  AnaFrame const& o = static_cast<AnaFrame const&>(other);
  int const half = mBD.size() / 2;
  if (o.mReassReady) {
    if (!mReassReady) {
      mReassA.resize(half);
      mReassReady = true;
    }
    // mReassB is optional and has no flag of its own; it is allocated only when the source holds
    // one.
    if (!o.mReassB.empty() && mReassB.empty()) mReassB.resize(half);
    copyVector(mReassA, o.mReassA);
    copyVector(mReassB, o.mReassB);
  } else if (mReassReady) {
    mReassA.clear();
    mReassB.clear();
    mReassReady = false;
  }
  takeWorkSpectrum(mEnvSpec, mEnvSpecReady, o.mEnvSpec, o.mEnvSpecReady, half);
  copyVector(mTdBands, o.mTdBands);
  copyVector(mTransMask, o.mTransMask);
  mNormalise = o.mNormalise;
  mTransFlag0 = o.mTransFlag0;
  mAttack = o.mAttack;
  mTransFlag2 = o.mTransFlag2;
  mRestart = o.mRestart;
  mTransFlag4 = o.mTransFlag4;
  copyVector(mTdFre, o.mTdFre);
  copyVector(mTdPha, o.mTdPha);
  copyVector(mTdAmp, o.mTdAmp);
  copyVector(mTdOriCplx, o.mTdOriCplx);
  copyVector(mTdBinMask, o.mTdBinMask);
  mTransPos = o.mTransPos;
  mTransEnd = o.mTransEnd;
  mTransStart = o.mTransStart;
}

QLN_END_NAMESPACE
