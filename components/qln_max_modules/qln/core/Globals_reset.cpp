// Rewinding an instance to the state it had before its first block: inputs, modules and
// thread parts back to their start, the chain itself kept.
#include <algorithm>

#include "qln/core/Globals.h"
#include "qln/core/Module_Patch.h"
#include "qln/core/PartPatch.h"
#include "qln/modules/module/RunStatus.h"

QLN_BEGIN_NAMESPACE

void Globals::reset() {
  // Workers would step modules that are being reset; a failure has ended them anyway.
  bool const threaded = mParts.size() > 1;
  if (threaded) stopThreadParts(mParts);
  mEndOfInput = false;
  for (int i = 0; i < 2; ++i) {
    mPrerollActive[i] = false;
    mRingWraps[i] = 0;
    std::fill(mInputRing[i].begin(), mInputRing[i].end(), 0.0f);
    mRepositionRequested[i] = false;  // a jump within the reading that the reset ends
  }
  mWritePos = 0;

  for (Module_Patch* patch : mPatches)
    if (patch)
      for (auto const& m : patch->mModules) m->reset();

  for (PartPatch& part : mParts) {
    for (PatchState& s : part.mStates) s.rewind();
    part.mStatus = ISZERO;
    part.mStopArmed = false;
  }
  // A failure ends the chain and every later step throws it again: the chain starts afresh,
  // its workers too.
  if (mParts.size() == 1) mParts.front().mError.reset();
  if (threaded) rearmThreadParts(mParts);
  mStopRequest = false;
  if (!mParts.empty() && mNumChannels >= 1) mParts.front().mStopArmed = true;
  if (threaded) startThreadParts(mParts);
  mAnaExtraDelay[0] = mAnaExtraDelay[1] = 0.0;
}

QLN_END_NAMESPACE
