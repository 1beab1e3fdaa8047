// FFT frames: assignment of the stored representations and re-pointing of the views.
#include "qln/modules/frames/FftFrame.h"

#include <algorithm>

#include "qln/modules/frames/vector_copy.h"

// Keeps an FFT frame's views consistent with the stores that own their values. Assignment runs the
// base part, then copies or clears the stores, and re-points the views last, because a store's
// address may change on the way. Conversions shape the amplitude/phase store through initAmpPha,
// and handAmpPhaTo can exchange that store with another frame's data block.
QLN_BEGIN_NAMESPACE

FftFrame::FftFrame(int size, FrameAllocator const& alloc) : DataFrame(size, eCodeNotSet, true, alloc) {
  // The base class is built with no code set, and the frame is marked as holding every
  // representation only afterwards.
  mFrameTag = eTagFftFrame;
  mCode = eMULTI_REP;
}

FftFrame::FftFrame(bool hasExt, FrameAllocator const& alloc) : DataFrame(hasExt, alloc) { mFrameTag = eTagFftFrame; }

FftFrame::~FftFrame() = default;

// Whether a frame has an extended header is fixed at construction, so the empty clone must be
// given it before the assignment.
DataFrame* FftFrame::clone() const { return assignedClone(new FftFrame(fhead.mHasExt, FrameAllocator())); }

DataFrame& FftFrame::assignTo(DataFrame const& other) {
  if (&other == this) return *this;
  DataFrame::assignTo(other);
  if (other.mFrameTag == eTagFftFrame) {
    FftFrame const& o = static_cast<FftFrame const&>(other);
    copyVector(mCplxStore, o.mCplxStore);
    copyVector(mTrendStore, o.mTrendStore);
    copyVector(mAmpPhaStore, o.mAmpPhaStore);
    copyVector(mFreqReass, o.mFreqReass);
    copyVector(mTimeReass, o.mTimeReass);
    copyVector(mDD, o.mDD);
    mEnergyNormFact = o.mEnergyNormFact;
  } else {
    mCplxStore.clear();
    mTrendStore.clear();
    mAmpPhaStore.clear();
    mFreqReass.clear();
    mTimeReass.clear();
    mDD.clear();
    mDD.set_column(false);
    mDD.set_text(false);
    mEnergyNormFact = -1.0f;
  }
  rebindViews(other);
  return *this;
}

// For n = 8 the store has 10 floats: amplitudes at 0, 2, 4, 6, 8 and phases at 1, 3, 5, 7, 9,
// hence stride 2 and 5 values per view. The data pointer is taken after the resize, which may move
// the storage.
void FftFrame::initAmpPha(int n, bool amp, bool pha) {
  mAmpPhaStore.resize(n + 2);
  float* const d = mAmpPhaStore.data();
  bool const col = mAmpPhaStore.is_column();
  int const pairs = n / 2 + 1;
  if (amp) mAmp.rebind(d, pairs, 2, col);
  else
    mAmp.rebind(d, 0, 1, col);
  if (pha) mPha.rebind(d + 1, pairs, 2, col);
  else
    mPha.rebind(d, 0, 1, col);
}

void FftFrame::clearCplx() {
  mCplxStore.clear();
  mCplx.rebind(mCplxStore.data(), 0, mCplxStore.is_column());
}

bool FftFrame::handAmpPhaTo(DataFrame& frame) {
  // The old address is kept because the exchange replaces it. Only views that pointed into the old
  // storage are moved; their sizes stay valid because takeBlock demands equal lengths.
  float const* const before = mAmpPhaStore.data();
  if (!frame.takeBlock(mAmpPhaStore)) return false;
  float* const d = mAmpPhaStore.data();
  if (before && mAmp.data() == before) mAmp.rebind(d, mAmp.size(), mAmp.stride(), mAmp.is_column());
  if (before && mPha.data() == before + 1) mPha.rebind(d + 1, mPha.size(), mPha.stride(), mPha.is_column());
  if (before && static_cast<void const*>(mCplx.data()) == before)
    mCplx.rebind(reinterpret_cast<cplx<float>*>(d), mCplx.size(), mCplx.is_column());
  return true;
}

void FftFrame::rebindViews(DataFrame const& other) {
  // The view never reaches past the stored values, whatever the source's view showed.
  int const nc = std::min(other.mCplx.size(), mCplxStore.size());
  if (other.mCplx.size() != 0) mCplx.rebind(mCplxStore.data(), nc, false);
  else
    mCplx.rebind(mCplxStore.data(), 0, mCplxStore.is_column());

  // Amplitude and phase views are built only from an FFT source with a filled store; otherwise
  // both end empty.
  bool const fromStore = other.mFrameTag == eTagFftFrame && !static_cast<FftFrame const&>(other).mAmpPhaStore.empty();
  if (!fromStore) mAmpPhaStore.clear();
  float* const d = mAmpPhaStore.data();
  int const L = mAmpPhaStore.size();
  bool const col = mAmpPhaStore.is_column();
  if (fromStore && other.mAmp.size() != 0) mAmp.rebind(d, L == 0 ? 0 : (L - 1) / 2 + 1, 2, col);
  else
    mAmp.rebind(d, 0, 1, col);
  // Phases start one float in, so they are counted from L - 2: 10 floats give 5 amplitudes and 5
  // phases, 9 give 5 and 4.
  if (fromStore && other.mPha.size() != 0) mPha.rebind(d ? d + 1 : nullptr, L < 2 ? 0 : (L - 2) / 2 + 1, 2, col);
  else
    mPha.rebind(d, 0, 1, col);
}

QLN_END_NAMESPACE
