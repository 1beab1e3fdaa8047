// Root of a function of one double inside a sign-changing bracket, by the van Wijngaarden-
// Dekker-Brent method: inverse quadratic interpolation or secant steps, bisection fallback.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace lorvek {
namespace base_algo {

// The root of f in [lo, hi] (either order) to within tol plus a relative 2 eps. +inf when
// f(lo) and f(hi) have the same sign, when maxIter < 1, or after maxIter steps.
template <class F>
double fzero(F const& f, double lo, double hi, double tol, int maxIter) {
  constexpr double kEps = std::numeric_limits<double>::epsilon();
  constexpr double kNone = std::numeric_limits<double>::infinity();
  double a = std::min(lo, hi), b = std::max(lo, hi);
  double fa = f(a), fb = f(b);
  if (fa * fb > 0.0 || maxIter < 1) return kNone;
  double c = a, fc = fa, d = b - a, e = d;
  for (int iter = 0; iter < maxIter; ++iter) {
    if (fb * fc > 0.0) {  // keep the root between b and c
      c = a;
      fc = fa;
      d = e = b - a;
    }
    if (std::fabs(fc) < std::fabs(fb)) {  // b is the best estimate
      a = b;
      b = c;
      c = a;
      fa = fb;
      fb = fc;
      fc = fa;
    }
    double const tol1 = 2.0 * kEps * std::fabs(b) + 0.5 * tol;
    double const m = 0.5 * (c - b);
    if (std::fabs(m) <= tol1 || fb == 0.0) return b;
    if (std::fabs(e) >= tol1 && std::fabs(fa) > std::fabs(fb)) {
      double p, q;
      double const s = fb / fa;
      if (a == c) {  // secant
        p = 2.0 * m * s;
        q = 1.0 - s;
      } else {  // inverse quadratic interpolation
        double const qa = fa / fc, r = fb / fc;
        p = s * (2.0 * m * qa * (qa - r) - (b - a) * (r - 1.0));
        q = (qa - 1.0) * (r - 1.0) * (s - 1.0);
      }
      if (p > 0.0) q = -q;
      p = std::fabs(p);
      if (2.0 * p < std::min(3.0 * m * q - std::fabs(tol1 * q), std::fabs(e * q))) {
        e = d;
        d = p / q;
      } else {
        d = m;
        e = d;
      }
    } else {
      d = m;
      e = d;
    }
    a = b;
    fa = fb;
    b += std::fabs(d) > tol1 ? d : std::copysign(tol1, m);
    fb = f(b);
  }
  return kNone;
}

}  // namespace base_algo
}  // namespace lorvek
