// The linear passes of the cepstral smoothing iteration: the DCT-I's fold and scaling around its
// real FFT, the cepstrum's energies, lifter and accumulation; on four or eight lanes for float,
// with the plain loops' values.
#pragma once

#include <algorithm>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define LORVEK_CEPSTRAL_PASSES_SSE 1
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

#include "qln/foundations/cpu_features.h"
#define LORVEK_CEPSTRAL_PASSES_AVX 1
#endif
#endif

namespace lorvek {
namespace sig_proc {

// The pairs j = 1 .. n/2-1 of a DCT-I fold whose input holds x_0 .. x_q (+0 above), in
// increasing j: [1, loOnlyEnd) with x_(n-j) = +0, [zeroFrom, zeroEnd) with both +0, then
// [bothFrom, n/2) with both values read. The second and third never both hold pairs.
struct FoldRegions {
  int loOnlyEnd, zeroFrom, zeroEnd, bothFrom;
  FoldRegions(int n, int q) {
    const int h = n / 2, firstBoth = std::min(h, std::max(1, n - q));
    loOnlyEnd = std::max(1, std::min(firstBoth, q + 1));
    zeroFrom = loOnlyEnd;
    zeroEnd = std::max(zeroFrom, firstBoth);
    bothFrom = std::max(firstBoth, 1);
  }
};

// y_j = a - s_j b, y_(n-j) = a + s_j b with a = (x_j + x_(n-j))/2, b = x_j - x_(n-j), for the
// pairs j = 1 .. n/2-1; y_0 = (x_0 + x_n)/2 and y_(n/2) = x_(n/2). Returns
// (x_0 - x_n)/2 + sum_j c_j b_j, summed in increasing j. Only x_0 .. x_(count-1) are read, the
// rest are +0 (a truncated cepstrum); every y_0 .. y_(n-1) is written and y may be x. The pairs
// where both values are +0 get +0 and add one +0 to the sum, as folding them would (c_j >= 0).
template <class T>
T dct1FoldPlain(T const* x, T* y, int n, T const* s, T const* c, int count) {
  const int h = n / 2, q = std::min(count - 1, n);
  const T x0 = x[0], xn = q >= n ? x[n] : T(0);
  T sum = (x0 - xn) / 2;
  y[h] = h <= q ? x[h] : T(0);  // before y_0: for n = 1 both are y_0
  y[0] = (x0 + xn) / 2;
  const FoldRegions r(n, q);
  for (int j = 1; j < r.loOnlyEnd; ++j) {
    const T lo = x[j], hi = T(0);
    const T a = (lo + hi) / 2, b = lo - hi;
    y[j] = a - s[j] * b;
    y[n - j] = a + s[j] * b;
    sum += c[j] * b;
  }
  if (r.zeroEnd > r.zeroFrom) sum += T(0);
  for (int j = r.zeroFrom; j < r.zeroEnd; ++j) y[j] = y[n - j] = T(0);
  for (int j = r.bothFrom; j < h; ++j) {
    const T a = (x[j] + x[n - j]) / 2, b = x[j] - x[n - j];
    y[j] = a - s[j] * b;
    y[n - j] = a + s[j] * b;
    sum += c[j] * b;
  }
  return sum;
}

// sum of x_k^2 for k in [from, to), in increasing k.
template <class T>
T sumSquaresPlain(T const* x, int from, int to) {
  T sum = 0;
  for (int k = from; k < to; ++k) sum += x[k] * x[k];
  return sum;
}

// x_k *= g for k = 0 .. n-1.
template <class T>
void scaleInPlacePlain(T* x, int n, T g) {
  for (int k = 0; k < n; ++k) x[k] *= g;
}

// c_k = c_k w_k g (c_k g without weights, w null) and acc_k = c_k (first) or acc_k += c_k,
// for k = 0 .. n-1.
template <class T>
void liftAndAccumulatePlain(T* c, T const* w, T g, T* acc, int n, bool first) {
  for (int k = 0; k < n; ++k) {
    c[k] = w ? c[k] * w[k] * g : c[k] * g;
    acc[k] = first ? c[k] : acc[k] + c[k];
  }
}

template <class T>
T dct1Fold(T const* x, T* y, int n, T const* s, T const* c, int count) {
  return dct1FoldPlain(x, y, n, s, c, count);
}
template <class T>
T sumSquares(T const* x, int from, int to) {
  return sumSquaresPlain(x, from, to);
}
template <class T>
void scaleInPlace(T* x, int n, T g) {
  scaleInPlacePlain(x, n, g);
}
template <class T>
void liftAndAccumulate(T* c, T const* w, T g, T* acc, int n, bool first) {
  liftAndAccumulatePlain(c, w, g, acc, n, first);
}

#ifdef LORVEK_CEPSTRAL_PASSES_SSE
namespace detail {

// The running sum of the four lanes of v, lane 0 first, as sequential scalar additions.
inline __m128 addLanesInOrder(__m128 sum, __m128 v) {
  sum = _mm_add_ss(sum, v);
  sum = _mm_add_ss(sum, _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 2, 1, 1)));
  sum = _mm_add_ss(sum, _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 2, 1, 2)));
  return _mm_add_ss(sum, _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 2, 1, 3)));
}

