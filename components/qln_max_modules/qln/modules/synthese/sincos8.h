// Sine and cosine of eight single-precision angles at once: the four-lane form's operations in
// AVX2 registers, for processors that have them, with the same results lane for lane.
#pragma once

#include "qln/foundations/qln_namespace.h"
#include "qln/foundations/cpu_features.h"

#if defined(__SSE2__) && defined(__GNUC__)
#include <immintrin.h>
#define QLN_SINCOS8 1
#endif

QLN_BEGIN_NAMESPACE

inline bool sincos8Available() {
#ifdef QLN_SINCOS8
  return cpu_features::avx2();
#else
  return false;
#endif
}

#ifdef QLN_SINCOS8
// Built for AVX2 whatever the compiler's target (which has no fused multiply-add, so every
// product and sum rounds as in sincos4), and called only where the processor has it.
__attribute__((target("avx2"))) inline void sincos8(__m256 x, __m256& s, __m256& c) {
  __m256 const twoOverPi = _mm256_set1_ps(0.63661977f);
  __m256 const halfPiHi = _mm256_set1_ps(1.5703125f), halfPiMid = _mm256_set1_ps(4.837512969970703125e-4f),
               halfPiLo = _mm256_set1_ps(7.54978995489188216e-8f);
  __m256i q = _mm256_cvtps_epi32(_mm256_mul_ps(x, twoOverPi));
  __m256 fq = _mm256_cvtepi32_ps(q);
  __m256 r = _mm256_sub_ps(_mm256_sub_ps(_mm256_sub_ps(x, _mm256_mul_ps(fq, halfPiHi)), _mm256_mul_ps(fq, halfPiMid)),
                           _mm256_mul_ps(fq, halfPiLo));
  __m256 r2 = _mm256_mul_ps(r, r);
  __m256 ps = _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(-1.9515295891e-4f), r2),
                                                        _mm256_set1_ps(8.3321608736e-3f)),
                                          r2),
                            _mm256_set1_ps(-1.6666654611e-1f));
  ps = _mm256_add_ps(r, _mm256_mul_ps(_mm256_mul_ps(ps, r2), r));
  __m256 pc = _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(2.443315711809948e-5f), r2),
                                                        _mm256_set1_ps(-1.388731625493765e-3f)),
                                          r2),
                            _mm256_set1_ps(4.166664568298827e-2f));
  pc = _mm256_add_ps(_mm256_sub_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(_mm256_set1_ps(0.5f), r2)),
                     _mm256_mul_ps(_mm256_mul_ps(pc, r2), r2));
  // Quadrant q: (sin, cos) = (s, c), (c, -s), (-s, -c), (-c, s).
  __m256i const one = _mm256_set1_epi32(1), two = _mm256_set1_epi32(2);
  __m256 swap = _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(q, one), one));
  __m256 sv = _mm256_blendv_ps(ps, pc, swap);
  __m256 cv = _mm256_blendv_ps(pc, ps, swap);
  __m256 const sign = _mm256_set1_ps(-0.0f);
  __m256 sneg = _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_and_si256(q, two), 30));
  __m256 cneg = _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_and_si256(_mm256_add_epi32(q, one), two), 30));
  s = _mm256_xor_ps(sv, _mm256_and_ps(sneg, sign));
  c = _mm256_xor_ps(cv, _mm256_and_ps(cneg, sign));
}
#endif

QLN_END_NAMESPACE
