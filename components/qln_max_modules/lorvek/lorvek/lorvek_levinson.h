// The Levinson-Durbin recursion: the all-pole polynomial that solves the normal equations of
// an autocorrelation sequence, with its prediction error.
#pragma once

#include "lorvek/lorvek_error.h"

#include <cfloat>

namespace lorvek {
namespace sig_proc {

// a = [1, a1 .. ap] (p + 1 = the size of a on entry) from the autocorrelation r (at least as
// long as a); returns the prediction error. A sequence whose r[0] is below the smallest
// normal double gives the flat polynomial and r[0] - r[1]. The recursion stops (higher
// coefficients 0) once the error has fallen to rounding level, r[0] times the double epsilon:
// further reflection coefficients would be ratios of rounding noise, and a perfectly
// predictable sequence (a sinusoid) would give a blown-up or NaN polynomial.
template <class VR, class VA>
double levinson(const VR& r, VA& a) {
  const int n = a.size();
  if (n < 1) LorvekError("levinson error: output vector needs to contain at least one element.");
  if (r.size() < n)
    LorvekError("levinson error: Input autocorr vector needs to contain at least as many elements as outvec.");
  const int p = n - 1;
  a[0] = 1.0;
  if (static_cast<double>(r[0]) < 2.2250738585072014e-308) {
    for (int j = 1; j <= p; ++j) a[j] = 0.0;
    return p >= 1 ? static_cast<double>(r[0]) - static_cast<double>(r[1]) : static_cast<double>(r[0]);
  }
  double e = r[0];
  if (p >= 1) {
    a[1] = -static_cast<double>(r[1]) / static_cast<double>(r[0]);
    e = static_cast<double>(r[0]) + static_cast<double>(a[1]) * static_cast<double>(r[1]);
  }
  for (int m = 1; m < p; ++m) {
    if (!(e > static_cast<double>(r[0]) * DBL_EPSILON)) {
      for (int j = m + 1; j <= p; ++j) a[j] = 0.0;
      break;
    }
    double acc = r[m + 1];
    for (int j = 1; j <= m; ++j) acc += static_cast<double>(a[j]) * static_cast<double>(r[m + 1 - j]);
    const double k = -acc / e;
    // In place from both ends, so that every new value comes from the old ones.
    for (int j = 1, l = m; j <= l; ++j, --l) {
      const double aj = a[j], al = a[l];
      a[j] = aj + k * al;
      if (l != j) a[l] = al + k * aj;
    }
    a[m + 1] = k;
    e += acc * k;
  }
  return e;
}

}  // namespace sig_proc
}  // namespace lorvek
