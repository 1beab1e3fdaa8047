// Frame header copies, clearing and reservation, the failed-access error, and the mean
// dilation of a frame's time warp.
#include "qln/modules/frames/FrameHeader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "qln/foundations/QLNMessages.h"
#include "qln/modules/frames/mean_dilation.h"
#include "qln/modules/frames/vector_copy.h"

// Copies, clears and reserves the two parts of a frame header and derives the mean dilation from
// its time map. Vector members are walked through eachVector, while scalars are listed by hand in
// each assignment. The extended part funnels plain assignment and takeOver into one assign, which
// differs only in whether a donor gives up its peak spectrum. The real-time parameter vectors
// stand outside the walk and are handled separately.
QLN_BEGIN_NAMESPACE

namespace {

// f(mine, theirs) for each vector of a header part: the one list that copies and
// reservations walk, so neither can miss a vector.
template <class F>
void eachVector(FrameHeaderBase& a, FrameHeaderBase const& b, F f) {
  f(a.mDilation, b.mDilation);
  f(a.mTransposition, b.mTransposition);
  f(a.origTimes, b.origTimes);
  f(a.mvOriToVSegFactors, b.mvOriToVSegFactors);
  f(a.mvNumOriToVSegFactors, b.mvNumOriToVSegFactors);
  f(a.mRtParamIndex, b.mRtParamIndex);
  f(a.mUserData, b.mUserData);
}

// A vector added to the extended part belongs in this list and also in clear(), which names its
// vectors itself. mRtParamVectors is of another type, so reserveLike and assign treat it on their
// own.
template <class F>
void eachVector(FrameHeaderExt& a, FrameHeaderExt const& b, F f) {
  f(a.mBinOffsets, b.mBinOffsets);
  f(a.mSpecInfo, b.mSpecInfo);
  f(a.mPeakCplx, b.mPeakCplx);
  f(a.mSavedPha, b.mSavedPha);
  f(a.mSavedFre, b.mSavedFre);
  f(a.mExtDoubleData, b.mExtDoubleData);
}

auto const copying = [](auto& mine, auto const& theirs) { copyVector(mine, theirs); };
auto const reserving = [](auto& mine, auto const& theirs) { reserveVector(mine, theirs); };

}  // namespace

FrameHeaderBase::FrameHeaderBase(FrameAllocator const&) {}

// The members first take their initial values from the class definition, then the assignment
// copies everything over them.
FrameHeaderBase::FrameHeaderBase(FrameHeaderBase const& other) { *this = other; }

FrameHeaderBase& FrameHeaderBase::operator=(FrameHeaderBase const& o) {
  if (this == &o) return *this;
  // A new scalar must be added to this list by hand, or copies silently keep the old value.
  mSampleRate = o.mSampleRate;
  mInTime = o.mInTime;
  mOriTime = o.mOriTime;
  mEnvTransFactor = o.mEnvTransFactor;
  mFrameStep = o.mFrameStep;
  mInFrameStep = o.mInFrameStep;
  mWinLength = o.mWinLength;
  mEndOfInput = o.mEndOfInput;
  mSegFlag = o.mSegFlag;
  mSmallBackStep = o.mSmallBackStep;
  eachVector(*this, o, copying);
  return *this;
}

void FrameHeaderBase::reserveLike(FrameHeaderBase const& o) { eachVector(*this, o, reserving); }

FrameHeaderExt::FrameHeaderExt(FrameAllocator const&) { clear(); }

FrameHeaderExt::FrameHeaderExt(FrameHeaderExt const& other) { *this = other; }

// These values match the initial ones in the class definition and must be changed together with
// them. For f0 the reset value is -1, which counts as no valid f0.
void FrameHeaderExt::resetScalars() {
  mTransDetState = 0;
  mPeakCplxValid = 0;
  mF0 = -1.0;
  mEnvF0 = -1.0;
  mVUF = -4.0;
  mRd = 0.0;
  mRdQuality = 0.0;
  mGCI = -1.0;
  mSinFreqLimit = -1.0;
  mWinNormFact = 1.0f;
  mWindowSize = 0;
  mLastSinBin = -1;
  mReassignedFreqs = false;
  mShapeMaster = false;
  mTransientInPlace = false;
  mPhaseReMapMode = 0;
}

void FrameHeaderExt::clear() {
  emptyVector(mBinOffsets);
  emptyVector(mSpecInfo);
  emptyVector(mPeakCplx);
  emptyVector(mSavedPha);
  emptyVector(mSavedFre);
  emptyVector(mExtDoubleData);
  resetScalars();
}

