// The true envelope's ways between every bin and its reduced grid: the largest value of each
// window of D bins, the grid's shifted evaluations put in order, and linear interpolation back
// between points D bins apart.
#pragma once

#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

#include "qln/foundations/cpu_features.h"
#define LORVEK_TRUE_ENV_GRIDS_AVX 1
#endif
#endif

namespace lorvek {
namespace sig_proc {

// out[k] = the largest of the D values from x + kD, k < count, the value std::max_element
// gives: a later value replaces the first only when it lies above it, so a NaN first value
// stays and a later NaN is passed over, and of two zeros the first stays.
template <class T>
void windowMaxima(T const* x, int D, int count, T* out) {
  int k = 0;
#if defined(__SSE2__)
  if constexpr (std::is_same<T, float>::value) {
    if (D == 4)
      // Four windows a turn, turned round so that each lane walks its own window in order;
      // max(v, m) takes v only where v > m, as the scalar test does.
      for (; k + 4 <= count; k += 4) {
        __m128 a = _mm_loadu_ps(x + 4 * k), b = _mm_loadu_ps(x + 4 * k + 4);
        __m128 c = _mm_loadu_ps(x + 4 * k + 8), d = _mm_loadu_ps(x + 4 * k + 12);
        _MM_TRANSPOSE4_PS(a, b, c, d);
        __m128 m = _mm_max_ps(b, a);
        m = _mm_max_ps(c, m);
        m = _mm_max_ps(d, m);
        _mm_storeu_ps(out + k, m);
      }
  }
#endif
  for (; k < count; ++k) {
    T const* w = x + k * D;
    T m = w[0];
    for (int i = 1; i < D; ++i)
      if (m < w[i]) m = w[i];
    out[k] = m;
  }
}

// e[p] = f[(p mod R) M + p / R] for p < n: the R shifted evaluations of the reduced grid, row j
// (M values from f + jM) holding its points j, j + R, .., put back in the grid's order.
template <class T>
void interleaveGrids(T const* f, int M, int R, int n, T* e) {
  int p = 0;
#if defined(__SSE2__)
  if constexpr (std::is_same<T, float>::value) {
    if (R == 2)
      for (T const* g = f + M; p + 8 <= n; p += 8) {
        __m128 const a = _mm_loadu_ps(f + p / 2), b = _mm_loadu_ps(g + p / 2);
        _mm_storeu_ps(e + p, _mm_unpacklo_ps(a, b));
        _mm_storeu_ps(e + p + 4, _mm_unpackhi_ps(a, b));
      }
  }
#endif
  for (; p < n; ++p) e[p] = f[(p % R) * M + p / R];
}

#ifdef LORVEK_TRUE_ENV_GRIDS_AVX
// Whether the halving step takes eight lanes: decided once as the library loads.
inline bool const kTrueEnvGridsAvx = ::QLN_NAMESPACE::cpu_features::avx();

// The contiguous D = 2 step of upsampleReducedGrid for j = 1 .. while eight remain, each lane
// doing the plain loop's operations; returns the first j left.
__attribute__((target("avx"))) inline int upsampleHalvesAvx(float const* y, int n, float inv, float* out) {
  __m256 const one = _mm256_set1_ps(1.0f), two = _mm256_set1_ps(2.0f), zero = _mm256_setzero_ps();
  __m256 const vi = _mm256_set1_ps(inv);
  int j = 1;
  for (; j + 8 <= n; j += 8) {
    __m256 const y0 = _mm256_loadu_ps(y + j - 1), y1 = _mm256_loadu_ps(y + j);
    __m256 const odd = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(one, y1), _mm256_mul_ps(one, y0)), vi);
    __m256 const even = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(two, y1), _mm256_mul_ps(zero, y0)), vi);
    // Within each half: (odd, even) pairs 0, 1 and 2, 3; the halves then put in order.
    __m256 const lo = _mm256_unpacklo_ps(odd, even), hi = _mm256_unpackhi_ps(odd, even);
    _mm256_storeu_ps(out + 2 * j - 1, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(out + 2 * j + 7, _mm256_permute2f128_ps(lo, hi, 0x31));
  }
  return j;
}
#endif

// From the n values y[0], y[s], .. y[(n-1)s], standing at bins 0, D, .. (n-1)D, the (n-1)D+1
// values out[i] at every bin. Bin 0 takes y_0; bin (j-1)D + a, a = 1 .. D, lies on segment j
// (its end included) and takes (a y_j + (D-a) y_(j-1)) / D, which is the table walk's
// ((i - x0) y1 + (x1 - i) y0) / (x1 - x0) with its exact integer differences; the term
// 0 y_(j-1) stays, as it makes a non-finite left value reach the segment's end there too. D is a
// power of two, so dividing by it and multiplying by 1/D round alike.
template <class T>
void upsampleReducedGrid(T const* y, int s, int n, int D, T* out) {
  if (n <= 0) return;
  out[0] = y[0];
  const T inv = T(1) / static_cast<T>(D);
  if (D == 2) {
    int j = 1;
#ifdef LORVEK_TRUE_ENV_GRIDS_AVX
    if constexpr (std::is_same<T, float>::value)
      if (s == 1 && kTrueEnvGridsAvx) j = upsampleHalvesAvx(y, n, inv, out);
#endif
    for (; j < n; ++j) {
      const T y0 = y[(j - 1) * s], y1 = y[j * s];
      out[2 * j - 1] = (T(1) * y1 + T(1) * y0) * inv;
      out[2 * j] = (T(2) * y1 + T(0) * y0) * inv;
    }
    return;
  }
  for (int j = 1; j < n; ++j) {
    const T y0 = y[(j - 1) * s], y1 = y[j * s];
    T* o = out + (j - 1) * D;
    for (int a = 1; a <= D; ++a) o[a] = (static_cast<T>(a) * y1 + static_cast<T>(D - a) * y0) * inv;
  }
}

}  // namespace sig_proc
}  // namespace lorvek
