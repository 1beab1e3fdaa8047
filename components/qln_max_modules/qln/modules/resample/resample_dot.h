// Dot products of kernel rows against input samples, the resampler's inner loop: a plain
// sequential form, a 4-lane SSE form, an 8-lane AVX form with separate partial sums and an
// 8-lane form with fused multiply-adds.
#pragma once

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define QLN_RESAMPLE_SSE 1
#if defined(__GNUC__)
#include <immintrin.h>
#define QLN_RESAMPLE_AVX 1
#endif
#endif

#include "qln/foundations/cpu_features.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

namespace resample_dot {

// Which sums a resampler takes: from the instance's vector switch and what the processor has.
enum class Form { plain, sse, avx, fma };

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

// The sums of two rows' lanes at once, each added in the order above with the same operands
// first, so that each is the one-row sum bit for bit.
inline void horizontalPair(__m128 u, __m128 v, float& su, float& sv) {
  __m128 const t = _mm_add_ps(_mm_shuffle_ps(u, v, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(u, v, _MM_SHUFFLE(3, 1, 3, 1)));
  __m128 const r = _mm_add_ps(t, _mm_shuffle_ps(t, t, _MM_SHUFFLE(2, 3, 0, 1)));
  su = _mm_cvtss_f32(r);
  sv = _mm_cvtss_f32(_mm_movehl_ps(r, r));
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
  float s0, s1;
  horizontalPair(_mm_add_ps(a0, a1), _mm_add_ps(b0, b1), s0, s1);
  for (; i < n; ++i) {
    s0 += a[i] * x[i];
    s1 += b[i] * x[i];
  }
  sa = s0;
  sb = s1;
}
#endif

#ifdef QLN_RESAMPLE_AVX
// Built for AVX whatever the compiler's target, and called only where the processor has it.
// Multiplies and adds stay separate (no fused rounding); only the order of the partial sums
// differs from the SSE form, both within float rounding of the exact sum.
__attribute__((target("avx"))) inline float horizontal8(__m256 v) {
  return horizontal(_mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1)));
}

// Two rows' eight lanes, each row's halves added low first and then its four lanes as above.
__attribute__((target("avx"))) inline void horizontalPair8(__m256 u, __m256 v, float& su, float& sv) {
  __m256 const h = _mm256_add_ps(_mm256_permute2f128_ps(u, v, 0x20), _mm256_permute2f128_ps(u, v, 0x31));
  __m256 const t = _mm256_add_ps(h, _mm256_permute_ps(h, _MM_SHUFFLE(2, 3, 0, 1)));
  __m256 const r = _mm256_add_ps(t, _mm256_permute_ps(t, _MM_SHUFFLE(1, 0, 3, 2)));
  su = _mm256_cvtss_f32(r);
  sv = _mm_cvtss_f32(_mm256_extractf128_ps(r, 1));
}

__attribute__((target("avx"))) inline float avx(float const* a, float const* x, int n) {
  __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps();
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    acc0 = _mm256_add_ps(acc0, _mm256_mul_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(x + i)));
    acc1 = _mm256_add_ps(acc1, _mm256_mul_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(x + i + 8)));
  }
  if (i + 8 <= n) {
    acc0 = _mm256_add_ps(acc0, _mm256_mul_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(x + i)));
    i += 8;
  }
  float s = horizontal8(_mm256_add_ps(acc0, acc1));
  for (; i < n; ++i) s += a[i] * x[i];
  return s;
}

