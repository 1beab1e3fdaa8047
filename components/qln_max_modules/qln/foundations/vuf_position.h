// Pre-warping of the voiced/unvoiced cut-off for a transposed frame.
#pragma once

#include <algorithm>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// With prewarp the cut-off moves by 1/factor but never below the floor; else unchanged.
inline float getPrewarpedVufPosition(bool prewarp, float factor, float position, float floor) {
  return prewarp ? std::max(floor, position / factor) : position;
}

QLN_END_NAMESPACE
