// The per-band arithmetic of transient detection over all history bands at once: the units'
// flagged-bin counts, weighted sums of columns, scaled counts, largest counts, Wilson limits.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define QLN_TD_AVX 1
#endif
#endif

#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/cpu_features.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

namespace td_band_statistics {

// Four lanes hold the same single-precision operations in the same order as one, and SSE's
// divide and square root round as the scalar ones do: the lanes give the scalar results.

// sum[r] += float(w * column[r]) for r < n: the weighted column of a history entry added to
// the band sums, the product in double as the scalar form takes it.
inline void addWeightedPlain(float* sum, float const* column, double w, int n) {
  for (int r = 0; r < n; ++r) sum[r] += static_cast<float>(w * column[r]);
}

inline void addWeightedSse(float* sum, float const* column, double w, int n) {
  int r = 0;
#ifdef __SSE2__
  __m128d const wv = _mm_set1_pd(w);
  for (; r + 4 <= n; r += 4) {
    __m128 const c = _mm_loadu_ps(column + r);
    __m128 const lo = _mm_cvtpd_ps(_mm_mul_pd(wv, _mm_cvtps_pd(c)));
    __m128 const hi = _mm_cvtpd_ps(_mm_mul_pd(wv, _mm_cvtps_pd(_mm_movehl_ps(c, c))));
    _mm_storeu_ps(sum + r, _mm_add_ps(_mm_loadu_ps(sum + r), _mm_movelh_ps(lo, hi)));
  }
#endif
  addWeightedPlain(sum + r, column + r, w, n - r);
}

#ifdef QLN_TD_AVX
// Built for AVX whatever the compiler's target, and called only where the processor has it; no
// fused multiply-add, so each lane rounds as the scalar form does.
__attribute__((target("avx"))) inline void addWeightedAvx(float* sum, float const* column, double w, int n) {
  int r = 0;
  __m256d const wv = _mm256_set1_pd(w);
  for (; r + 8 <= n; r += 8) {
    __m128 const lo = _mm256_cvtpd_ps(_mm256_mul_pd(wv, _mm256_cvtps_pd(_mm_loadu_ps(column + r))));
    __m128 const hi = _mm256_cvtpd_ps(_mm256_mul_pd(wv, _mm256_cvtps_pd(_mm_loadu_ps(column + r + 4))));
    _mm256_storeu_ps(sum + r, _mm256_add_ps(_mm256_loadu_ps(sum + r), _mm256_set_m128(hi, lo)));
  }
  addWeightedSse(sum + r, column + r, w, n - r);
}

inline bool avxAvailable() { return cpu_features::avx(); }
// Decided once as the library loads, never in the audio thread.
inline bool const kAvx = avxAvailable();
#else
inline bool avxAvailable() { return false; }
inline bool const kAvx = false;
#endif

inline void addWeighted(float* sum, float const* column, double w, int n) {
#ifdef QLN_TD_AVX
  if (kAvx) {
    addWeightedAvx(sum, column, w, n);
    return;
  }
#endif
  addWeightedSse(sum, column, w, n);
}

// out[r] = in[r] * s.
inline void scaled(float* out, float const* in, float s, int n) {
  int r = 0;
#ifdef __SSE2__
  __m128 const sv = _mm_set1_ps(s);
  for (; r + 4 <= n; r += 4) _mm_storeu_ps(out + r, _mm_mul_ps(_mm_loadu_ps(in + r), sv));
#endif
  for (; r < n; ++r) out[r] = in[r] * s;
}

// The largest of n >= 1 values, none of them NaN.
inline float largest(float const* v, int n) {
  float m = v[0];
  int r = 1;
#ifdef __SSE2__
  if (n >= 8) {
    __m128 a = _mm_loadu_ps(v), b = _mm_loadu_ps(v + 4);
    for (r = 8; r + 8 <= n; r += 8) {
      a = _mm_max_ps(a, _mm_loadu_ps(v + r));
      b = _mm_max_ps(b, _mm_loadu_ps(v + r + 4));
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, _mm_max_ps(a, b));
    m = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
  }
#endif
  for (; r < n; ++r) m = std::max(m, v[r]);
  return m;
}

// A band's Wilson score limits for z² = z2 from its weighted count S over its norm N.
inline float wilsonUpper(float S, float N, float z2, float z4) {
  return (2 * S + z2 + std::sqrt(std::max(0.0f, z4 + 4 * z2 * S * (1 - S / N)))) / (2 * (N + z2));
}
inline float wilsonLower(float S, float N, float z2, float z4) {
  return (2 * S + z2 - std::sqrt(std::max(0.0f, z4 + 4 * z2 * S * (1 - S / N)))) / (2 * (N + z2));
}

// The limits of bands [b, n): the past's upper one from its sums Sp and norms Np, the act's
// lower one from Sa and Na. Appends to `active` each band whose lower act limit lies above its
// upper past limit, in band order.
inline void wilsonLimitsPlain(float const* Sp, float const* Np, float const* Sa, float const* Na, float z2, int n,
                              float* upper, float* lower, lorvek::LorvekVector<int>& active, int b = 0) {
  float const z4 = z2 * z2;
  for (; b < n; ++b) {
    float const up = wilsonUpper(Sp[b], Np[b], z2, z4);
    float const lo = wilsonLower(Sa[b], Na[b], z2, z4);
    upper[b] = up;
    lower[b] = lo;
    if (lo > up) active.push_back(b);
  }
}

inline void wilsonLimitsSse(float const* Sp, float const* Np, float const* Sa, float const* Na, float z2, int n,
                            float* upper, float* lower, lorvek::LorvekVector<int>& active, int b = 0) {
#ifdef __SSE2__
  float const z4 = z2 * z2;
  __m128 const two = _mm_set1_ps(2.0f), one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
  __m128 const z2v = _mm_set1_ps(z2), z4v = _mm_set1_ps(z4), fz2 = _mm_set1_ps(4 * z2);
  // max(x, 0) keeps the scalar max(0, x): 0 for a NaN x and for -0.
  auto root = [&](__m128 S, __m128 N) {
    __m128 const q = _mm_mul_ps(_mm_mul_ps(fz2, S), _mm_sub_ps(one, _mm_div_ps(S, N)));
    return _mm_sqrt_ps(_mm_max_ps(_mm_add_ps(z4v, q), zero));
  };
  for (; b + 4 <= n; b += 4) {
    __m128 const sp = _mm_loadu_ps(Sp + b), np = _mm_loadu_ps(Np + b);
    __m128 const sa = _mm_loadu_ps(Sa + b), na = _mm_loadu_ps(Na + b);
    __m128 const up = _mm_div_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(two, sp), z2v), root(sp, np)),
                                 _mm_mul_ps(two, _mm_add_ps(np, z2v)));
    __m128 const lo = _mm_div_ps(_mm_sub_ps(_mm_add_ps(_mm_mul_ps(two, sa), z2v), root(sa, na)),
                                 _mm_mul_ps(two, _mm_add_ps(na, z2v)));
    _mm_storeu_ps(upper + b, up);
    _mm_storeu_ps(lower + b, lo);
    int const above = _mm_movemask_ps(_mm_cmpgt_ps(lo, up));
    if (above)
      for (int k = 0; k < 4; ++k)
        if (above & (1 << k)) active.push_back(b + k);
  }
