// The residual step of the iterated envelope smoothing: t = max(t - c, 0) in place, with the
// largest result; on four or eight lanes for float, with the plain loop's values and maximum.
#pragma once

#include <algorithm>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define LORVEK_CLAMP_RESIDUAL_SSE 1
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

#include "qln/foundations/cpu_features.h"
#define LORVEK_CLAMP_RESIDUAL_AVX 1
#endif
#endif

namespace lorvek {
namespace sig_proc {

template <class T>
T clampResidualPlain(T* t, T const* c, int n) {
  T dev = 0;
  for (int j = 0; j < n; ++j) {
    t[j] = std::max(t[j] - c[j], T(0));
    dev = std::max(dev, t[j]);
  }
  return dev;
}

template <class T>
T clampResidual(T* t, T const* c, int n) {
  return clampResidualPlain(t, c, n);
}

#ifdef LORVEK_CLAMP_RESIDUAL_SSE
// _mm_max_ps(a, b) is a > b ? a : b. With zero first it keeps a NaN or -0 difference as
// std::max(d, 0) does; the running maximum starts at +0 and takes only larger values, so no
// NaN or -0 enters it and the lanes' maximum is the sequential one.
inline float clampResidualSse(float* t, float const* c, int n) {
  __m128 const zero = _mm_setzero_ps();
  __m128 m = zero;
  int j = 0;
  for (; j + 4 <= n; j += 4) {
    __m128 const r = _mm_max_ps(zero, _mm_sub_ps(_mm_loadu_ps(t + j), _mm_loadu_ps(c + j)));
    _mm_storeu_ps(t + j, r);
    m = _mm_max_ps(r, m);
  }
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, m);
  float dev = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
  for (; j < n; ++j) {
    t[j] = std::max(t[j] - c[j], 0.0f);
    dev = std::max(dev, t[j]);
  }
  return dev;
}

#ifdef LORVEK_CLAMP_RESIDUAL_AVX
// The same on eight lanes, built for AVX and called only where the processor has it.
__attribute__((target("avx"))) inline float clampResidualAvx(float* t, float const* c, int n) {
  __m256 const zero = _mm256_setzero_ps();
  __m256 m = zero;
  int j = 0;
  for (; j + 8 <= n; j += 8) {
    __m256 const r = _mm256_max_ps(zero, _mm256_sub_ps(_mm256_loadu_ps(t + j), _mm256_loadu_ps(c + j)));
    _mm256_storeu_ps(t + j, r);
    m = _mm256_max_ps(r, m);
  }
  alignas(32) float lanes[8];
  _mm256_store_ps(lanes, m);
  float dev = 0.0f;
  for (float v : lanes) dev = std::max(dev, v);
  for (; j < n; ++j) {
    t[j] = std::max(t[j] - c[j], 0.0f);
    dev = std::max(dev, t[j]);
  }
  return dev;
}

// Whether the float form takes eight lanes: decided once as the library loads, never in the
// audio thread.
inline bool const kClampResidualAvx = ::QLN_NAMESPACE::cpu_features::avx();
inline bool clampResidualUsesAvx() { return kClampResidualAvx; }
#endif

template <>
inline float clampResidual<float>(float* t, float const* c, int n) {
#ifdef LORVEK_CLAMP_RESIDUAL_AVX
  if (clampResidualUsesAvx()) return clampResidualAvx(t, c, n);
#endif
  return clampResidualSse(t, c, n);
}
#endif

}  // namespace sig_proc
}  // namespace lorvek
