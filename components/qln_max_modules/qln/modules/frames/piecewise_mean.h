// Time-weighted mean of a piecewise-constant parameter over a frame's breakpoint times, such
// as the stretch factors of its segments.
#pragma once

#include <algorithm>
#include <limits>

#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// values[j-1] holds from times[j-1] to times[j]. 0 without times or values; the plain mean of
// the values when the times coincide. A value list shorter than the segments is never overrun:
// only the segments that have a value are summed.
inline double getMeanPC(LorvekVectorDC<double> const& times, LorvekVectorDC<double> const& values) {
  int const n = times.size(), c = values.size();
  if (n == 0 || c == 0) return 0.0;
  double const span = times[n - 1] - times[0];
  if (span < std::numeric_limits<double>::epsilon()) {
    double s = 0.0;
    for (int j = 0; j < c; ++j) s += values[j];
    return s / c;
  }
  int const m = std::min(n, c + 1);
  double s = 0.0;
  for (int j = 1; j < m; ++j) s += (times[j] - times[j - 1]) * values[j - 1];
  return s / span;
}

QLN_END_NAMESPACE
