// Single-precision error function and its inverse, used to turn a detection confidence into
// a threshold on a normalised (Gaussian) deviation and back: Cody's rational approximations
// of erf (the coefficient sets of his CALERF routine, in single precision) and a rational
// approximation of the inverse without refinement step.
#include "qln/modules/analyse/fft/f_erf.h"

#include <cfloat>
#include <cmath>

#include "qln/foundations/QLNMessageOutput.h"

// f_erf selects one of three rational approximations by |x|: erf itself for small arguments, and
// beyond them the complement erfc, scaled by exp(-x^2) and turned back at the end. f_erfinv uses
// one rational function around zero and another, on a logarithmic variable, towards 1. No state is
// kept between calls.
QLN_BEGIN_NAMESPACE

namespace {

// In the numerator tables the last entry is the leading coefficient and the one before it the
// constant term; the denominators lead with an implied 1, hence one entry fewer.
constexpr float kA[5] = {3.16112374387056560e00f, 1.13864154151050156e02f, 3.77485237685302021e02f,
                         3.20937758913846947e03f, 1.85777706184603153e-1f};
constexpr float kB[4] = {2.36012909523441209e01f, 2.44024637934444173e02f, 1.28261652607737228e03f,
                         2.84423683343917062e03f};
constexpr float kC[9] = {5.64188496988670089e-1f, 8.88314979438837594e00f, 6.61191906371416295e01f,
                         2.98635138197400131e02f, 8.81952221241769090e02f, 1.71204761263407058e03f,
                         2.05107837782607147e03f, 1.23033935479799725e03f, 2.15311535474403846e-8f};
constexpr float kD[8] = {1.57449261107098347e01f, 1.17693950891312499e02f, 5.37181101862009858e02f,
                         1.62138957456669019e03f, 3.29079923573345963e03f, 4.36261909014324716e03f,
                         3.43936767414372164e03f, 1.23033935480374942e03f};
constexpr float kP[6] = {3.05326634961232344e-1f, 3.60344899949804439e-1f, 1.25781726111229246e-1f,
                         1.60837851487422766e-2f, 6.58749161529837803e-4f, 1.63153871373020978e-2f};
constexpr float kQ[5] = {2.56852019228982242e00f, 1.87295284992346725e00f, 5.27905102951428412e-1f,
                         6.05183413124413191e-2f, 2.33520497626869185e-3f};
constexpr double kInvSqrtPi = 0.5641895835477563;

// exp(-y^2) as Cody takes it: split at a multiple of 1/16 so that the square loses nothing.
float expMinusSquare(float y) {
  // For y = 1.3, u is 20/16 = 1.25, whose square is exact in float; the rest is 0.05 * 2.55 =
  // 0.1275, and 1.5625 + 0.1275 gives 1.69.
  float const u = std::trunc(y * 16.0f) / 16.0f;
  return std::exp(-u * u) * std::exp(-(y - u) * (y + u));
}

}  // namespace

float f_erf(float x) {
  float const y = std::fabs(x);
  if (y <= 0.46875f) {
    float const z = y * y;
    float num = kA[4] * z, den = z;
    for (int i = 0; i < 3; ++i) {
      num = (num + kA[i]) * z;
      den = (den + kB[i]) * z;
    }
    // The factor x carries the sign, so the result is odd without a branch.
    return x * (num + kA[3]) / (den + kB[3]);
  }
  float erfc;
  if (y <= 4.0f) {
    float num = kC[8] * y, den = y;
    for (int i = 0; i < 7; ++i) {
      num = (num + kC[i]) * y;
      den = (den + kD[i]) * y;
    }
    erfc = (num + kC[7]) / (den + kD[7]) * expMinusSquare(y);
  } else {
    float const z = 1.0f / (y * y);
    float num = kP[5] * z, den = z;
    for (int i = 0; i < 4; ++i) {
      num = (num + kP[i]) * z;
      den = (den + kQ[i]) * z;
    }
    float const r = z * (num + kP[4]) / (den + kQ[4]);
    erfc = std::fmin(expMinusSquare(y) * static_cast<float>((kInvSqrtPi - r) / y), FLT_MAX);
  }
  // erfc belongs to |x|, so a negative x takes the mirrored value.
  return x > 0 ? 1.0f - erfc : erfc - 1.0f;
}

float f_erfinv(float y) {
  if (std::fabs(static_cast<double>(y)) <= 0.7) {
    float const z = y * y;
    return y * (((-0.14054333f * z + 0.91462487f) * z - 1.6453496f) * z + 0.88622689f) /
           ((((0.012229801f * z - 0.3290975f) * z + 1.4427105f) * z - 2.1183777f) * z + 1.0f);
  }
  // Must precede the logarithm below, which would get zero at y = 1.
  if (y >= 1.0f) return FLT_MAX;
  // Negatives down to -0.7 were answered above.
  if (y < 0.0f) MessageDie("erfinv not defined for negative confidence");
  // For y = 0.9, s = sqrt(-ln 0.05), about 1.731, and the quotient is about 1.163.
  double const s = static_cast<float>(std::sqrt(-std::log((1.0 - y) * 0.5)));
  return static_cast<float>((((1.6413453f * s + 3.4295678f) * s - 1.6249065f) * s - 1.9708405f) /
                            ((1.6370678f * s + 3.5438893f) * s + 1.0));
}

QLN_END_NAMESPACE
