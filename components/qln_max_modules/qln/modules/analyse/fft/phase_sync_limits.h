// The limits of the phase-locking walks of one frame: how far a bin's frequency may deviate
// from its master's to be locked to it, inside and outside recent transient regions.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

struct PhaseSyncLimits {
  // psFac "-ps_fac"; step the analysis step and windowLength the frame's window, in samples;
  // lobeBins the main-lobe width of one sinusoid in bins.
  PhaseSyncLimits(float psFac, int fftSize, double samplePeriod, float step, float lobeBins, int windowLength);
  float tolerance;  // largest deviation of a master's frequency from its bin, in bins
  float limit;      // deviation limit of a locked neighbour, in bins
  float limitHist;  // the same inside a recent transient region
  float scale;      // Hz to bins, divided by psFac
  float scaleHist;  // Hz to bins, divided by 0.9
};

// The first bins below and above a master that a locking walk left free.
struct LockedSpan {
  int below;
  int above;
};

QLN_END_NAMESPACE
