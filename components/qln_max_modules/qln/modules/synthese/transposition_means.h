// Means of a frame's transposition over its breakpoints: the mean reciprocal (time dilation)
// and the mean factor. Each instance of a template warns about extreme factors once.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>

#include "qln/modules/frames/mean_dilation.h"

QLN_BEGIN_NAMESPACE

namespace detail {
template <FactorMean Kind, class TV, class FV>
double frameFactorMean(TV const& times, FV const& factors, std::atomic<bool>& warnGiven) {
  // Breakpoints without a factor are left out, so inconsistent vectors are never overrun.
  int const n = std::min<int>(times.size(), factors.size());
  if (n == 0) return 0.0;
  if (n == 1) return Kind == FactorMean::eInverse ? 1.0 / factors[0] : factors[0];
  return meanOfFactor<Kind>(
      n, [&](int i) { return static_cast<double>(times[i]); }, [&](int i) { return static_cast<double>(factors[i]); },
      [&] { warnExtremeTransposition(warnGiven); });
}
}  // namespace detail

// Mean of 1 / factor over the breakpoint times (any positive scale of them).
template <class TV, class FV>
double getMeanDilate(TV const& times, FV const& factors) {
  static std::atomic<bool> warnGiven{false};
  return detail::frameFactorMean<FactorMean::eInverse>(times, factors, warnGiven);
}

// Mean of the factor over the breakpoint times.
template <class TV, class FV>
double getMeanTransp(TV const& times, FV const& factors) {
  static std::atomic<bool> warnGiven{false};
  return detail::frameFactorMean<FactorMean::eDirect>(times, factors, warnGiven);
}

// A mean dilation of at most 1 as a float (no transposition or an upward one): the
// automatic mode transposes such a frame in the spectral domain.
inline bool belowUnitDilation(double d) { return static_cast<float>(d) < std::nextafter(1.0f, 2.0f); }

QLN_END_NAMESPACE
