// Phase wrapping of a whole vector of phases with halves rounded away from zero, four lanes a
// step, each lane the same operations as wrapPhaseAway and so the same values.
#pragma once

#include "qln/foundations/qln_namespace.h"
#include "qln/modules/frames/phase_wrap.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

QLN_BEGIN_NAMESPACE

inline void wrapPhasesAway(float* p, int n) {
  int k = 0;
#if defined(__SSE2__)
  __m128 const inv = _mm_set1_ps(kInvTwoPiF), twoPi = _mm_set1_ps(kTwoPiF), sign = _mm_set1_ps(-0.0f);
  __m128 const whole = _mm_set1_ps(8388608.0f), half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f);
  for (; k + 4 <= n; k += 4) {
    __m128 const y = _mm_loadu_ps(p + k);
    __m128 const v = _mm_mul_ps(y, inv);
    __m128 const a = _mm_andnot_ps(sign, v);
    // Below 2^23 truncation and the fraction it leaves are exact; from there on (and for a
    // NaN) the value is its own rounding.
    __m128 const small = _mm_cmplt_ps(a, whole);
    __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_and_ps(small, a)));
    t = _mm_add_ps(t, _mm_and_ps(_mm_cmpge_ps(_mm_sub_ps(a, t), half), one));
    __m128 const r = _mm_or_ps(_mm_and_ps(small, _mm_or_ps(t, _mm_and_ps(v, sign))), _mm_andnot_ps(small, v));
    _mm_storeu_ps(p + k, _mm_sub_ps(y, _mm_mul_ps(twoPi, r)));
  }
#endif
  for (; k < n; ++k) p[k] = wrapPhaseAway(p[k]);
}

QLN_END_NAMESPACE
