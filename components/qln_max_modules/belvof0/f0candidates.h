// The costs of the candidate-evaluation method, one f0 against a work list of peaks: lower is
// better, 1 means no match. A cursor marks the first entry still relevant to higher candidates.
#pragma once

#include "belvof0/f0config.h"

namespace BelvoF0 {

using Cursor = LocPics const*;

// The spectral-match cost's normalisers: 1 / sum of amplitudes, 1 / sqrt of the sum of squared
// amplitudes, 1 / centroid normaliser.
struct CostInputs {
  float S;
  float invS;
  float invSqrtE;
  float invCn;
};

// The centroid normaliser from centroid_pos_norm, the amplitude sum S, the amplitude-weighted
// frequency sum and the frequency of the strongest entry.
float normaliseur_centroide(F0Config const& c, float S, float sumAF, float famax);
// Harmonic numbers the prime-harmonic cost counts: 1, 2, 3, 5, 7 and those without a factor 2,
// 3, 5 or 7.
bool harmonique_premiere(long m);
// Dispatches to the cost the configuration's flags choose; cf = (freq_maximum + f0) / freq_maximum.
float eval_f0_cand(F0Config& c, float f0, Cursor& cur, Cursor end, CostInputs const& in, float cf);
float eval_f0_diff_stat(float f0, Cursor& cur, Cursor end, float norm);
float eval_f0_iprimes(F0Config const& c, float f0, Cursor cur, Cursor end, float norm);
float eval_f0_viterbi_match(F0Config& c, float f0, Cursor& cur, Cursor end, float norm);

}  // namespace BelvoF0
