// Four-lane single-precision natural logarithm for vectorised loops, and the array form that
// takes full groups of four through it and the rest through logf (the exponential is exp_vec).
#pragma once

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define LORVEK_HAVE_SSE2 1
#endif

namespace lorvek {
namespace fastmath {

// Arguments of the logarithm are raised to at least this first.
constexpr float kLogFloor = 1.17549435e-36f;

#ifdef LORVEK_HAVE_SSE2
// ln x: with E the exponent and m in [1, 2) the mantissa of max(x, kLogFloor), m is halved
// above 1.23 so that t = m - 1 stays in [-0.385, 0.23], where log2(1 + t) = t (1.442695 + t Q(t))
// with Q of degree 8 in four quadratic factors. A negative argument or a NaN gives NaN,
// infinity gives infinity.
inline __m128 log4(__m128 x) {
  __m128 const invalid = _mm_cmpnge_ps(x, _mm_setzero_ps());
  __m128 const inf = _mm_cmpeq_ps(x, _mm_set1_ps(HUGE_VALF));
  __m128i const bits = _mm_castps_si128(_mm_max_ps(x, _mm_set1_ps(kLogFloor)));
  __m128i e = _mm_srli_epi32(bits, 23);  // the sign bit is 0 here
  __m128 m = _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007fffff)), _mm_set1_epi32(0x3f800000)));
  __m128 const big = _mm_cmpgt_ps(m, _mm_set1_ps(1.23f));
  m = _mm_or_ps(_mm_and_ps(big, _mm_mul_ps(m, _mm_set1_ps(0.5f))), _mm_andnot_ps(big, m));
  // 126 where halved (big is all ones, -1 as an integer), else 127.
  e = _mm_add_epi32(_mm_sub_epi32(e, _mm_set1_epi32(127)), _mm_and_si128(_mm_castps_si128(big), _mm_set1_epi32(1)));
  __m128 const t = _mm_sub_ps(m, _mm_set1_ps(1.0f));
  __m128 const t2 = _mm_mul_ps(t, t);
  auto quad = [&](float b, float c) { return _mm_add_ps(_mm_add_ps(t2, _mm_mul_ps(_mm_set1_ps(b), t)), _mm_set1_ps(c)); };
  __m128 q = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(-0.4259921f), t), quad(1.9233334f, 1.3161324f));
  q = _mm_mul_ps(q, quad(0.6364446f, 1.1691042f));
  q = _mm_mul_ps(q, quad(-1.9018832f, 1.040009f));
  q = _mm_mul_ps(q, quad(-0.89276636f, 1.0581642f));
  __m128 const log2 = _mm_add_ps(_mm_cvtepi32_ps(e), _mm_mul_ps(t, _mm_add_ps(_mm_set1_ps(1.442695f), q)));
  __m128 y = _mm_mul_ps(log2, _mm_set1_ps(0.6931472f));
  y = _mm_or_ps(_mm_andnot_ps(inf, y), _mm_and_ps(inf, _mm_set1_ps(HUGE_VALF)));
  return _mm_or_ps(y, invalid);  // all bits set: a NaN
}
#endif

// out[i] = ln max(in[i], kLogFloor) (NaN for a negative in[i]); in and out may be the same array.
inline void log_floats(const float* in, float* out, int n) {
  int i = 0;
#ifdef LORVEK_HAVE_SSE2
  for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, log4(_mm_loadu_ps(in + i)));
#endif
  for (; i < n; ++i) out[i] = in[i] >= 0.0f ? std::log(std::fmax(in[i], kLogFloor)) : std::log(in[i]);
}

}  // namespace fastmath
}  // namespace lorvek
