// Peak of the cubic through four samples around a maximum, used to refine harmonic peaks.
#pragma once

#include <utility>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE
namespace qln_internal {

// (peak value, peak position in samples from y0, within [0, 3]). Positive samples are fitted
// in the log domain. A fit without a usable maximum in [0, 3] gives the larger middle sample.
std::pair<float, float> lagrange(float y0, float y1, float y2, float y3);

}  // namespace qln_internal
QLN_END_NAMESPACE