#endif
  wilsonLimitsPlain(Sp, Np, Sa, Na, z2, n, upper, lower, active, b);
}

#ifdef QLN_TD_AVX
// sqrt(max(z4 + 4 z2 S (1 - S / N), 0)) in eight lanes.
__attribute__((target("avx"))) inline __m256 wilsonRootAvx(__m256 S, __m256 N, __m256 fz2, __m256 one, __m256 z4,
                                                          __m256 zero) {
  __m256 const q = _mm256_mul_ps(_mm256_mul_ps(fz2, S), _mm256_sub_ps(one, _mm256_div_ps(S, N)));
  return _mm256_sqrt_ps(_mm256_max_ps(_mm256_add_ps(z4, q), zero));
}

// Eight lanes of the same operations, no fused multiply-add; the comparison is the ordered one
// of the four-lane form, false for a NaN.
__attribute__((target("avx"))) inline void wilsonLimitsAvx(float const* Sp, float const* Np, float const* Sa,
                                                           float const* Na, float z2, int n, float* upper,
                                                           float* lower, lorvek::LorvekVector<int>& active) {
  float const z4 = z2 * z2;
  __m256 const two = _mm256_set1_ps(2.0f), one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
  __m256 const z2v = _mm256_set1_ps(z2), z4v = _mm256_set1_ps(z4), fz2 = _mm256_set1_ps(4 * z2);
  int b = 0;
  for (; b + 8 <= n; b += 8) {
    __m256 const sp = _mm256_loadu_ps(Sp + b), np = _mm256_loadu_ps(Np + b);
    __m256 const sa = _mm256_loadu_ps(Sa + b), na = _mm256_loadu_ps(Na + b);
    __m256 const up = _mm256_div_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(two, sp), z2v), wilsonRootAvx(sp, np, fz2, one, z4v, zero)),
                                    _mm256_mul_ps(two, _mm256_add_ps(np, z2v)));
    __m256 const lo = _mm256_div_ps(_mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(two, sa), z2v), wilsonRootAvx(sa, na, fz2, one, z4v, zero)),
                                    _mm256_mul_ps(two, _mm256_add_ps(na, z2v)));
    _mm256_storeu_ps(upper + b, up);
    _mm256_storeu_ps(lower + b, lo);
    int const above = _mm256_movemask_ps(_mm256_cmp_ps(lo, up, _CMP_GT_OS));
    if (above)
      for (int k = 0; k < 8; ++k)
        if (above & (1 << k)) active.push_back(b + k);
  }
  wilsonLimitsSse(Sp, Np, Sa, Na, z2, n, upper, lower, active, b);
}
#endif

