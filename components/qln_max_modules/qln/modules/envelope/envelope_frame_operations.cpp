// Least forms of the envelope processor's frame operations: what they do without
// transforming (nothing, or the missing extended header's error); the rest is refused.
#include <cmath>
#include <string>

#include "qln/foundations/QLNError.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/frames/DataFrameAna.h"

QLN_BEGIN_NAMESPACE

namespace {
[[noreturn]] void notAvailable(char const* what) {
  throw InternalError(std::string(what) + " not available in this version of Quillon!\n", -1);
}
}  // namespace

void EnvelopeProcessor::prepEnvWeights(DataFrameAna* ana) {
  // Weights are needed only for an envelope transposition; whether one is configured is
  // not known here, so any factor away from 1 is refused.
  if (std::fabs(ana->fhead.mEnvTransFactor - 1.0) <= 1.1920929e-7) return;
  ana->getHeaderExt("qln::EnvelopeProcessor::prepEnvWeights");
  notAvailable("envelope weights");
}

void EnvelopeProcessor::transformEnvelope(DataFrameAna*, PeakProcessor&, bool, bool) {
  notAvailable("envelope transformation");
}

void EnvelopeProcessor::applyEnv(DataFrameAna* ana, DataFrameAna const*, float, float) {
  ana->getHeaderExt("qln::EnvelopeProcessor::applyEnv");
  notAvailable("envelope application");
}

QLN_END_NAMESPACE