inline __m128 reversed(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }

// Pairs j in [from, to) four at a time (the mirrored blocks never meet below n/2), the rest
// one by one; sum is carried in lane 0. With hiZero x_(n-j) is +0 and not read.
template <bool hiZero>
inline __m128 foldRange(float const* x, float* y, int n, float const* s, float const* c, int from, int to,
                        __m128 sum) {
  __m128 const half = _mm_set1_ps(0.5f);
  int j = from;
  for (; j + 4 <= to; j += 4) {
    __m128 const lo = _mm_loadu_ps(x + j);
    __m128 const hi = hiZero ? _mm_setzero_ps() : reversed(_mm_loadu_ps(x + n - j - 3));
    // Halving is exact, so a product by 0.5 is the quotient by 2.
    __m128 const a = _mm_mul_ps(_mm_add_ps(lo, hi), half);
    __m128 const b = _mm_sub_ps(lo, hi);
    __m128 const sb = _mm_mul_ps(_mm_loadu_ps(s + j), b);
    _mm_storeu_ps(y + j, _mm_sub_ps(a, sb));
    _mm_storeu_ps(y + n - j - 3, reversed(_mm_add_ps(a, sb)));
    sum = addLanesInOrder(sum, _mm_mul_ps(_mm_loadu_ps(c + j), b));
  }
  float acc = _mm_cvtss_f32(sum);
  for (; j < to; ++j) {
    const float lo = x[j], hi = hiZero ? 0.0f : x[n - j];
    const float a = (lo + hi) / 2, b = lo - hi;
    y[j] = a - s[j] * b;
    y[n - j] = a + s[j] * b;
    acc += c[j] * b;
  }
  return _mm_set_ss(acc);
}

}  // namespace detail

inline float dct1FoldSse(float const* x, float* y, int n, float const* s, float const* c, int count) {
  const int h = n / 2, q = std::min(count - 1, n);
  const float x0 = x[0], xn = q >= n ? x[n] : 0.0f;
  __m128 sum = _mm_set_ss((x0 - xn) / 2);
  y[h] = h <= q ? x[h] : 0.0f;
  y[0] = (x0 + xn) / 2;
  const FoldRegions r(n, q);
  sum = detail::foldRange<true>(x, y, n, s, c, 1, r.loOnlyEnd, sum);
  if (r.zeroEnd > r.zeroFrom) {
    sum = _mm_add_ss(sum, _mm_setzero_ps());
    std::fill(y + r.zeroFrom, y + r.zeroEnd, 0.0f);
    std::fill(y + n - r.zeroEnd + 1, y + n - r.zeroFrom + 1, 0.0f);
  }
  sum = detail::foldRange<false>(x, y, n, s, c, r.bothFrom, h, sum);
  return _mm_cvtss_f32(sum);
}

inline float sumSquaresSse(float const* x, int from, int to) {
  __m128 sum = _mm_setzero_ps();
  int k = from;
  for (; k + 4 <= to; k += 4) {
    __m128 const v = _mm_loadu_ps(x + k);
    sum = detail::addLanesInOrder(sum, _mm_mul_ps(v, v));
  }
  float acc = _mm_cvtss_f32(sum);
  for (; k < to; ++k) acc += x[k] * x[k];
  return acc;
}