inline void wilsonLimits(float const* Sp, float const* Np, float const* Sa, float const* Na, float z2, int n,
                         float* upper, float* lower, lorvek::LorvekVector<int>& active) {
#ifdef QLN_TD_AVX
  if (kAvx) {
    wilsonLimitsAvx(Sp, Np, Sa, Na, z2, n, upper, lower, active);
    return;
  }
#endif
  wilsonLimitsSse(Sp, Np, Sa, Na, z2, n, upper, lower, active);
}

// The running counts of U units of w >= 1 bins from bin `first` on: C[0] = 0 and C[i + 1] =
// C[i] + the sum of m[b] over unit i's bins below `size`. A unit of at most eight bins is
// summed at once, as one sum of absolute differences of its bytes against zero (exact for any
// byte values), while eight bytes from its start lie in the mask.
inline void unitRunningCounts(unsigned char const* m, int size, int first, int w, int U, int* C) {
  int c = 0, i = 0;
  C[0] = 0;
#ifdef __SSE2__
  if (w <= 8 && size - 8 - first >= 0) {
    unsigned long long const keep = w == 8 ? ~0ULL : (1ULL << (8 * w)) - 1;
    int const whole = std::min(U, (size - 8 - first) / w + 1);
    __m128i const zero = _mm_setzero_si128();
    for (unsigned char const* p = m + first; i < whole; ++i, p += w) {
      unsigned long long x;
      std::memcpy(&x, p, 8);
      c += _mm_cvtsi128_si32(_mm_sad_epu8(_mm_cvtsi64_si128(static_cast<long long>(x & keep)), zero));
      C[i + 1] = c;
    }
  }
#endif
  for (; i < U; ++i) {
    int const end = std::min(first + (i + 1) * w, size);
    for (int b = first + i * w; b < end; ++b) c += m[b];
    C[i + 1] = c;
  }
}

}  // namespace td_band_statistics

QLN_END_NAMESPACE