// mExtDoubleData is left out because it is not one of the per-bin vectors.
void FrameHeaderExt::reserve(int n) {
  mBinOffsets.reserve(n);
  mSpecInfo.reserve(n);
  mPeakCplx.reserve(n);
  mSavedPha.reserve(n);
  mSavedFre.reserve(n);
}

void FrameHeaderExt::reserveLike(FrameHeaderExt const& o) {
  eachVector(*this, o, reserving);
  mRtParamVectors.reserveLike(o.mRtParamVectors);
}

FrameHeaderExt& FrameHeaderExt::operator=(FrameHeaderExt const& o) {
  if (this != &o) assign(o, nullptr);
  return *this;
}

// The donor is passed twice, as the source to read and as the object that may be changed. Taking
// over from itself does nothing.
void FrameHeaderExt::takeOver(FrameHeaderExt& donor) {
  if (this != &donor) assign(donor, &donor);
}

// With a null donor everything is copied. With a donor, o must be that same header, because its
// scalars and remaining vectors are still read from o.
void FrameHeaderExt::assign(FrameHeaderExt const& o, FrameHeaderExt* donor) {
  // The largest vector, a value per bin, is the one worth exchanging.
  void const* const handed = donor && handOver(mPeakCplx, donor->mPeakCplx) ? &mPeakCplx : nullptr;
  // After a successful exchange the donor's mPeakCplx holds this header's former values, so
  // copying it would bring them back; its address marks it to be skipped. If the exchange was
  // refused, handed is null, matches no vector, and the spectrum is copied like the others.
  eachVector(*this, o, [handed](auto& mine, auto const& theirs) {
    if (static_cast<void const*>(&mine) != handed) copyVector(mine, theirs);
  });
  mTransDetState = o.mTransDetState;
  mPeakCplxValid = o.mPeakCplxValid;
  mF0 = o.mF0;
  mEnvF0 = o.mEnvF0;
  mVUF = o.mVUF;
  mRd = o.mRd;
  mRdQuality = o.mRdQuality;
  mGCI = o.mGCI;
  mSinFreqLimit = o.mSinFreqLimit;
  mWinNormFact = o.mWinNormFact;
  mWindowSize = o.mWindowSize;
  mLastSinBin = o.mLastSinBin;
  mReassignedFreqs = o.mReassignedFreqs;
  mShapeMaster = o.mShapeMaster;
  mTransientInPlace = o.mTransientInPlace;
  mPhaseReMapMode = o.mPhaseReMapMode;
  mRtParamVectors = o.mRtParamVectors;
}

FrameHeader::FrameHeader(bool hasExt, FrameAllocator const& alloc)
    : FrameHeaderBase(alloc), FrameHeaderExt(alloc), mHasExt(hasExt) {}

void FrameHeader::throwError(char const* where, char const* what) const { throw QLNError(where, what, eQLNError, -1); }

void warnExtremeTransposition(std::atomic<bool>& warned) {
  // exchange sets the flag and returns its former value in one step, so even threads arriving
  // together give one message per flag.
  if (!warned.exchange(true)) ComplexWarning("%s", "extreme transposition settings deteced, output may be noisy\n");
}

void warnExtremeTransposition() {
  // Callers without a flag of their own share this one, which is never reset, so together they
  // warn once per run.
  static std::atomic<bool> warned{false};
  warnExtremeTransposition(warned);
}

double meanDilation(FrameHeaderBase const& head, double sampleRate) {
  // Boundaries without a factor (or factors without a boundary) are left out, so that a
  // header with inconsistent segment vectors is never read past their ends.
  int const n = std::min(head.origTimes.size(), head.mTransposition.size());
  if (n == 0) return 0.0;
  // A single boundary encloses no segment to average over, so its factor is returned as it is, not
  // inverted.
  if (n == 1) return head.mTransposition[0];
  // Scaling by the sample rate turns the boundary times from seconds into samples.
  return meanInverseFactor(
      n, [&](int i) { return head.origTimes[i] * sampleRate; }, [&](int i) { return head.mTransposition[i]; });
}

double envTranspositionCents(FrameHeaderBase const& head, double sampleRate) {
  // Without boundaries the mean dilation is 0, whose logarithm would be an infinite transposition.
  if (std::min(head.origTimes.size(), head.mTransposition.size()) == 0) return 0.0;
  // A mean dilation of 2 with a correction factor of 1 gives -1200 cents, an octave down; 0.5
  // gives +1200. The product must be above 0 for the logarithm to be finite.
  return -1200.0 * std::log2(meanDilation(head, sampleRate) * head.mEnvTransFactor);
}

QLN_END_NAMESPACE