inline void scaleInPlaceSse(float* x, int n, float g) {
  __m128 const gv = _mm_set1_ps(g);
  int k = 0;
  for (; k + 4 <= n; k += 4) _mm_storeu_ps(x + k, _mm_mul_ps(_mm_loadu_ps(x + k), gv));
  for (; k < n; ++k) x[k] *= g;
}

inline void liftAndAccumulateSse(float* c, float const* w, float g, float* acc, int n, bool first) {
  __m128 const gv = _mm_set1_ps(g);
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    __m128 v = _mm_loadu_ps(c + k);
    if (w) v = _mm_mul_ps(v, _mm_loadu_ps(w + k));
    v = _mm_mul_ps(v, gv);
    _mm_storeu_ps(c + k, v);
    _mm_storeu_ps(acc + k, first ? v : _mm_add_ps(_mm_loadu_ps(acc + k), v));
  }
  liftAndAccumulatePlain(c + k, w ? w + k : nullptr, g, acc + k, n - k, first);
}

#ifdef LORVEK_CEPSTRAL_PASSES_AVX
// Whether the float passes take the eight-lane forms: decided once as the library loads, never
// in the audio thread.
inline bool const kCepstralPassesAvx = ::QLN_NAMESPACE::cpu_features::avx();
inline bool cepstralPassesUseAvx() { return kCepstralPassesAvx; }

// Built for AVX whatever the compiler's target and called only where the processor has it.
// Every lane does the plain loop's operations in its order (AVX has no fused multiply-add),
// and each sequential sum adds its products one by one in increasing index.
namespace detail {

__attribute__((target("avx"))) inline __m256 reversed8(__m256 v) {
  return _mm256_permute_ps(_mm256_permute2f128_ps(v, v, 1), _MM_SHUFFLE(0, 1, 2, 3));
}

// The lanes go through memory (the empty asm stops the compiler from shuffling them back out),
// so that each add reads its operand directly.
__attribute__((target("avx"))) inline float addInOrder8(float acc, __m256 v) {
  alignas(32) float p[8];
  _mm256_store_ps(p, v);
  __asm__("" : "+m"(p));
  acc += p[0];
  acc += p[1];
  acc += p[2];
  acc += p[3];
  acc += p[4];
  acc += p[5];
  acc += p[6];
  acc += p[7];
  return acc;
}

template <bool hiZero>
__attribute__((target("avx"))) inline float foldRangeAvx(float const* x, float* y, int n, float const* s,
                                                         float const* c, int from, int to, float acc) {
  __m256 const half = _mm256_set1_ps(0.5f);
  int j = from;
  for (; j + 8 <= to; j += 8) {
    __m256 const lo = _mm256_loadu_ps(x + j);
    __m256 const hi = hiZero ? _mm256_setzero_ps() : reversed8(_mm256_loadu_ps(x + n - j - 7));
    __m256 const a = _mm256_mul_ps(_mm256_add_ps(lo, hi), half);
    __m256 const b = _mm256_sub_ps(lo, hi);
    __m256 const sb = _mm256_mul_ps(_mm256_loadu_ps(s + j), b);
    _mm256_storeu_ps(y + j, _mm256_sub_ps(a, sb));
    _mm256_storeu_ps(y + n - j - 7, reversed8(_mm256_add_ps(a, sb)));
    acc = addInOrder8(acc, _mm256_mul_ps(_mm256_loadu_ps(c + j), b));
  }
  for (; j < to; ++j) {
    const float lo = x[j], hi = hiZero ? 0.0f : x[n - j];
    const float a = (lo + hi) / 2, b = lo - hi;
    y[j] = a - s[j] * b;
    y[n - j] = a + s[j] * b;
    acc += c[j] * b;
  }
  return acc;
}

__attribute__((target("avx"))) inline void zero8(float* y, int from, int to) {
  int j = from;
  for (; j + 8 <= to; j += 8) _mm256_storeu_ps(y + j, _mm256_setzero_ps());
  for (; j < to; ++j) y[j] = 0.0f;
}

}  // namespace detail

