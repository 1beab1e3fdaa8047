// Means of a frame's transposition over its breakpoints: the mean reciprocal (time dilation)
// and the mean factor. Each instance of a template warns about extreme factors once.
#pragma once

#include <atomic>
#include <cmath>

#include "qln/modules/frames/mean_dilation.h"

QLN_BEGIN_NAMESPACE

// Mean of 1 / factor over the breakpoint times (any positive scale of them).
template <class TV, class FV>
double getMeanDilate(TV const& times, FV const& factors) {
  static std::atomic<bool> warnGiven{false};
  return breakpointFactorMean<FactorMean::eInverse>(times, factors, [] { warnExtremeTransposition(warnGiven); });
}

// Mean of the factor over the breakpoint times.
template <class TV, class FV>
double getMeanTransp(TV const& times, FV const& factors) {
  static std::atomic<bool> warnGiven{false};
  return breakpointFactorMean<FactorMean::eDirect>(times, factors, [] { warnExtremeTransposition(warnGiven); });
}

// A mean dilation of at most 1 as a float (no transposition or an upward one): the
// automatic mode transposes such a frame in the spectral domain.
inline bool belowUnitDilation(double d) { return static_cast<float>(d) < std::nextafter(1.0f, 2.0f); }

QLN_END_NAMESPACE
