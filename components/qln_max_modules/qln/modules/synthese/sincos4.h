// Sine and cosine of four single-precision angles at once, for the synthesis's per-bin
// conversions of phases to cartesian values.
#pragma once

#include "qln/foundations/qln_namespace.h"

#if defined(__SSE2__)
#include <emmintrin.h>

QLN_BEGIN_NAMESPACE

// Sine and cosine of four angles: reduction by pi/2 to [-pi/4, pi/4], then the minimax
// polynomials of single precision (errors near 1 ulp).
inline void sincos4(__m128 x, __m128& s, __m128& c) {
  __m128 const twoOverPi = _mm_set1_ps(0.63661977f);
  __m128 const halfPiHi = _mm_set1_ps(1.5703125f), halfPiMid = _mm_set1_ps(4.837512969970703125e-4f),
               halfPiLo = _mm_set1_ps(7.54978995489188216e-8f);
  __m128i q = _mm_cvtps_epi32(_mm_mul_ps(x, twoOverPi));
  __m128 fq = _mm_cvtepi32_ps(q);
  __m128 r = _mm_sub_ps(_mm_sub_ps(_mm_sub_ps(x, _mm_mul_ps(fq, halfPiHi)), _mm_mul_ps(fq, halfPiMid)),
                        _mm_mul_ps(fq, halfPiLo));
  __m128 r2 = _mm_mul_ps(r, r);
  __m128 ps = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(-1.9515295891e-4f), r2),
                                               _mm_set1_ps(8.3321608736e-3f)),
                                    r2),
                         _mm_set1_ps(-1.6666654611e-1f));
  ps = _mm_add_ps(r, _mm_mul_ps(_mm_mul_ps(ps, r2), r));
  __m128 pc = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(2.443315711809948e-5f), r2),
                                               _mm_set1_ps(-1.388731625493765e-3f)),
                                    r2),
                         _mm_set1_ps(4.166664568298827e-2f));
  pc = _mm_add_ps(_mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(_mm_set1_ps(0.5f), r2)), _mm_mul_ps(_mm_mul_ps(pc, r2), r2));
  // Quadrant q: (sin, cos) = (s, c), (c, -s), (-s, -c), (-c, s).
  __m128i const one = _mm_set1_epi32(1), two = _mm_set1_epi32(2);
  __m128 swap = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(q, one), one));
  __m128 sv = _mm_or_ps(_mm_and_ps(swap, pc), _mm_andnot_ps(swap, ps));
  __m128 cv = _mm_or_ps(_mm_and_ps(swap, ps), _mm_andnot_ps(swap, pc));
  __m128 const sign = _mm_set1_ps(-0.0f);
  __m128 sneg = _mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(q, two), 30));
  __m128 cneg = _mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(_mm_add_epi32(q, one), two), 30));
  s = _mm_xor_ps(sv, _mm_and_ps(sneg, sign));
  c = _mm_xor_ps(cv, _mm_and_ps(cneg, sign));
}

QLN_END_NAMESPACE
#endif
