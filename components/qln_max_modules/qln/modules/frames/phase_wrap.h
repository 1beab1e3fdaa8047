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
// The same with halves rounded away from zero, as the four-lane forms round.
inline float wrapPhaseAway(float y) { return y - kTwoPiF * std::round(y * kInvTwoPiF); }

QLN_END_NAMESPACE
