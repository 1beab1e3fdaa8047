// Magnitude and angle of a complex value in single precision for the stages that read bins
// one at a time: no overflow or underflow of the squares, the axes' angles exact.
#pragma once

#include <algorithm>
#include <cmath>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// max(|re|, |im|) * sqrt(1 + (min/max)^2)
inline float safeMagnitude(float re, float im) {
  float const a = std::fabs(re), b = std::fabs(im);
  float const hi = std::max(a, b), lo = std::min(a, b);
  if (hi == 0.0f) return 0.0f;
  float const r = lo / hi;
  return hi * std::sqrt(1.0f + r * r);
}

// atan2, with ±pi/2 exactly on the imaginary axis and 0 at the origin.
inline float safeAngle(float re, float im) {
  if (re == 0.0f) return im > 0 ? 1.5707964f : im < 0 ? -1.5707964f : 0.0f;
  return std::atan2(im, re);
}

QLN_END_NAMESPACE