__attribute__((target("avx"))) inline void avx2(float const* a, float const* b, float const* x, int n, float& sa,
                                                float& sb) {
  __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), b0 = _mm256_setzero_ps(), b1 = _mm256_setzero_ps();
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256 const v0 = _mm256_loadu_ps(x + i), v1 = _mm256_loadu_ps(x + i + 8);
    a0 = _mm256_add_ps(a0, _mm256_mul_ps(_mm256_loadu_ps(a + i), v0));
    b0 = _mm256_add_ps(b0, _mm256_mul_ps(_mm256_loadu_ps(b + i), v0));
    a1 = _mm256_add_ps(a1, _mm256_mul_ps(_mm256_loadu_ps(a + i + 8), v1));
    b1 = _mm256_add_ps(b1, _mm256_mul_ps(_mm256_loadu_ps(b + i + 8), v1));
  }
  if (i + 8 <= n) {
    __m256 const v = _mm256_loadu_ps(x + i);
    a0 = _mm256_add_ps(a0, _mm256_mul_ps(_mm256_loadu_ps(a + i), v));
    b0 = _mm256_add_ps(b0, _mm256_mul_ps(_mm256_loadu_ps(b + i), v));
    i += 8;
  }
  float s0, s1;
  horizontalPair8(_mm256_add_ps(a0, a1), _mm256_add_ps(b0, b1), s0, s1);
  for (; i < n; ++i) {
    s0 += a[i] * x[i];
    s1 += b[i] * x[i];
  }
  sa = s0;
  sb = s1;
}
// Built for AVX and FMA, called only where the processor has both. Each product is added
// unrounded: one rounding a term instead of two, so the sum is as close to the exact one as
// the separate form's or closer, with half the arithmetic instructions.
__attribute__((target("avx,fma"))) inline float fma(float const* a, float const* x, int n) {
  __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps();
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    acc0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(x + i), acc0);
    acc1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(x + i + 8), acc1);
  }
  if (i + 8 <= n) {
    acc0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(x + i), acc0);
    i += 8;
  }
  float s = horizontal8(_mm256_add_ps(acc0, acc1));
  for (; i < n; ++i) s += a[i] * x[i];
  return s;
}

// Eight samples into both rows' partial sums, the samples held in a register (the empty
// statement): left to itself the compiler loads them once for each row. One block live at a
// time leaves the caller's values in registers.
__attribute__((target("avx,fma"), always_inline)) inline void fmaStep(float const* a, float const* b,
                                                                      float const* x, int j, __m256& sa,
                                                                      __m256& sb) {
  __m256 v = _mm256_loadu_ps(x + j);
  __asm__("" : "+x"(v));
  sa = _mm256_fmadd_ps(_mm256_loadu_ps(a + j), v, sa);
  sb = _mm256_fmadd_ps(_mm256_loadu_ps(b + j), v, sb);
}

// The loop form of the two-row sums, for rows of any length.
__attribute__((target("avx,fma"))) inline void fma2Loop(float const* a, float const* b, float const* x, int n,
                                                        float& sa, float& sb) {
  __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), b0 = _mm256_setzero_ps(), b1 = _mm256_setzero_ps();
  int i = 0;
  // Each partial sum takes its blocks in order, two steps a loop pass.
  for (; i + 32 <= n; i += 32) {
    fmaStep(a, b, x, i, a0, b0);
    fmaStep(a, b, x, i + 8, a1, b1);
    fmaStep(a, b, x, i + 16, a0, b0);
    fmaStep(a, b, x, i + 24, a1, b1);
  }
  if (i + 16 <= n) {
    fmaStep(a, b, x, i, a0, b0);
    fmaStep(a, b, x, i + 8, a1, b1);
    i += 16;
  }
  if (i + 8 <= n) {
    fmaStep(a, b, x, i, a0, b0);
    i += 8;
  }
  float s0, s1;
  horizontalPair8(_mm256_add_ps(a0, a1), _mm256_add_ps(b0, b1), s0, s1);
  for (; i < n; ++i) {
    s0 += a[i] * x[i];
    s1 += b[i] * x[i];
  }
  sa = s0;
  sb = s1;
}

// Blocks of eight the unrolled two-row sums take at most, and the longest rows they sum: the
// resampler's designs of up to 130 taps a side.
constexpr int kUnrolledBlocks = 32;
constexpr int kUnrolledTaps = 8 * kUnrolledBlocks + 7;