__attribute__((target("avx"))) inline float dct1FoldAvx(float const* x, float* y, int n, float const* s, float const* c,
                                                        int count) {
  const int h = n / 2, q = std::min(count - 1, n);
  const float x0 = x[0], xn = q >= n ? x[n] : 0.0f;
  float sum = (x0 - xn) / 2;
  y[h] = h <= q ? x[h] : 0.0f;
  y[0] = (x0 + xn) / 2;
  const FoldRegions r(n, q);
  sum = detail::foldRangeAvx<true>(x, y, n, s, c, 1, r.loOnlyEnd, sum);
  if (r.zeroEnd > r.zeroFrom) {
    sum += 0.0f;
    detail::zero8(y, r.zeroFrom, r.zeroEnd);
    detail::zero8(y, n - r.zeroEnd + 1, n - r.zeroFrom + 1);
  }
  return detail::foldRangeAvx<false>(x, y, n, s, c, r.bothFrom, h, sum);
}

__attribute__((target("avx"))) inline float sumSquaresAvx(float const* x, int from, int to) {
  float acc = 0;
  int k = from;
  for (; k + 8 <= to; k += 8) {
    __m256 const v = _mm256_loadu_ps(x + k);
    acc = detail::addInOrder8(acc, _mm256_mul_ps(v, v));
  }
  for (; k < to; ++k) acc += x[k] * x[k];
  return acc;
}

__attribute__((target("avx"))) inline void scaleInPlaceAvx(float* x, int n, float g) {
  __m256 const gv = _mm256_set1_ps(g);
  int k = 0;
  for (; k + 8 <= n; k += 8) _mm256_storeu_ps(x + k, _mm256_mul_ps(_mm256_loadu_ps(x + k), gv));
  for (; k < n; ++k) x[k] *= g;
}

__attribute__((target("avx"))) inline void liftAndAccumulateAvx(float* c, float const* w, float g, float* acc, int n,
                                                                bool first) {
  __m256 const gv = _mm256_set1_ps(g);
  int k = 0;
  for (; k + 8 <= n; k += 8) {
    __m256 v = _mm256_loadu_ps(c + k);
    if (w) v = _mm256_mul_ps(v, _mm256_loadu_ps(w + k));
    v = _mm256_mul_ps(v, gv);
    _mm256_storeu_ps(c + k, v);
    _mm256_storeu_ps(acc + k, first ? v : _mm256_add_ps(_mm256_loadu_ps(acc + k), v));
  }
  for (; k < n; ++k) {
    c[k] = w ? c[k] * w[k] * g : c[k] * g;
    acc[k] = first ? c[k] : acc[k] + c[k];
  }
}
#endif

// The float passes take the eight-lane forms where the processor has AVX (asked once), else
// the four-lane ones; both give the plain loops' bits.
template <>
inline float dct1Fold<float>(float const* x, float* y, int n, float const* s, float const* c, int count) {
#ifdef LORVEK_CEPSTRAL_PASSES_AVX
  if (cepstralPassesUseAvx()) return dct1FoldAvx(x, y, n, s, c, count);
#endif
  return dct1FoldSse(x, y, n, s, c, count);
}
template <>
inline float sumSquares<float>(float const* x, int from, int to) {
#ifdef LORVEK_CEPSTRAL_PASSES_AVX
  if (cepstralPassesUseAvx()) return sumSquaresAvx(x, from, to);
#endif
  return sumSquaresSse(x, from, to);
}
template <>
inline void scaleInPlace<float>(float* x, int n, float g) {
#ifdef LORVEK_CEPSTRAL_PASSES_AVX
  if (cepstralPassesUseAvx()) return scaleInPlaceAvx(x, n, g);
#endif
  scaleInPlaceSse(x, n, g);
}
template <>
inline void liftAndAccumulate<float>(float* c, float const* w, float g, float* acc, int n, bool first) {
#ifdef LORVEK_CEPSTRAL_PASSES_AVX
  if (cepstralPassesUseAvx()) return liftAndAccumulateAvx(c, w, g, acc, n, first);
#endif
  liftAndAccumulateSse(c, w, g, acc, n, first);
}
#endif

}  // namespace sig_proc
}  // namespace lorvek
