// Time-weighted means of a piecewise-linear transposition curve over a frame's breakpoints:
// of its inverse (how many output samples one input sample becomes) or of the factor itself.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// Prints "extreme transposition settings ..." the first time `warned` is raised in the process.
void warnExtremeTransposition(std::atomic<bool>& warned);
// The same behind the one flag of the frame headers' mean dilation.
void warnExtremeTransposition();

enum class FactorMean { eInverse, eDirect };

// Mean of 1/f (eInverse) or f (eDirect) over n >= 2 points (time(i), factor(i)), each span
// weighted by its length and taking 2 / (f0 + f1), or (f0 + f1) / 2. A weight below the
// smallest normal double or not finite (negative or overflowing sums) counts f1 instead and
// warns through `warn`. Equal factors give 1/f or f, a span too short to weigh gives 1.
template <FactorMean Kind, class TimeAt, class FactorAt, class Warn>
double meanOfFactor(int n, TimeAt const& time, FactorAt const& factor, Warn const& warn) {
  double s = 0.0;
  double fmin = factor(0), fmax = fmin;
  for (int i = 1; i < n; ++i) {
    double const f0 = factor(i - 1), f1 = factor(i);
    double w = Kind == FactorMean::eInverse ? 2.0 / (f0 + f1) : (f0 + f1) * 0.5;
    if (!(w >= std::numeric_limits<double>::min() && w <= std::numeric_limits<double>::max())) {
      w = f1;
      warn();
    }
    s += (time(i) - time(i - 1)) * w;
    fmin = std::min(fmin, f1);
    fmax = std::max(fmax, f1);
  }
  if (fmin == fmax) return Kind == FactorMean::eInverse ? 1.0 / fmin : fmin;
  double const span = time(n - 1) - time(0);
  return std::fabs(span) > std::numeric_limits<double>::epsilon() ? s / span : 1.0;
}

// The same over the breakpoint vectors of a frame or segment, which may differ in length:
// breakpoints without a factor are left out, so inconsistent vectors are never overrun. No
// breakpoint gives 0; a single one 1/f or f.
template <FactorMean Kind, class TV, class FV, class Warn>
double breakpointFactorMean(TV const& times, FV const& factors, Warn const& warn) {
  int const n = std::min<int>(times.size(), factors.size());
  if (n == 0) return 0.0;
  if (n == 1) return Kind == FactorMean::eInverse ? 1.0 / factors[0] : factors[0];
  return meanOfFactor<Kind>(
      n, [&](int i) { return static_cast<double>(times[i]); }, [&](int i) { return static_cast<double>(factors[i]); },
      warn);
}

template <class TimeAt, class FactorAt>
double meanInverseFactor(int n, TimeAt const& time, FactorAt const& factor) {
  return meanOfFactor<FactorMean::eInverse>(n, time, factor, [] { warnExtremeTransposition(); });
}

QLN_END_NAMESPACE
