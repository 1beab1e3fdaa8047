// Synthesis grains: construction, window lookup, cloning and assignment.
#include "qln/modules/frames/SynthFrame.h"

#include "qln/core/Globals.h"
#include "qln/modules/synthese/Module_Synthese.h"

QLN_BEGIN_NAMESPACE

SynthFrame::SynthFrame(Module_Synthese* owner, int winSize, int winLength, int fftSize, double sampleRate,
                       FrameAllocator const& alloc)
    : DataFrame(fftSize + 2, eCodeNotSet, false, alloc), mOwner(owner), mWinSize(winSize) {
  mFrameTag = eTagSynthFrame;
  mModuleType = Module_Synthese::kType;
  fhead.mSampleRate = sampleRate;
  fhead.mWinLength = winLength;
  // A grain without window (the synthesis's work grain, made before any window exists)
  // looks nothing up.
  if (winSize > 0) mWinIndex = nearestTableIndex(owner, winSize);
  // The inter-channel pass keeps a phase per bin of the frame.
  if (owner && owner->mICPSFreq > 0) {
    mIcpsData.reserve(fftSize / 2 + 1);
    mFreeBins.reserve(fftSize / 2 + 1);
  }
  // Shifted peaks come with a bin offset per bin.
  if (owner && owner->mTransMode != 0) mSrcBinOffsets.reserve(fftSize / 2 + 1);
}

SynthFrame::SynthFrame(Module_Synthese* owner, bool hasExt) : DataFrame(hasExt), mOwner(owner), mWinSize(0) {
  mFrameTag = eTagSynthFrame;
  mModuleType = Module_Synthese::kType;
}

SynthFrame::~SynthFrame() = default;

int SynthFrame::nearestTableIndex(Module_Synthese const* owner, int size) {
  return owner->mGlobals->getWindowIndex(owner->mCanal, size);
}

void SynthFrame::reinit(int winSize, int winLength) {
  mWinSize = winSize;
  fhead.mWinLength = winLength;
  mWinIndex = nearestTableIndex(mOwner, winSize);
  mAddedCount = 0;
  mAddsToOutput = true;
  mNoWinSum = false;
  mTransient = false;
}

// A clone has its source's header kind, so it equals its source.
DataFrame* SynthFrame::clone() const { return assignedClone(new SynthFrame(mOwner, fhead.mHasExt)); }

DataFrame& SynthFrame::assignTo(DataFrame const& other) {
  if (&other == this) return *this;
  if (other.mFrameTag != eTagSynthFrame && !other.fhead.mHasExt)
    fhead.throwError("SynthFrame::assignTo", "cannot retrieve extended header info\n");
  DataFrame::assignTo(other);
  if (other.mFrameTag == eTagSynthFrame) {
    SynthFrame const& o = static_cast<SynthFrame const&>(other);
    mWinSize = o.mWinSize;
    fhead.mWinLength = o.fhead.mWinLength;
    mWinIndex = nearestTableIndex(mOwner, mWinSize);
    mAddedCount = o.mAddedCount;
    mAddsToOutput = o.mAddsToOutput;
    mNoWinSum = o.mNoWinSum;
  } else {
    mWinSize = other.fhead.mWindowSize;
    fhead.mWinLength = other.fhead.mWinLength;
    mWinIndex = nearestTableIndex(mOwner, mWinSize);
    mAddedCount = 0;
    mAddsToOutput = true;
    mNoWinSum = false;
  }
  return *this;
}

QLN_END_NAMESPACE
