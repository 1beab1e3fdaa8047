// Data frames: sizing within the connection limit, view upkeep, deep assignment, cloning,
// and the connection factory.
#include "qln/modules/frames/DataFrame.h"

#include <cstdio>
#include <new>

#include "qln/foundations/QLNMessages.h"
#include "qln/modules/frames/vector_copy.h"

// Manages the sample block of a frame, the metadata vectors beside it and the views that look into
// the block. mCplx, mAmp and mPha own nothing, so each operation here that resizes, replaces or
// exchanges mBD finishes with rebuildViews. Assignment either copies everything or, given a donor,
// takes over its block and extended header.
QLN_BEGIN_NAMESPACE

DataFrame::DataFrame(int size, int code, bool hasExt, FrameAllocator const& alloc)
    : fhead(hasExt, alloc), mSizeLimit(size), mCode(code) {
  mReaders.reserve(2);
  resize(size, false);
}

DataFrame::DataFrame(bool hasExt, FrameAllocator const& alloc) : fhead(hasExt, alloc) { mReaders.reserve(2); }

DataFrame::~DataFrame() = default;

DataFrame* DataFrame::clone() const { return assignedClone(new DataFrame(fhead.mHasExt)); }

// Amplitudes and phases alternate in mBD, so their views step by 2 from offsets 0 and 1. A block
// of 8 floats gives 4 amplitudes, 4 phases and 3 complex values.
void DataFrame::rebuildViews() {
  int const n = mBD.size();
  float* const d = mBD.data();
  bool const col = mBD.is_column();
  mCplx.rebind(reinterpret_cast<cplx<float>*>(d), n < 2 ? 0 : n / 2 - 1, col);
  mAmp.rebind(d, n < 1 ? 0 : (n - 1) / 2 + 1, 2, col);
  mPha.rebind(d ? d + 1 : nullptr, n < 2 ? 0 : (n - 2) / 2 + 1, 2, col);
}

void DataFrame::resize(int n, bool grow) {
  if (n != mBD.size()) {
    // With grow false the throw comes before anything has changed; with grow true the limit rises
    // to n.
    if (mSizeLimit < n) {
      if (!grow) {
        char text[512];
        std::snprintf(text, sizeof text, "DataFrame::resize()::resize of connection to %d exeeds connection limit %d\n", n,
                      mSizeLimit);
        throw QLNError(text, nullptr, eQLNError, -1);
      }
      mSizeLimit = n;
    }
    mBD.resize(n);
  }
  int const h = n / 2;
  bool const freqCode = (mCode & kFrequencyCodes) != 0;
  // Once allocated, mFre follows each later size whatever the code. An unset code only reserves
  // room, as the frame may still turn out to need it.
  if (freqCode || mFreAllocated) {
    mFre.resize(h);
    mFreAllocated = true;
  } else if (mCode == eCodeNotSet) {
    mFre.reserve(h);
  }
  if (mCode & eLinAmpFreqPS) mPhaseSyncMarks.resize(h);
  else if (mCode == eCodeNotSet)
    mPhaseSyncMarks.reserve(h);
  if (freqCode || mCode == eCodeNotSet) {
    mBinMask.reserve(h);
    mTransientBins.reserve(h);
    mPhaseSyncMarks.reserve(h);
    mInterChannelMarks.reserve(h);
    if (fhead.mHasExt) fhead.reserve(h);
  }
  rebuildViews();
}

DataFrame& DataFrame::assignTo(DataFrame const& src) {
  if (&src != this) assignFrom(src, nullptr);
  return *this;
}

// A donor must be the same frame as src, because the remaining vectors are still copied from src
// after the exchange.
void DataFrame::assignFrom(DataFrame const& src, DataFrame* donor) {
  fhead.assignBase(src.fhead);
  // A source without the extended part passes on the cleared values its object holds.
  if (fhead.mHasExt) {
    if (donor) fhead.takeOverExt(donor->fhead);
    else
      fhead.assignExt(src.fhead);
  }
  mCode = src.mCode;
  mModuleType = src.mModuleType;
  mSizeLimit = src.mSizeLimit;
  mWriter = src.mWriter;
  mReaders = src.mReaders;
  mIsZero = src.mIsZero;
  mHasZeroBins = src.mHasZeroBins;
  mFreAllocated = src.mFreAllocated;
  // After the exchange the donor's views would still point into the block it gave away. If no
  // exchange takes place, the samples are copied.
  if (donor && handOver(mBD, donor->mBD)) donor->rebuildViews();
  else
    copyVector(mBD, src.mBD);
  copyVector(mFre, src.mFre);
  copyVector(mPhaseSyncMarks, src.mPhaseSyncMarks);
  copyVector(mInterChannelMarks, src.mInterChannelMarks);
  copyVector(mTransientBins, src.mTransientBins);
  copyVector(mBinMask, src.mBinMask);
  rebuildViews();
}

// Exchanges only the marks and masks; samples, frequencies and header stay, so the views remain
// valid.
void DataFrame::swapMeta(DataFrame& other) {
  mPhaseSyncMarks.swap(other.mPhaseSyncMarks);
  mInterChannelMarks.swap(other.mInterChannelMarks);
  mTransientBins.swap(other.mTransientBins);
  mBinMask.swap(other.mBinMask);
}

bool DataFrame::takeBlock(LorvekVector<float>& block) {
  if (block.size() != mBD.size()) return false;
  // Read before the exchange, so that block keeps its own orientation and text flag although its
  // storage changes.
  bool const col = block.is_column(), text = block.is_text();
  if (!handOver(mBD, block)) return false;
  block.set_column(col);
  block.set_text(text);
  rebuildViews();
  return true;
}

DataFrame* new_connexion(int size, int code, bool hasExt, FrameAllocator const& alloc) {
  try {
    return new DataFrame(size, code, hasExt, alloc);
  } catch (std::bad_alloc const&) {
    // No return follows, so MessageDie must not come back. Exceptions other than bad_alloc pass
    // through to the caller.
    MessageDie("\n*** ERROR: %s\n", LookupMessage("connexion:allocerror"));
  }
}

QLN_END_NAMESPACE
