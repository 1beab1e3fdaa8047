// The decoding step of an inserted frame into its grain, and the shape-invariant
// preparation that is still to come.
#include "qln/core/ModuleNotAvailable.h"
#include "qln/modules/synthese/Module_Synthese.h"

QLN_BEGIN_NAMESPACE

void Module_Synthese::decodeInserted(SynthFrame* grain, DataFrame* frame, long long pos, bool synthesize, double hop) {
  decodeGrain(grain, frame, pos, interChannelSyncApplies(frame), synthesize, hop);
  // A grain decoded only for its phases leaves the last sinusoidal values to follow them.
  if (!synthesize) updateLastSinPhase(true);
}

void Module_Synthese::decodeGrain(SynthFrame* grain, DataFrame* frame, long long pos, bool phaseOnly, bool synthesize,
                                  double hop) {
  grain->decode(this, frame, pos, phaseOnly, synthesize, hop);
}

double Module_Synthese::prepareShapeInvariant(SynthFrame*, double, bool, long long, double, double) {
  throwModuleNotAvailable("shape-invariant synthesis", false);
}

QLN_END_NAMESPACE
