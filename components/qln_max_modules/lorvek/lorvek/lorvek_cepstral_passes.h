// The linear passes of the cepstral smoothing iteration: the DCT-I's fold and scaling around its
// real FFT, the cepstrum's energies, lifter and accumulation; on four lanes for float, same values.
#pragma once

#include <algorithm>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define LORVEK_CEPSTRAL_PASSES_SSE 1
#endif

namespace lorvek {
namespace sig_proc {

// y_j = a - s_j b, y_(n-j) = a + s_j b with a = (x_j + x_(n-j))/2, b = x_j - x_(n-j), for the
// pairs j = 1 .. n/2-1; y_0 = (x_0 + x_n)/2 and y_(n/2) = x_(n/2). Returns
// (x_0 - x_n)/2 + sum_j c_j b_j, summed in increasing j. y may be x. The pairs j in
// [zeroFrom, zeroTo) are known to hold +0 in both places (y == x there): they are left as they
// are, since the loop would write +0 back, and add the +0 the loop would add.
template <class T>
T dct1FoldPlain(T const* x, T* y, int n, T const* s, T const* c, int zeroFrom = 0, int zeroTo = 0) {
  const int h = n / 2;
  const T x0 = x[0], xn = x[n];
  T sum = (x0 - xn) / 2;
  y[h] = x[h];  // before y_0: for n = 1 both are y_0
  y[0] = (x0 + xn) / 2;
  zeroFrom = std::max(zeroFrom, 1);
  zeroTo = std::min(zeroTo, h);
  if (zeroTo <= zeroFrom) zeroFrom = zeroTo = h;
  for (int j = 1; j < zeroFrom; ++j) {
    const T a = (x[j] + x[n - j]) / 2, b = x[j] - x[n - j];
    y[j] = a - s[j] * b;
    y[n - j] = a + s[j] * b;
    sum += c[j] * b;
  }
  if (zeroTo > zeroFrom) sum += T(0);
  for (int j = zeroTo; j < h; ++j) {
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
T dct1Fold(T const* x, T* y, int n, T const* s, T const* c, int zeroFrom = 0, int zeroTo = 0) {
  return dct1FoldPlain(x, y, n, s, c, zeroFrom, zeroTo);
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
// one by one; sum is carried in lane 0.
inline __m128 foldRange(float const* x, float* y, int n, float const* s, float const* c, int from, int to,
                        __m128 sum) {
  __m128 const half = _mm_set1_ps(0.5f);
  int j = from;
  for (; j + 4 <= to; j += 4) {
    __m128 const lo = _mm_loadu_ps(x + j);
    __m128 const hi = reversed(_mm_loadu_ps(x + n - j - 3));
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
    const float a = (x[j] + x[n - j]) / 2, b = x[j] - x[n - j];
    y[j] = a - s[j] * b;
    y[n - j] = a + s[j] * b;
    acc += c[j] * b;
  }
  return _mm_set_ss(acc);
}

}  // namespace detail

template <>
inline float dct1Fold<float>(float const* x, float* y, int n, float const* s, float const* c, int zeroFrom,
                             int zeroTo) {
  const int h = n / 2;
  const float x0 = x[0], xn = x[n];
  __m128 sum = _mm_set_ss((x0 - xn) / 2);
  y[h] = x[h];
  y[0] = (x0 + xn) / 2;
  zeroFrom = std::max(zeroFrom, 1);
  zeroTo = std::min(zeroTo, h);
  if (zeroTo <= zeroFrom) zeroFrom = zeroTo = h;
  sum = detail::foldRange(x, y, n, s, c, 1, zeroFrom, sum);
  if (zeroTo > zeroFrom) sum = _mm_add_ss(sum, _mm_setzero_ps());
  sum = detail::foldRange(x, y, n, s, c, zeroTo, h, sum);
  return _mm_cvtss_f32(sum);
}

template <>
inline float sumSquares<float>(float const* x, int from, int to) {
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

template <>
inline void scaleInPlace<float>(float* x, int n, float g) {
  __m128 const gv = _mm_set1_ps(g);
  int k = 0;
  for (; k + 4 <= n; k += 4) _mm_storeu_ps(x + k, _mm_mul_ps(_mm_loadu_ps(x + k), gv));
  for (; k < n; ++k) x[k] *= g;
}

template <>
inline void liftAndAccumulate<float>(float* c, float const* w, float g, float* acc, int n, bool first) {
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
#endif

}  // namespace sig_proc
}  // namespace lorvek
