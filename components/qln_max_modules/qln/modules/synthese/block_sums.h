// The overlap-add's element loops over a block: sums, sums of squares, the division by the
// window sums and their bounds, four or eight lanes a step with each lane the element's own steps.
#pragma once

#include <algorithm>

#include "qln/foundations/qln_namespace.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QLN_OLA_SSE 1
#if defined(__GNUC__)
#include <immintrin.h>
#define QLN_OLA_AVX 1
#endif
#endif

QLN_BEGIN_NAMESPACE
namespace block_sums {

#ifdef QLN_OLA_AVX
// The eight-lane steps of the loops below, built for AVX whatever the compiler's target and
// called only where the processor has it; each returns the elements done.
__attribute__((target("avx"))) inline int addIntoAvx(float* dst, float const* src, int n) {
  int j = 0;
  for (; j + 8 <= n; j += 8)
    _mm256_storeu_ps(dst + j, _mm256_add_ps(_mm256_loadu_ps(dst + j), _mm256_loadu_ps(src + j)));
  return j;
}

__attribute__((target("avx"))) inline int addSquaresIntoAvx(float* dst, float const* src, int n) {
  int j = 0;
  for (; j + 8 <= n; j += 8) {
    __m256 const x = _mm256_loadu_ps(src + j);
    _mm256_storeu_ps(dst + j, _mm256_add_ps(_mm256_loadu_ps(dst + j), _mm256_mul_ps(x, x)));
  }
  return j;
}

__attribute__((target("avx"))) inline int divideAvx(float* out, float const* num, float const* den, int n) {
  int j = 0;
  for (; j + 8 <= n; j += 8) _mm256_storeu_ps(out + j, _mm256_div_ps(_mm256_loadu_ps(num + j), _mm256_loadu_ps(den + j)));
  return j;
}
#endif

// dst[j] += src[j], four lanes at a time when `vector` (eight with `avx`): each lane is the
// element loop's own single addition, so all give the same sums.
inline void addInto(float* dst, float const* src, int n, bool vector, bool avx) {
  int j = 0;
#ifdef QLN_OLA_SSE
#ifdef QLN_OLA_AVX
  if (vector && avx) j = addIntoAvx(dst, src, n);
#endif
  if (vector)
    for (; j + 4 <= n; j += 4) _mm_storeu_ps(dst + j, _mm_add_ps(_mm_loadu_ps(dst + j), _mm_loadu_ps(src + j)));
#endif
  (void)vector;
  (void)avx;
  for (; j < n; ++j) dst[j] += src[j];
}

// dst[j] += src[j]^2, likewise, each lane the element loop's own.
inline void addSquaresInto(float* dst, float const* src, int n, bool vector, bool avx) {
  int j = 0;
#ifdef QLN_OLA_SSE
#ifdef QLN_OLA_AVX
  if (vector && avx) j = addSquaresIntoAvx(dst, src, n);
#endif
  if (vector)
    for (; j + 4 <= n; j += 4) {
      __m128 const x = _mm_loadu_ps(src + j);
      _mm_storeu_ps(dst + j, _mm_add_ps(_mm_loadu_ps(dst + j), _mm_mul_ps(x, x)));
    }
#endif
  (void)vector;
  (void)avx;
  for (; j < n; ++j) dst[j] += src[j] * src[j];
}

// out[j] = num[j] / den[j], four or eight lanes a step where the build has them: each lane's
// division is the element's own.
inline void divide(float* out, float const* num, float const* den, int n, bool avx) {
  int j = 0;
#ifdef QLN_OLA_AVX
  if (avx) j = divideAvx(out, num, den, n);
#endif
#ifdef QLN_OLA_SSE
  for (; j + 4 <= n; j += 4) _mm_storeu_ps(out + j, _mm_div_ps(_mm_loadu_ps(num + j), _mm_loadu_ps(den + j)));
#endif
  (void)avx;
  for (; j < n; ++j) out[j] = num[j] / den[j];
}

// The smallest and the largest of w[0] .. w[n - 1] and hi, four lanes at a time: each lane keeps
// its own as the element loop does (a NaN never replaces a value), so the bounds are its values
// but for the sign of a zero, which neither test nor ratio reads.
inline void bounds(float const* w, int n, float& lo, float& hi) {
  int j = 0;
#ifdef QLN_OLA_SSE
  if (n >= 4) {
    __m128 l = _mm_set1_ps(lo), h = _mm_set1_ps(hi);
    for (; j + 4 <= n; j += 4) {
      __m128 const x = _mm_loadu_ps(w + j);
      l = _mm_min_ps(x, l);
      h = _mm_max_ps(x, h);
    }
    alignas(16) float ls[4], hs[4];
    _mm_store_ps(ls, l);
    _mm_store_ps(hs, h);
    for (int i = 0; i < 4; ++i) {
      lo = std::min(lo, ls[i]);
      hi = std::max(hi, hs[i]);
    }
  }
#endif
  for (; j < n; ++j) {
    lo = std::min(lo, w[j]);
    hi = std::max(hi, w[j]);
  }
}

}  // namespace block_sums
QLN_END_NAMESPACE
