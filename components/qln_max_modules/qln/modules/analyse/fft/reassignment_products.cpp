// The front module's per-bin products, four bins at a time where the vector unit has SSE2 (the
// time products and the window product eight at a time with AVX); each lane does the scalar
// form's operations in its order, so every form gives the same bits.
#include "qln/modules/analyse/fft/reassignment_products.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QLN_REASSIGNMENT_AVX 1
#include <immintrin.h>

#include "qln/foundations/cpu_features.h"
#endif

QLN_BEGIN_NAMESPACE

namespace {

#if defined(__SSE2__)
// Four bins of a packed buffer from bin k on, split into real and imaginary lanes.
inline void loadBins(float const* p, int k, __m128& re, __m128& im) {
  __m128 const a = _mm_loadu_ps(p + 2 * k), b = _mm_loadu_ps(p + 2 * k + 4);
  re = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
  im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
}

inline __m128 absPs(__m128 v) { return _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))); }
#endif

#if defined(QLN_REASSIGNMENT_AVX)
// Eight bins from bin k on: the halves are loaded so that one shuffle leaves them in order.
__attribute__((target("avx"), always_inline)) inline void loadBins8(float const* p, int k, __m256& re, __m256& im) {
  p += 2 * k;
  __m256 const a = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p)), _mm_loadu_ps(p + 8), 1);
  __m256 const b = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p + 4)), _mm_loadu_ps(p + 12), 1);
  re = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
  im = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
}

// The bins k ... of timeReassignment in groups of eight, with the outputs kTime and kDd
// fixed for the whole loop; returns the first bin left.
template <bool kTime, bool kDd>
__attribute__((target("avx"))) int timeReassignmentAvx(float const* X, float const* T, int k, int M, float halfL,
                                                       float* time, float* dd) {
  __m256 const h = _mm256_set1_ps(halfL);
  __m256 const magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  for (; k + 8 <= M - 1; k += 8) {
    __m256 xr, xi, tr, ti;
    loadBins8(X, k, xr, xi);
    loadBins8(T, k, tr, ti);
    __m256 const r = _mm256_add_ps(_mm256_mul_ps(xr, tr), _mm256_mul_ps(xi, ti));
    if (kTime) {
      __m256 const power = _mm256_add_ps(_mm256_mul_ps(xr, xr), _mm256_mul_ps(xi, xi));
      __m256 const bound = _mm256_and_ps(_mm256_mul_ps(power, h), magnitude);
      __m256 const inside = _mm256_cmp_ps(_mm256_and_ps(r, magnitude), bound, _CMP_LE_OQ);
      _mm256_storeu_ps(time + k, _mm256_and_ps(inside, r));
    }
    if (kDd) {
      __m256 const i = _mm256_sub_ps(_mm256_mul_ps(xr, ti), _mm256_mul_ps(xi, tr));
      _mm256_storeu_ps(dd + k, _mm256_add_ps(_mm256_mul_ps(r, r), _mm256_mul_ps(i, i)));
    }
  }
  return k;
}

// The products of windowProduct from sample n on, eight at a time; returns the first sample left.
__attribute__((target("avx"))) int windowProductAvx(float* out, float const* w, float const* x, int n, int L) {
  for (; n + 8 <= L; n += 8) _mm256_storeu_ps(out + n, _mm256_mul_ps(_mm256_loadu_ps(w + n), _mm256_loadu_ps(x + n)));
  return n;
}

// Decided once as the library loads, never in the audio thread.
bool const kAvx = cpu_features::avx();
bool avxOnce() { return kAvx; }
#endif

}  // namespace

void windowProduct(float* out, float const* w, float const* x, int L) {
  int n = 0;
#if defined(QLN_REASSIGNMENT_AVX)
  if (avxOnce()) n = windowProductAvx(out, w, x, n, L);
#endif
#if defined(__SSE2__)
  for (; n + 4 <= L; n += 4) _mm_storeu_ps(out + n, _mm_mul_ps(_mm_loadu_ps(w + n), _mm_loadu_ps(x + n)));
#endif
  for (; n < L; ++n) out[n] = w[n] * x[n];
}

void timeReassignment(float const* X, float const* T, int M, float halfL, float* time, float* dd) {
  int k = 1;
#if defined(QLN_REASSIGNMENT_AVX)
  if (avxOnce()) {
    if (time && dd)
      k = timeReassignmentAvx<true, true>(X, T, k, M, halfL, time, dd);
    else if (time)
      k = timeReassignmentAvx<true, false>(X, T, k, M, halfL, time, dd);
    else if (dd)
      k = timeReassignmentAvx<false, true>(X, T, k, M, halfL, time, dd);
  }
#endif
#if defined(__SSE2__)
  __m128 const h = _mm_set1_ps(halfL);
  for (; k + 4 <= M - 1; k += 4) {
    __m128 xr, xi, tr, ti;
    loadBins(X, k, xr, xi);
    loadBins(T, k, tr, ti);
    __m128 const r = _mm_add_ps(_mm_mul_ps(xr, tr), _mm_mul_ps(xi, ti));
    if (time) {
      __m128 const bound = absPs(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(xr, xr), _mm_mul_ps(xi, xi)), h));
      _mm_storeu_ps(time + k, _mm_and_ps(_mm_cmple_ps(absPs(r), bound), r));
    }
    if (dd) {
      __m128 const i = _mm_sub_ps(_mm_mul_ps(xr, ti), _mm_mul_ps(xi, tr));
      _mm_storeu_ps(dd + k, _mm_add_ps(_mm_mul_ps(r, r), _mm_mul_ps(i, i)));
    }
  }
#endif
  for (; k < M - 1; ++k) {
    float const xr = X[2 * k], xi = X[2 * k + 1], tr = T[2 * k], ti = T[2 * k + 1];
    float const r = xr * tr + xi * ti;
    if (time) time[k] = std::fabs(r) <= std::fabs((xr * xr + xi * xi) * halfL) ? r : 0.0f;
    if (dd) {
      float const i = xr * ti - xi * tr;
      dd[k] = r * r + i * i;
    }
  }
}

void freqReassignment(float const* X, float const* D, int M, float* freq) {
  int k = 1;
#if defined(__SSE2__)
  for (; k + 4 <= M - 1; k += 4) {
    __m128 xr, xi, dr, di;
    loadBins(X, k, xr, xi);
    loadBins(D, k, dr, di);
    _mm_storeu_ps(freq + k, _mm_sub_ps(_mm_mul_ps(xr, di), _mm_mul_ps(xi, dr)));
  }
#endif
  for (; k < M - 1; ++k) freq[k] = X[2 * k] * D[2 * k + 1] - X[2 * k + 1] * D[2 * k];
}

QLN_END_NAMESPACE
