// Time-weighted mean of the inverse of a piecewise-linear factor curve: how many output
// samples one input sample becomes on average over a segment of transposition factors.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// Prints "extreme transposition settings ..." once per process.
void warnExtremeTransposition();

// Mean of 1/f over n >= 2 points (time(i), factor(i)), each span weighted by its length and
// taking 2 / (f0 + f1); a span whose weight underflows counts f1 instead (with the warning).
// Equal factors give 1/f, a span too short to weigh gives 1.
template <class TimeAt, class FactorAt>
double meanInverseFactor(int n, TimeAt const& time, FactorAt const& factor) {
  double s = 0.0;
  double fmin = factor(0), fmax = fmin;
  for (int i = 1; i < n; ++i) {
    double const f0 = factor(i - 1), f1 = factor(i);
    double w = 2.0 / (f0 + f1);
    if (w < std::numeric_limits<double>::min()) {
      w = f1;
      warnExtremeTransposition();
    }
    s += (time(i) - time(i - 1)) * w;
    fmin = std::min(fmin, f1);
    fmax = std::max(fmax, f1);
  }
  if (fmin == fmax) return 1.0 / fmin;
  double const span = time(n - 1) - time(0);
  return std::fabs(span) > std::numeric_limits<double>::epsilon() ? s / span : 1.0;
}

QLN_END_NAMESPACE
