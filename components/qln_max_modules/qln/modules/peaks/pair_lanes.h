// Loops over one lane of a frame's amplitude/phase pairs (every other float), or over values
// at any other stride: four bins at a time for pairs, with what one bin at a time gives.
#pragma once

#include <cstddef>

#include "qln/foundations/lane_gather.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// a[k * stride] *= g for k < n.
void scaleLane(float* a, std::ptrdiff_t stride, int n, float g);

// The largest a[k * stride], k < n (n >= 1), as std::max from bin 0 upward finds it: a NaN
// after bin 0 is passed over, a NaN at bin 0 is the result. Between equal values of either
// sign of zero the sign may differ from the upward scan's, which no comparison tells apart.
float largestOfLane(float const* a, std::ptrdiff_t stride, int n);

// out[k] := a[k * stride] where classes[k] == 63 (the bin is fully sinusoidal), else 0.
void sinusoidalLane(float const* a, std::ptrdiff_t stride, unsigned char const* classes, int n, float* out);

QLN_END_NAMESPACE
