// The single-precision exponential of whole vectors: four values at a time by a range
// reduction to [0, ln 2) and a degree-6 polynomial, the values left over by std::exp.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__) || defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#define LORVEK_VEXP_SSE2 1
#endif

namespace lorvek {
namespace sig_proc {

namespace detail {

constexpr float kExpLow = -87.33654f;   // at or below: 0
constexpr float kExpHigh = 88.72283f;   // at or above: +infinity

// One lane of the polynomial form; 2^n is applied in two halves, since n reaches 128.
inline float exp_poly_lane(float y) {
  if (std::isnan(y)) return y;
  if (y <= kExpLow) return 0.0f;
  if (y >= kExpHigh) return std::numeric_limits<float>::infinity();
  const float n = std::nearbyint(1.442695f * y - 0.5f);
  const float r = y - 0.69314575f * n - 1.4286068e-6f * n;
  const float poly =
      (((((((0.00196572f * r + 0.0077552996f) * r + 0.04194541f) * r + 0.16659851f) * r + 0.50000787f) * r +
         0.99999964f) *
            r +
        1.0f));
  const int ni = static_cast<int>(n), n1 = ni / 2, n2 = ni - n1;
  auto pow2 = [](int e) {
    const uint32_t bits = static_cast<uint32_t>(e + 127) << 23;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  };
  return poly * pow2(n1) * pow2(n2);
}

#ifdef LORVEK_VEXP_SSE2
inline __m128 exp_poly4(__m128 y) {
  const __m128 low = _mm_cmple_ps(y, _mm_set1_ps(kExpLow));
  const __m128 high = _mm_cmpge_ps(y, _mm_set1_ps(kExpHigh));
  const __m128 nan = _mm_cmpunord_ps(y, y);
  const __m128 ys = _mm_min_ps(_mm_max_ps(y, _mm_set1_ps(kExpLow)), _mm_set1_ps(kExpHigh));
  // Round to nearest even: the conversion's default mode.
  const __m128i ni = _mm_cvtps_epi32(_mm_sub_ps(_mm_mul_ps(_mm_set1_ps(1.442695f), ys), _mm_set1_ps(0.5f)));
  const __m128 n = _mm_cvtepi32_ps(ni);
  const __m128 r =
      _mm_sub_ps(_mm_sub_ps(ys, _mm_mul_ps(_mm_set1_ps(0.69314575f), n)), _mm_mul_ps(_mm_set1_ps(1.4286068e-6f), n));
  __m128 p = _mm_set1_ps(0.00196572f);
  for (float c : {0.0077552996f, 0.04194541f, 0.16659851f, 0.50000787f, 0.99999964f, 1.0f})
    p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(c));
  const __m128i n1 = _mm_srai_epi32(_mm_add_epi32(ni, _mm_srli_epi32(ni, 31)), 1);  // toward zero
  const __m128i n2 = _mm_sub_epi32(ni, n1);
  const __m128i bias = _mm_set1_epi32(127);
  const __m128 s1 = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(n1, bias), 23));
  const __m128 s2 = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(n2, bias), 23));
  __m128 v = _mm_mul_ps(_mm_mul_ps(p, s1), s2);
  v = _mm_andnot_ps(low, v);
  v = _mm_or_ps(_mm_andnot_ps(high, v), _mm_and_ps(high, _mm_set1_ps(std::numeric_limits<float>::infinity())));
  return _mm_or_ps(_mm_andnot_ps(nan, v), _mm_and_ps(nan, y));
}
#endif

}  // namespace detail

// y[i * sy] = exp(sign * x[i * sx]) for i < n (in place allowed). With `vectorised`, groups
// of four use the polynomial form (within 1e-6 relative of std::exp), the rest std::exp.
inline void exp_vec(const float* x, int sx, float* y, int sy, int n, float sign, bool vectorised) {
  int i = 0;
  if (vectorised) {
    for (; i + 4 <= n; i += 4) {
#ifdef LORVEK_VEXP_SSE2
      const __m128 v = _mm_mul_ps(_mm_set_ps(x[(i + 3) * sx], x[(i + 2) * sx], x[(i + 1) * sx], x[i * sx]),
                                  _mm_set1_ps(sign));
      alignas(16) float out[4];
      _mm_store_ps(out, detail::exp_poly4(v));
      for (int k = 0; k < 4; ++k) y[(i + k) * sy] = out[k];
#else
      for (int k = 0; k < 4; ++k) y[(i + k) * sy] = detail::exp_poly_lane(sign * x[(i + k) * sx]);
#endif
    }
  }
  // Counted from the tail's start: indexed from i, the compiler's bound analysis cannot rule
  // out an iteration past a caller's array and warns.
  float const* xt = x + static_cast<std::ptrdiff_t>(i) * sx;
  float* yt = y + static_cast<std::ptrdiff_t>(i) * sy;
  for (int k = 0, rest = n - i; k < rest; ++k) yt[k * sy] = std::exp(sign * xt[k * sx]);
}

}  // namespace sig_proc
}  // namespace lorvek
