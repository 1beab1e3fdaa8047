// Calls into the peak-shape model's estimator and templates.
#include "qln/modules/peaks/PeakSLInfo2.h"
#include "qln/modules/peaks/sinusoid_model.h"

// Thin calls into the peak-shape model that treat a null or template-less model as having no
// estimate and no reach.
QLN_BEGIN_NAMESPACE

bool modelAbeSmithEst(PeakSLInfo2<float> const* sl, double laM, double la0, double laP, double phM, double ph0,
                      double phP, int bin, double& freq, double& phase, double& amp, double& slope) {
  if (!sl || sl->mTemplates.empty()) return false;
  sl->getAbeSmithEst(laM, la0, laP, phM, ph0, phP, bin, freq, phase, amp, slope);
  return true;
}

int modelHalfReach(PeakSLInfo2<float> const* sl) {
  // Zero reach makes getCplxPeakForSlope's offset range empty, so it never asks a missing model
  // for a template.
  if (!sl || sl->mTemplates.empty() || sl->mZeroPad <= 0) return 0;
  int const size = 2 * sl->mTemplates[0].size() - 2;
  return size / 4 / sl->mZeroPad;
}

void modelPeakCplx(PeakSLInfo2<float> const* sl, double slope, double frac, bool centred, int from, int to,
                   cplx<float>* out) {
  // The view spans both ends inclusive, so out needs room for to - from + 1 values.
  VectorRange<cplx<float>> view(out, to - from + 1);
  if (centred)
    sl->getPeakCplx(slope, from, to, view);
  else
    sl->getPeakCplx(slope, frac, from, to, view);
}

QLN_END_NAMESPACE
