// The frequency forms' step of a frame's peak borders, eight peaks at a time where the processor
// has AVX2: a region whose lower bound reads a frequency below its own bin starts a bin later.
#pragma once

#include "qln/foundations/cpu_features.h"
#include "qln/foundations/qln_namespace.h"

#if defined(__SSE2__) && defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define QLN_REGION_START_AVX2 1
#endif

QLN_BEGIN_NAMESPACE

// ++start[i] for 1 <= i < K where float(lo[i]) > fre[lo[i]] * s and lo[i] < top[i]; every
// lo[i] indexes fre and is below 2^24, so that a float holds it exactly.
inline void shiftRegionStartsScalar(int const* lo, int const* top, float const* fre, float s, int from, int K,
                                    int* start) {
  for (int i = from; i < K; ++i) {
    int const m = lo[i];
    if (static_cast<float>(m) > fre[m] * s && m < top[i]) ++start[i];
  }
}

#if defined(QLN_REGION_START_AVX2)
// The same for eight peaks a step from i = 1 on, with the same single-precision product and
// comparison in each lane; returns the first peak left.
__attribute__((target("avx2"))) inline int shiftRegionStartsAvx2(int const* lo, int const* top, float const* fre,
                                                                  float s, int K, int* start) {
  __m256 const scale = _mm256_set1_ps(s);
  int i = 1;
  for (; i + 8 <= K; i += 8) {
    __m256i const m = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(lo + i));
    __m256 const f = _mm256_i32gather_ps(fre, m, 4);
    __m256 const below = _mm256_cmp_ps(_mm256_cvtepi32_ps(m), _mm256_mul_ps(f, scale), _CMP_GT_OQ);
    __m256i const inside = _mm256_cmpgt_epi32(_mm256_loadu_si256(reinterpret_cast<__m256i const*>(top + i)), m);
    __m256i const shift = _mm256_and_si256(_mm256_castps_si256(below), inside);
    __m256i* const out = reinterpret_cast<__m256i*>(start + i);
    _mm256_storeu_si256(out, _mm256_sub_epi32(_mm256_loadu_si256(out), shift));
  }
  return i;
}

// Decided once as the library loads, never in the audio thread.
inline bool const kRegionStartAvx2 = cpu_features::avx2();
#endif

inline void shiftRegionStarts(int const* lo, int const* top, float const* fre, float s, int K, int* start) {
  int from = 1;
#if defined(QLN_REGION_START_AVX2)
  if (kRegionStartAvx2) from = shiftRegionStartsAvx2(lo, top, fre, s, K, start);
#endif
  shiftRegionStartsScalar(lo, top, fre, s, from, K, start);
}

QLN_END_NAMESPACE
