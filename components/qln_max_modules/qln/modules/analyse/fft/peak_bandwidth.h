// The normalised bandwidth of a spectral peak: the spread of its lobe between the minima on
// either side, small for the fixed main lobe of a sinusoid and scattered for noise.
#pragma once

#include <cmath>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// The bandwidth from the sums S0 = sum w_k, S1 = sum w_k k, S2 = sum w_k k^2 over n bins.
inline float normalisedBandwidthOfSums(float S0, float S1, float S2, int n) {
  float const f = S0 > 1.1920929e-7f ? 1.0f / S0 : S0;
  float const m = f * S1;
  float const V = f * S2 - m * m;
  if (V < 0.0f) return 1.0f;
  return std::sqrt(V) / static_cast<float>(n);
}

// Over the bins lo .. hi (both included) of `amp`, with A the amplitude at the maximum:
// weights (10 a_k / A)^4, the weighted variance of the bin index, its root over the bin
// count; 1 when rounding makes the variance negative. Single precision throughout.
template <class Amp>
float peakNormalisedBandwidth(Amp const& amp, int lo, int hi, float A) {
  int const n = hi - lo + 1;
  float S0 = 0.0f, S1 = 0.0f, S2 = 0.0f;
  for (int k = 0; k < n; ++k) {
    float const r = 10.0f * static_cast<float>(amp[lo + k]) / A;
    float const w = (r * r) * (r * r);
    float const fk = static_cast<float>(k);
    S0 += w;
    S1 += w * fk;
    S2 += w * fk * fk;
  }
  return normalisedBandwidthOfSums(S0, S1, S2, n);
}

QLN_END_NAMESPACE
