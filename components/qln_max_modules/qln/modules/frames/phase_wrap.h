// Phase wrapping of the grain decoding, in single precision with the rounding each caller
// needs, so that decoded phases are reproducible bit for bit.
#pragma once

#include <cmath>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

constexpr float kTwoPiF = 6.2831855f;
constexpr float kInvTwoPiF = 0.15915494f;
constexpr float kPiF = 3.1415927f;

// y - 2 pi n, n the integer nearest y / 2 pi, ties to even: [-pi, pi] up to rounding.
inline float wrapPhase(float y) { return y - kTwoPiF * std::nearbyint(y * kInvTwoPiF); }
// std::round of a float, halves away from zero, without the library call: below 2^23 the
// truncation and the fraction it leaves are exact; from there on every float is whole.
inline float roundAway(float v) {
  float const a = std::fabs(v);
  if (!(a < 8388608.0f)) return v;
  float t = static_cast<float>(static_cast<int>(a));
  if (a - t >= 0.5f) t += 1.0f;
  return std::copysign(t, v);
}

// The same with halves rounded away from zero, as the four-lane forms round.
inline float wrapPhaseAway(float y) { return y - kTwoPiF * roundAway(y * kInvTwoPiF); }

QLN_END_NAMESPACE
