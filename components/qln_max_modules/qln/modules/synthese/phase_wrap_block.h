// Phase wrapping on vector lanes, each lane the same operations as its one-phase form and so the
// same values: whole vectors with halves rounded away from zero, and eight phases ties to even.
#pragma once

#include <cmath>

#include "qln/foundations/cpu_features.h"
#include "qln/foundations/qln_namespace.h"
#include "qln/modules/frames/phase_wrap.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__GNUC__)
#include <immintrin.h>
#define QLN_WRAP_AVX 1
#endif
#endif

QLN_BEGIN_NAMESPACE

#ifdef QLN_WRAP_AVX
// The eight-lane form, built for AVX whatever the compiler's target and called only where the
// processor has it; returns the phases done, a multiple of eight.
__attribute__((target("avx"))) inline int wrapPhasesAwayAvx(float* p, int n) {
  __m256 const inv = _mm256_set1_ps(kInvTwoPiF), twoPi = _mm256_set1_ps(kTwoPiF), sign = _mm256_set1_ps(-0.0f);
  __m256 const whole = _mm256_set1_ps(8388608.0f), half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f);
  int k = 0;
  for (; k + 8 <= n; k += 8) {
    __m256 const y = _mm256_loadu_ps(p + k);
    __m256 const v = _mm256_mul_ps(y, inv);
    __m256 const a = _mm256_andnot_ps(sign, v);
    __m256 const small = _mm256_cmp_ps(a, whole, _CMP_LT_OS);
    __m256 t = _mm256_cvtepi32_ps(_mm256_cvttps_epi32(_mm256_and_ps(small, a)));
    t = _mm256_add_ps(t, _mm256_and_ps(_mm256_cmp_ps(_mm256_sub_ps(a, t), half, _CMP_GE_OS), one));
    __m256 const r =
        _mm256_or_ps(_mm256_and_ps(small, _mm256_or_ps(t, _mm256_and_ps(v, sign))), _mm256_andnot_ps(small, v));
    _mm256_storeu_ps(p + k, _mm256_sub_ps(y, _mm256_mul_ps(twoPi, r)));
  }
  return k;
}
// wrapPhase on eight lanes (ties to even, as the one-phase form): below 2^23 turns adding and
// taking off 2^23 rounds to the nearest with the sign put back; from there on (and for a NaN)
// the value is its own rounding.
__attribute__((target("avx"))) inline __m256 wrapPhaseLanes(__m256 y) {
  __m256 const sign = _mm256_set1_ps(-0.0f), whole = _mm256_set1_ps(8388608.0f);
  __m256 const v = _mm256_mul_ps(y, _mm256_set1_ps(kInvTwoPiF));
  __m256 const a = _mm256_andnot_ps(sign, v);
  __m256 const r = _mm256_or_ps(_mm256_sub_ps(_mm256_add_ps(a, whole), whole), _mm256_and_ps(v, sign));
  __m256 const n = _mm256_blendv_ps(v, r, _mm256_cmp_ps(a, whole, _CMP_LT_OQ));
  return _mm256_sub_ps(y, _mm256_mul_ps(_mm256_set1_ps(kTwoPiF), n));
}
#endif

inline bool wrapPhasesAvxAvailable() {
#ifdef QLN_WRAP_AVX
  return cpu_features::avx();
#else
  return false;
#endif
}

// With `avx` (where the processor has it) eight lanes a step, the same values.
inline void wrapPhasesAway(float* p, int n, bool avx = false) {
  int k = 0;
#ifdef QLN_WRAP_AVX
  if (avx) k = wrapPhasesAwayAvx(p, n);
#else
  (void)avx;
#endif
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
