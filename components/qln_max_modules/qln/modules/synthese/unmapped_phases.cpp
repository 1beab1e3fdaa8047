// Phases of the bins without sinusoids before the cartesian conversion, and the test
// whether a grain's noise regions need their phases randomised.
#include <cmath>

#include "qln/modules/frames/SynthFrame.h"
#include "qln/modules/frames/vector_copy.h"
#include "qln/modules/synthese/Module_Synthese.h"

QLN_BEGIN_NAMESPACE

bool SynthFrame::needPhaseRandomization(double dilation, DataFrame const& in) const {
  Module_Synthese const& s = *mOwner;
  if (s.mRndForce) return true;
  if (s.mShapeInv == 0) return false;
  double const step = in.fhead.mFrameStep;
  return dilation > 1.1 || std::fabs(in.fhead.mInFrameStep - step) > 0.1 * step ||
         (s.mRndVufke && in.fhead.mEnvTransFactor > 1.1);
}

template <class Phases>
void SynthFrame::post_process_unmapped_phases(DataFrame const&, Phases& phases, Phases&, Phases& outPhases) {
  // The phases pass through; the randomisation of noise regions is not available yet.
  copyVector(outPhases, phases);
  copyVector(mOwner->mPrevPhases, phases);
}

template void SynthFrame::post_process_unmapped_phases(DataFrame const&, LorvekVector<float>&, LorvekVector<float>&,
                                                       LorvekVector<float>&);

QLN_END_NAMESPACE
