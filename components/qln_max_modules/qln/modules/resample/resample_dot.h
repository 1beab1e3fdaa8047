// Dot products of kernel rows against input samples, the resampler's inner loop: a plain
// sequential form and a 4-lane SSE form with separate partial sums.
#pragma once

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define QLN_RESAMPLE_SSE 1
#endif

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

namespace resample_dot {

inline float scalar(float const* a, float const* x, int n) {
  float s = 0.0f;
  for (int i = 0; i < n; ++i) s += a[i] * x[i];
  return s;
}

// Two rows against the same samples, each summed sequentially.
inline void scalar2(float const* a, float const* b, float const* x, int n, float& sa, float& sb) {
  float s0 = 0.0f, s1 = 0.0f;
  for (int i = 0; i < n; ++i) {
    s0 += a[i] * x[i];
    s1 += b[i] * x[i];
  }
  sa = s0;
  sb = s1;
}

#ifdef QLN_RESAMPLE_SSE
inline float horizontal(__m128 v) {
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, v);
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

// Rows start at any float (a row is 2N + 3 long), so every load is unaligned. Two partial
// sums per row keep the adds from waiting on each other.
inline float sse(float const* a, float const* x, int n) {
  __m128 acc0 = _mm_setzero_ps(), acc1 = _mm_setzero_ps();
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    acc0 = _mm_add_ps(acc0, _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(x + i)));
    acc1 = _mm_add_ps(acc1, _mm_mul_ps(_mm_loadu_ps(a + i + 4), _mm_loadu_ps(x + i + 4)));
  }
  if (i + 4 <= n) {
    acc0 = _mm_add_ps(acc0, _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(x + i)));
    i += 4;
  }
  float s = horizontal(_mm_add_ps(acc0, acc1));
  for (; i < n; ++i) s += a[i] * x[i];
  return s;
}

inline void sse2(float const* a, float const* b, float const* x, int n, float& sa, float& sb) {
  __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), b0 = _mm_setzero_ps(), b1 = _mm_setzero_ps();
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128 const v0 = _mm_loadu_ps(x + i), v1 = _mm_loadu_ps(x + i + 4);
    a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_loadu_ps(a + i), v0));
    b0 = _mm_add_ps(b0, _mm_mul_ps(_mm_loadu_ps(b + i), v0));
    a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_loadu_ps(a + i + 4), v1));
    b1 = _mm_add_ps(b1, _mm_mul_ps(_mm_loadu_ps(b + i + 4), v1));
  }
  if (i + 4 <= n) {
    __m128 const v = _mm_loadu_ps(x + i);
    a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_loadu_ps(a + i), v));
    b0 = _mm_add_ps(b0, _mm_mul_ps(_mm_loadu_ps(b + i), v));
    i += 4;
  }
  float s0 = horizontal(_mm_add_ps(a0, a1)), s1 = horizontal(_mm_add_ps(b0, b1));
  for (; i < n; ++i) {
    s0 += a[i] * x[i];
    s1 += b[i] * x[i];
  }
  sa = s0;
  sb = s1;
}
#endif

inline bool sseAvailable() {
#ifdef QLN_RESAMPLE_SSE
  return true;
#else
  return false;
#endif
}

inline float dot(bool vector, float const* a, float const* x, int n) {
#ifdef QLN_RESAMPLE_SSE
  if (vector) return sse(a, x, n);
#endif
  (void)vector;
  return scalar(a, x, n);
}

inline void dot2(bool vector, float const* a, float const* b, float const* x, int n, float& sa, float& sb) {
#ifdef QLN_RESAMPLE_SSE
  if (vector) return sse2(a, b, x, n, sa, sb);
#endif
  (void)vector;
  scalar2(a, b, x, n, sa, sb);
}

}  // namespace resample_dot

QLN_END_NAMESPACE
