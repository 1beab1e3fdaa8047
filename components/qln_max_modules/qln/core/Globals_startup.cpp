// The start-up oversampling switch of an instance: the output channel arms it at creation
// and reset, and sets both pairs back to their standard values after its first output.
#include "qln/core/Globals.h"
#include "qln/foundations/QLNError.h"

QLN_BEGIN_NAMESPACE

void Globals::useStartOS() {
  // One patch per channel is the rule, so the limit is on thread parts: only a single part
  // knows that its output channel stores after every analysis step.
  if (mParts.size() > 1)
    throw InternalError("useStartOS called for a setup with multiple patches. This is not supported\n", -1);
  if (mOversampStartup > 0.0 && mOversampStartup != mOversamp) mAnaStartupOver = false;
  if (mMinSyntOversampStartup > 0.0 && mMinSyntOversampStartup != mMinSyntOversamp) mSynStartupOver = false;
}

QLN_END_NAMESPACE
