// Four-point cubic peak interpolation.

#include "qln/foundations/lagrange.h"

#include <cfloat>
#include <cmath>

#include "qln/foundations/QLNMessages.h"

// Fits a cubic through four equally spaced samples at positions 0 to 3 and returns the height and
// place of its maximum. lagrange solves for the zeros of the derivative and falls back on
// largerMiddle, with the untransformed samples, when no maximum lies where inRange accepts it.
QLN_BEGIN_NAMESPACE
namespace qln_internal {

namespace {

std::pair<float, float> largerMiddle(float y1, float y2) { return y1 > y2 ? std::make_pair(y1, 1.f) : std::make_pair(y2, 2.f); }

bool inRange(double t) { return t >= 0.0 && t <= 3.0; }  // false for NaN too

}  // namespace

std::pair<float, float> lagrange(float f0, float f1, float f2, float f3) {
  double y0 = f0, y1 = f1, y2 = f2, y3 = f3;
  bool const logDomain = y0 > DBL_MIN && y1 > DBL_MIN && y2 > DBL_MIN && y3 > DBL_MIN;
  if (logDomain) {
    y0 = std::log(y0);
    y1 = std::log(y1);
    y2 = std::log(y2);
    y3 = std::log(y3);
  }
  double const a3 = (y3 - y0 + 3.0 * (y1 - y2)) * 0.16666666666666666;
  double const a2 = y0 - 2.5 * y1 + 2.0 * y2 - 0.5 * y3;
  double const b = -5.5 * y0 + 9.0 * y1 - 4.5 * y2 + y3;
  double const a1 = b * 0.3333333333333333;
  auto p = [&](double t) { return y0 + t * (a1 + t * (a2 + t * a3)); };

  double t, value;
  if (std::fabs(a3) < 1e-12) {
    // A parabola: only a downward one with its vertex inside the samples has a peak there;
    // flat or linear samples (silence among them) have none.
    if (!(a2 < 0.0)) return largerMiddle(f1, f2);
    // Samples 0, 2, 2, 0 stay out of the log domain and give a2 = -1 and a1 = 3, so t is 1.5 and
    // the value 2.25.
    t = static_cast<float>(-a1 / (2.0 * a2));
    if (!inRange(t)) return largerMiddle(f1, f2);
    value = y0 + t * (a1 + a2 * t);
  } else {
    // b is three times a1, so d is a quarter of the derivative's discriminant; below 0 the cubic
    // has no turning point.
    double const d = a2 * a2 - b * a3;
    if (d < 0.0) return largerMiddle(f1, f2);
    double const t1 = (std::sqrt(d) - a2) / (3.0 * a3);
    double const t2 = (std::sqrt(d) + a2) / (-3.0 * a3);
    double const p1 = p(t1), p2 = p(t2);
    // Of a cubic's two turning points the maximum is the higher one.
    if (p1 > p2) {
      t = t1;
      value = p1;
    } else {
      t = t2;
      value = p2;
    }
    if (!inRange(static_cast<float>(t))) {
      ComplexWarning("%s", "warn: lagrange replaced peak out of range \n");
      return largerMiddle(f1, f2);
    }
  }
  if (logDomain) value = std::exp(value);
  return {static_cast<float>(value), static_cast<float>(t)};
}

}  // namespace qln_internal
QLN_END_NAMESPACE
