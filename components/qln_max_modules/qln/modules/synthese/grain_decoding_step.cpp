// The decoding step of an inserted frame into its grain: for one shape-invariant delay
// candidate, or for two, whose decoded phases are mixed before the phase locking.
#include <algorithm>

#include "qln/modules/frames/FrameCodes.h"
#include "qln/modules/synthese/Module_Synthese.h"
#include "qln/modules/frames/phase_wrap.h"
#include "qln/modules/synthese/phase_wrap_block.h"

QLN_BEGIN_NAMESPACE

void Module_Synthese::decodeInserted(SynthFrame* grain, DataFrame* frame, long long pos, bool synthesize, double hop) {
  if (mShapeFramePhases.empty()) {
    decodeGrain(grain, frame, pos, interChannelSyncApplies(frame), synthesize, hop);
    // A grain decoded only for its phases leaves the last sinusoidal values to follow them.
    if (!synthesize) updateLastSinPhase(true);
    return;
  }
  // Each candidate's phases are decoded over its own delay; the exchanges keep the two
  // running phase sets without copying them.
  int const b = getLastSinBin(frame, false);
  decodeGrain(grain, frame, pos, true, synthesize, hop);
  mPhases.swap(mShapeFramePhases);
  // A phase-only decoding of a frequency frame leaves the grain the same whatever the phases it
  // advances: the second candidate only advances its own, without copying the frame again.
  int const E = frame->mCode & eMULTI_REP;
  if (!frame->mIsZero && (E == eLinAmpFreq || (E == eLinAmpFreqPS && !mForceOrigPhases))) {
    grain->mDecodeValue = mShapeDelayInfo.delay2;
    grain->freqtocarRedirector(this, *frame, mPhases, E == eLinAmpFreqPS, true);
  } else {
    decodeGrain(grain, frame, pos, true, synthesize, mShapeDelayInfo.delay2);
  }
  mPhases.swap(mShapeFramePhases);
  int const top = std::min({b, mPhases.size() - 1, mShapeFramePhases.size() - 1});
  VectorRange<float> a = mPhases.range(0, top);
  interpolPhaseVectors(a, mShapeFramePhases.range(0, top), mShapeDelayInfo.weight2);

  if (mICPSNumBins != 0 && (frame->mCode == eLinAmpFreqPS || frame->mCode == eLinAmpFreq)) {
    // Completed by the run step's inter-channel decoding.
    grain->prepareInterChannelPS(*frame, mPhases);
    wrapPhasesAway(mPhases.data(), mPhases.size(), mAvx);
    return;
  }
  grain->syncPhasesInFrame(*frame, mPhases, true, false);
  if (!synthesize) {
    updateLastSinPhase(true);
    return;
  }
  // The mixed phases become the frame's for one decoding of its amplitudes and phases.
  VectorSlice<float>& pha = frame->mPha;
  for (int k = 0; k < pha.size() && k < mPhases.size(); ++k) pha[k] = mPhases[k];
  int const code = frame->mCode;
  frame->mCode = eLinAmpPhase;
  try {
    decodeGrain(grain, frame, pos, false, true, 0.0);
  } catch (...) {
    frame->mCode = code;
    throw;
  }
  frame->mCode = code;
}

void Module_Synthese::decodeGrain(SynthFrame* grain, DataFrame* frame, long long pos, bool phaseOnly, bool synthesize,
                                  double hop) {
  grain->decode(this, frame, pos, phaseOnly, synthesize, hop);
}

QLN_END_NAMESPACE
