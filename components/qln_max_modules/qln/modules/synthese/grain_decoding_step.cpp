// The decoding step of an inserted frame into its grain. Until the decoding of analysed
// spectra is built, only frames whose samples were all zero decode (into silence).
#include <algorithm>

#include "qln/core/ModuleNotAvailable.h"
#include "qln/modules/frames/FrameCodes.h"
#include "qln/modules/synthese/Module_Synthese.h"

QLN_BEGIN_NAMESPACE

void Module_Synthese::decodeInserted(SynthFrame* grain, DataFrame* frame, long long pos, bool synthesize, double hop) {
  decodeGrain(grain, frame, pos, interChannelSyncApplies(frame), synthesize, hop);
}

void Module_Synthese::decodeGrain(SynthFrame* grain, DataFrame* frame, long long pos, bool, bool synthesize,
                                  double hop) {
  if (!frame->mIsZero) throwModuleNotAvailable("the decoding of analysed spectra", false);
  grain->fhead.FrameHeaderBase::operator=(frame->fhead);
  grain->fhead.mWinLength = frame->fhead.mWinLength;
  grain->resize(grain->mWinSize, true);
  std::fill(grain->mBD.data(), grain->mBD.data() + grain->mWinSize, 0.0f);
  grain->mCode = eTimeSignal;
  grain->mIsZero = true;
  grain->mStartPos = pos;
  grain->mDecodeValue = hop;
  grain->mAddsToOutput = synthesize;
}

double Module_Synthese::prepareShapeInvariant(SynthFrame*, double, bool, long long, double, double) {
  throwModuleNotAvailable("shape-invariant synthesis", false);
}

QLN_END_NAMESPACE
