// The envelope's per-bin loops: the plain forms, the AVX2 forms built for that target whatever
// the compiler's, and the processor check that selects them.
#include "qln/modules/envelope/envelope_kernels.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>

#include "qln/foundations/cpu_features.h"

#if (defined(__x86_64__) || defined(_M_X64)) && defined(__GNUC__)
#include <immintrin.h>
#define QLN_ENVELOPE_AVX2 1
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#define QLN_ENVELOPE_SSE2 1
#endif

QLN_BEGIN_NAMESPACE

namespace envelope_kernels {

namespace {
constexpr float kFltEps = 1.1920929e-07f;

// The value of `in` at bin position p, linear between neighbours, held at both ends.
inline float valueAt(float const* in, int L, float p) {
  if (!(p > 0.0f)) return in[0];
  if (p >= static_cast<float>(L - 1)) return in[L - 1];
  int const i = static_cast<int>(p);
  float const w = p - static_cast<float>(i);
  if (w <= kFltEps) return in[i];
  return in[i] + (in[i + 1] - in[i]) * w;
}
}  // namespace

void scaleByExpPlain(float* amp, int stride, float const* logGain, int n) {
  for (int k = 0; k < n; ++k) amp[static_cast<std::ptrdiff_t>(k) * stride] *= std::min(std::exp(logGain[k]), FLT_MAX);
}

void resampleSegmentPlain(float const* in, int L, float o0, float d, float slope, int lo, int hi, float* out) {
  for (int k = lo; k <= hi; ++k) out[k] = valueAt(in, L, o0 + (d + static_cast<float>(k - lo)) * slope);
}

#ifdef QLN_ENVELOPE_AVX2
namespace {
// Whether the log ratio takes eight lanes: decided once as the library loads.
bool const kLogRatioAvx = cpu_features::avx();

// The eight-lane groups of logRatio; returns the first k left.
__attribute__((target("avx"))) int logRatioAvx(float const* a, float const* b, int n, float* out) {
  __m256 const lo = _mm256_set1_ps(-FLT_MAX);
  int k = 0;
  for (; k + 8 <= n; k += 8)
    _mm256_storeu_ps(out + k,
                     _mm256_sub_ps(_mm256_max_ps(lo, _mm256_loadu_ps(a + k)), _mm256_max_ps(lo, _mm256_loadu_ps(b + k))));
  return k;
}
}  // namespace
#endif

void logRatio(float const* a, float const* b, int n, float* out) {
  int k = 0;
#ifdef QLN_ENVELOPE_AVX2
  if (kLogRatioAvx) k = logRatioAvx(a, b, n, out);
#endif
#ifdef QLN_ENVELOPE_SSE2
  __m128 const lo = _mm_set1_ps(-FLT_MAX);
  // maxps(lo, x) keeps a NaN x, as std::max(x, lo) does.
  for (; k + 4 <= n; k += 4)
    _mm_storeu_ps(out + k, _mm_sub_ps(_mm_max_ps(lo, _mm_loadu_ps(a + k)), _mm_max_ps(lo, _mm_loadu_ps(b + k))));
#endif
  for (; k < n; ++k) out[k] = std::max(a[k], -FLT_MAX) - std::max(b[k], -FLT_MAX);
}

#ifdef QLN_ENVELOPE_AVX2

bool avx2Available() {
  return cpu_features::avx2() && cpu_features::fma();
}

namespace {
// exp of four floats in double. Past the clamps the float result is 0 or beyond FLT_MAX
// either way. r = x - k ln2 with ln2 in two parts (k ln2hi exact for |k| < 2^11) lies within
// ln2/2 of 0, where the Taylor series to degree 11 is off by under 1e-14 relative.
__attribute__((target("avx2,fma"))) inline __m128 exp4(__m128 x) {
  __m256d v = _mm256_cvtps_pd(x);
  v = _mm256_min_pd(_mm256_set1_pd(100.0), _mm256_max_pd(_mm256_set1_pd(-110.0), v));  // NaN kept
  __m256d const shift = _mm256_set1_pd(6755399441055744.0);                            // 1.5 * 2^52
  __m256d const kd = _mm256_fmadd_pd(v, _mm256_set1_pd(1.4426950408889634), shift);
  __m256d const k = _mm256_sub_pd(kd, shift);
  __m256d r = _mm256_fnmadd_pd(k, _mm256_set1_pd(6.93147180369123816490e-01), v);
  r = _mm256_fnmadd_pd(k, _mm256_set1_pd(1.90821492927058770002e-10), r);
  // Written out: a loop over the coefficients is not unrolled and costs more than the terms.
  __m256d p = _mm256_fmadd_pd(_mm256_set1_pd(1.0 / 39916800.0), r, _mm256_set1_pd(1.0 / 3628800.0));
  p = _mm256_fmadd_pd(p, r, _mm256_set1_pd(1.0 / 362880.0));
  p = _mm256_fmadd_pd(p, r, _mm256_set1_pd(1.0 / 40320.0));
  p = _mm256_fmadd_pd(p, r, _mm256_set1_pd(1.0 / 5040.0));
  p = _mm256_fmadd_pd(p, r, _mm256_set1_pd(1.0 / 720.0));
  p = _mm256_fmadd_pd(p, r, _mm256_set1_pd(1.0 / 120.0));
  p = _mm256_fmadd_pd(p, r, _mm256_set1_pd(1.0 / 24.0));
  p = _mm256_fmadd_pd(p, r, _mm256_set1_pd(1.0 / 6.0));
  p = _mm256_fmadd_pd(p, r, _mm256_set1_pd(0.5));
  p = _mm256_fmadd_pd(p, r, _mm256_set1_pd(1.0));
  p = _mm256_fmadd_pd(p, r, _mm256_set1_pd(1.0));
  // The low bits of kd hold k: 2^k from k + 1023 in the exponent field.
  __m256i const e = _mm256_slli_epi64(_mm256_add_epi64(_mm256_castpd_si256(kd), _mm256_set1_epi64x(1023)), 52);
  return _mm256_cvtpd_ps(_mm256_mul_pd(p, _mm256_castsi256_pd(e)));
}

// std::min(e, FLT_MAX) keeps a NaN e; minps returns its second operand when one is NaN.
__attribute__((target("avx2,fma"))) inline __m128 gain4(float const* x) {
  return _mm_min_ps(_mm_set1_ps(FLT_MAX), exp4(_mm_loadu_ps(x)));
}
}  // namespace

__attribute__((target("avx2,fma"))) void scaleByExpAvx2(float* amp, int stride, float const* logGain, int n) {
  int k = 0;
  if (stride == 2) {
    // Amplitudes interleaved with phases: eight floats, the phases put back untouched. The
    // last group ends before the last bin's phase slot, which may lie past the buffer.
    for (; k + 4 < n; k += 4) {
      __m128 const g = gain4(logGain + k);
      __m256 const m = _mm256_set_m128(_mm_unpackhi_ps(g, g), _mm_unpacklo_ps(g, g));
      float* a = amp + 2 * k;
      __m256 const v = _mm256_loadu_ps(a);
      _mm256_storeu_ps(a, _mm256_blend_ps(v, _mm256_mul_ps(v, m), 0x55));
    }
  } else {
    alignas(16) float g[4];
    for (; k + 4 <= n; k += 4) {
      _mm_store_ps(g, gain4(logGain + k));
      for (int j = 0; j < 4; ++j) amp[static_cast<std::ptrdiff_t>(k + j) * stride] *= g[j];
    }
  }
  scaleByExpPlain(amp + static_cast<std::ptrdiff_t>(k) * stride, stride, logGain + k, n - k);
}

__attribute__((target("avx2,fma"))) void resampleSegmentAvx2(float const* in, int L, float o0, float d, float slope,
                                                             int lo, int hi, float* out) {
  int k = lo;
  if (L >= 2) {
    __m256 const vo0 = _mm256_set1_ps(o0), vd = _mm256_set1_ps(d), vs = _mm256_set1_ps(slope);
    __m256 const last = _mm256_set1_ps(static_cast<float>(L - 1));
    __m256 const first = _mm256_set1_ps(in[0]), end = _mm256_set1_ps(in[L - 1]);
    __m256i const top = _mm256_set1_epi32(L - 2);
    __m256 const step = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
    // The same operations in the same order as the plain form: no fused multiply-adds.
    for (; k + 8 <= hi + 1; k += 8) {
      __m256 const j = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(k - lo)), step);
      __m256 const p = _mm256_add_ps(vo0, _mm256_mul_ps(_mm256_add_ps(vd, j), vs));
      __m256i const i = _mm256_cvttps_epi32(p);
      // Indices of positions at the ends are held inside the envelope; their values are replaced.
      __m256i const is = _mm256_min_epi32(_mm256_max_epi32(i, _mm256_setzero_si256()), top);
      __m256 const a = _mm256_i32gather_ps(in, is, 4);
      __m256 const b = _mm256_i32gather_ps(in + 1, is, 4);
      __m256 const w = _mm256_sub_ps(p, _mm256_cvtepi32_ps(i));
      __m256 v = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), w));
      v = _mm256_blendv_ps(v, a, _mm256_cmp_ps(w, _mm256_set1_ps(kFltEps), _CMP_LE_OQ));
      v = _mm256_blendv_ps(v, end, _mm256_cmp_ps(p, last, _CMP_GE_OQ));
      v = _mm256_blendv_ps(v, first, _mm256_cmp_ps(p, _mm256_setzero_ps(), _CMP_NGT_UQ));
      _mm256_storeu_ps(out + k, v);
    }
  }
  for (; k <= hi; ++k) out[k] = valueAt(in, L, o0 + (d + static_cast<float>(k - lo)) * slope);
}

#else

bool avx2Available() { return false; }
void scaleByExpAvx2(float* amp, int stride, float const* logGain, int n) { scaleByExpPlain(amp, stride, logGain, n); }
void resampleSegmentAvx2(float const* in, int L, float o0, float d, float slope, int lo, int hi, float* out) {
  resampleSegmentPlain(in, L, o0, d, slope, lo, hi, out);
}

#endif

}  // namespace envelope_kernels

QLN_END_NAMESPACE
