// The time shift of a frame's transient bins: a linear phase ramp that delays bin k, or its
// mapped bin, by a number of samples.
#pragma once

#include "lorvek/lorvek_dense_vector.h"
#include "qln/modules/frames/phase_wrap.h"

QLN_BEGIN_NAMESPACE

// phases[k] -= (k + binMap[k]) binStep delay, wrapped, for the bins the mask marks; the
// phases may be a strided view or a plain vector. Bins beyond the mask are not transient;
// bins beyond the map are not mapped.
template <class Phases, class Mask>
void moveTransients(Phases& phases, Mask const& mask, LorvekVectorDC<int> const& binMap, float binStep, float delay) {
  if (mask.empty()) return;
  float const c = binStep * delay;
  int const n = phases.size() < mask.size() ? phases.size() : mask.size();
  for (int k = 0; k < n; ++k) {
    if (!mask[k]) continue;
    int const to = k < binMap.size() ? k + binMap[k] : k;
    phases[k] = wrapPhase(phases[k] - static_cast<float>(to) * c);
  }
}

QLN_END_NAMESPACE