// The two-row sums of the loop form bit for bit, without its loop: the straight run of
// kUnrolledBlocks steps is entered where nb steps remain. Steps alternate between two pairs of
// partial sums, so each takes every other block in order, as the loop's do; which pair holds
// the even blocks only swaps the two operands of their final (commutative) add.
__attribute__((target("avx,fma"), always_inline)) inline void fma2Unrolled(float const* a, float const* b,
                                                                           float const* x, int n, float& sa,
                                                                           float& sb) {
  // Steps count back from the end of the blocks, so every address is a fixed offset from it.
  int const nb = n / 8;
  if (n < 0 || nb > kUnrolledBlocks) __builtin_unreachable();  // 0 <= n <= kUnrolledTaps
  float const *const ae = a + 8 * nb, *const be = b + 8 * nb, *const xe = x + 8 * nb;
  __m256 p0 = _mm256_setzero_ps(), p1 = _mm256_setzero_ps(), q0 = _mm256_setzero_ps(), q1 = _mm256_setzero_ps();
#define QLN_FMA_STEP(k, p, q)                               \
  case k:                                                   \
    fmaStep(ae, be, xe, 8 * ((k) - kUnrolledBlocks), p, q); \
    [[fallthrough]];
#define QLN_FMA_STEPS(k) QLN_FMA_STEP(k, p0, q0) QLN_FMA_STEP(k + 1, p1, q1)
  switch (kUnrolledBlocks - nb) {
    QLN_FMA_STEPS(0) QLN_FMA_STEPS(2) QLN_FMA_STEPS(4) QLN_FMA_STEPS(6) QLN_FMA_STEPS(8) QLN_FMA_STEPS(10)
    QLN_FMA_STEPS(12) QLN_FMA_STEPS(14) QLN_FMA_STEPS(16) QLN_FMA_STEPS(18) QLN_FMA_STEPS(20) QLN_FMA_STEPS(22)
    QLN_FMA_STEPS(24) QLN_FMA_STEPS(26) QLN_FMA_STEPS(28) QLN_FMA_STEPS(30)
    default:
      break;
  }
#undef QLN_FMA_STEPS
#undef QLN_FMA_STEP
  float s0, s1;
  horizontalPair8(_mm256_add_ps(p0, p1), _mm256_add_ps(q0, q1), s0, s1);
  for (int i = 8 * nb; i < n; ++i) {
    s0 += a[i] * x[i];
    s1 += b[i] * x[i];
  }
  sa = s0;
  sb = s1;
}

__attribute__((target("avx,fma"), always_inline)) inline void fma2(float const* a, float const* b, float const* x,
                                                                   int n, float& sa, float& sb) {
  if (n >= 0 && n <= kUnrolledTaps)
    fma2Unrolled(a, b, x, n, sa, sb);
  else
    fma2Loop(a, b, x, n, sa, sb);
}

// The same for callers built without these instructions, which cannot take it inline.
__attribute__((target("avx,fma"))) inline void fma2Call(float const* a, float const* b, float const* x, int n,
                                                        float& sa, float& sb) {
  fma2(a, b, x, n, sa, sb);
}
#endif

inline bool avxAvailable() {
#ifdef QLN_RESAMPLE_AVX
  return cpu_features::avx();
#else
  return false;
#endif
}

inline bool fmaAvailable() {
#ifdef QLN_RESAMPLE_AVX
  return cpu_features::avx() && cpu_features::fma();
#else
  return false;
#endif
}

// The widest form the processor runs, or the plain one when the vector sums are off.
inline Form formFor(bool vector, bool avx, bool fma = false) {
  if (!vector) return Form::plain;
  if (fma) return Form::fma;
  return avx ? Form::avx : Form::sse;
}

inline bool sseAvailable() {
#ifdef QLN_RESAMPLE_SSE
  return true;
#else
  return false;
#endif
}

inline float dot(Form form, float const* a, float const* x, int n) {
#ifdef QLN_RESAMPLE_AVX
  if (form == Form::fma) return fma(a, x, n);
  if (form == Form::avx) return avx(a, x, n);
#endif
#ifdef QLN_RESAMPLE_SSE
  if (form != Form::plain) return sse(a, x, n);
#endif
  return scalar(a, x, n);
}

inline void dot2(Form form, float const* a, float const* b, float const* x, int n, float& sa, float& sb) {
#ifdef QLN_RESAMPLE_AVX
  if (form == Form::fma) return fma2Call(a, b, x, n, sa, sb);
  if (form == Form::avx) return avx2(a, b, x, n, sa, sb);
#endif
#ifdef QLN_RESAMPLE_SSE
  if (form != Form::plain) return sse2(a, b, x, n, sa, sb);
#endif
  scalar2(a, b, x, n, sa, sb);
}

}  // namespace resample_dot

QLN_END_NAMESPACE
