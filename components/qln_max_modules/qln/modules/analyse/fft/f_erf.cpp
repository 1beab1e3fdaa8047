// Single-precision error function and its inverse.

#include "qln/modules/analyse/fft/f_erf.h"

#include <cmath>
#include <limits>

#include "qln/foundations/QLNMessageOutput.h"

QLN_BEGIN_NAMESPACE

float f_erf(float x) { return std::erf(x); }

float f_erfinv(float q) {
  if (q >= 1.0f) return std::numeric_limits<float>::max();
  if (q < -0.7f) MessageDie("erfinv not defined for negative confidence");
  // Rational starting values: in q^2 around the centre, in z = sqrt(-ln((1-q)/2)) in the
  // upper tail, each good to about 1e-3; two Newton steps on erf(x) - q = 0, whose
  // derivative is 2/sqrt(pi) exp(-x^2), take them to single precision.
  double const y = q;
  double x;
  if (y <= 0.7) {
    double const z = y * y;
    x = y * (((-0.140543331 * z + 0.914624893) * z - 1.645349621) * z + 0.886226899) /
        ((((0.012229801 * z - 0.329097515) * z + 1.442710462) * z - 2.118377725) * z + 1.0);
  } else {
    double const z = std::sqrt(-std::log((1.0 - y) / 2.0));
    x = (((1.641345311 * z + 3.429567803) * z - 1.624906493) * z - 1.970840454) / ((1.637067800 * z + 3.543889200) * z + 1.0);
  }
  double const twoOverSqrtPi = 1.1283791670955126;
  for (int k = 0; k < 2; ++k) x -= (std::erf(x) - y) / (twoOverSqrtPi * std::exp(-x * x));
  return static_cast<float>(x);
}

QLN_END_NAMESPACE
