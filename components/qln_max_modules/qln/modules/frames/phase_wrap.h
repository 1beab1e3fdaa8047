// Phase wrapping of the grain decoding, in single precision with the rounding each caller
// needs, so that decoded phases are reproducible bit for bit.
#pragma once

#include <cmath>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

constexpr float kTwoPiF = 6.2831855f;
constexpr float kInvTwoPiF = 0.15915494f;
constexpr float kPiF = 3.1415927f;

// y - 2 pi n, n the integer nearest y / 2 pi, ties to even: [-pi, pi] up to rounding. Without the
// library's rounding call, for the per-bin loops: in the default rounding mode, below 2^23 adding
// and taking off 2^23 rounds to the nearest whole number, ties to even, as nearbyint does, and the
// sign is put back for the zeros; from there on (and for a NaN) the value is its own rounding.
inline float wrapPhase(float y) {
  float const v = y * kInvTwoPiF;
  float const a = std::fabs(v);
  float const n = a < 8388608.0f ? std::copysign((a + 8388608.0f) - 8388608.0f, v) : v;
  return y - kTwoPiF * n;
}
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
