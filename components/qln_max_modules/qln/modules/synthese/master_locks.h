// Phase locking of the bins that follow a master bin of their frame: each takes its master's
// synthesis phase plus the analysed difference, one bin at a time or eight gathered at once.
#pragma once

#include <cstddef>

#include "qln/foundations/cpu_features.h"
#include "qln/foundations/qln_namespace.h"
#include "qln/modules/frames/phase_wrap.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__GNUC__)
#include <immintrin.h>
#define QLN_MASTER_LOCKS_AVX2 1
#endif
#endif

QLN_BEGIN_NAMESPACE

namespace master_locks {

// f(i) for each bin i from i on (before end) that follows a master, in order: most bins follow
// none, and sixteen codes are tested at once.
template <class F>
inline void forEachMarked(signed char const* marks, int i, int end, F&& f) {
#if defined(__SSE2__)
  for (; i + 16 <= end; i += 16) {
    __m128i const v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(marks + i));
    unsigned set = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()))) ^ 0xFFFFu;
    for (; set != 0; set &= set - 1) f(i + __builtin_ctz(set));
  }
#endif
  for (; i < end; ++i)
    if (marks[i] != 0) f(i);
}

inline void lockOne(float* ph, float const* pha, std::ptrdiff_t stride, float s, int i, int m) {
  ph[i] = wrapPhase(ph[m] + s * (pha[i * stride] - pha[m * stride]));
}

// Each bin i of [begin, end) with a code d = marks[i] other than 0 and its master m = i + d in
// [0, top) takes ph[i] = wrap(ph[m] + s (pha[i] - pha[m])), the bins in order: a master that
// follows another bin itself is read as it stands when its follower comes.
inline void lockPlain(float* ph, float const* pha, std::ptrdiff_t stride, signed char const* marks, int begin,
                      int end, int top, float s) {
  forEachMarked(marks, begin, end, [&](int i) {
    int const m = i + marks[i];
    // A master outside the phases is a broken code: the bin keeps its decoded phase.
    if (m < 0 || m >= top) return;
    lockOne(ph, pha, stride, s, i, m);
  });
}

#ifdef QLN_MASTER_LOCKS_AVX2
// Eight bins at once, each lane the operations of lockOne; built for AVX2 whatever the
// compiler's target, called only where the processor has it.
__attribute__((target("avx2"))) inline void lockEight(float* ph, float const* pha, int stride, int const* at,
                                                      int const* from, float s) {
  __m256i const vst = _mm256_set1_epi32(stride);
  __m256i const vi = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(at));
  __m256i const vm = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(from));
  __m256 const master = _mm256_i32gather_ps(ph, vm, 4);
  __m256 const own = _mm256_i32gather_ps(pha, _mm256_mullo_epi32(vi, vst), 4);
  __m256 const theirs = _mm256_i32gather_ps(pha, _mm256_mullo_epi32(vm, vst), 4);
  __m256 const y = _mm256_add_ps(master, _mm256_mul_ps(_mm256_set1_ps(s), _mm256_sub_ps(own, theirs)));
  // wrapPhase: below 2^23 turns adding and taking off 2^23 rounds to the nearest, ties to even,
  // with the sign put back; from there on (and for a NaN) the value is its own rounding.
  __m256 const sign = _mm256_set1_ps(-0.0f), whole = _mm256_set1_ps(8388608.0f);
  __m256 const v = _mm256_mul_ps(y, _mm256_set1_ps(kInvTwoPiF));
  __m256 const a = _mm256_andnot_ps(sign, v);
  __m256 const small = _mm256_cmp_ps(a, whole, _CMP_LT_OQ);
  __m256 const r = _mm256_or_ps(_mm256_sub_ps(_mm256_add_ps(a, whole), whole), _mm256_and_ps(v, sign));
  __m256 const n = _mm256_blendv_ps(v, r, small);
  alignas(32) float out[8];
  _mm256_store_ps(out, _mm256_sub_ps(y, _mm256_mul_ps(_mm256_set1_ps(kTwoPiF), n)));
  for (int j = 0; j < 8; ++j) ph[at[j]] = out[j];
}
#endif

inline bool avx2Available() {
#ifdef QLN_MASTER_LOCKS_AVX2
  return cpu_features::avx2();
#else
  return false;
#endif
}

// Asked once, as the library loads.
inline bool const kLocksAvx2 = avx2Available();

// lockPlain's values, eight bins a step where `avx2` (and the processor has it). A bin whose
// master follows none reads a phase this pass never writes, so the bins waiting for a step may
// go in any order; one whose master follows a master itself waits until the bins before it are
// done, and goes alone.
inline void lock(float* ph, float const* pha, std::ptrdiff_t stride, signed char const* marks, int begin, int end,
                 int top, float s, bool avx2) {
#ifdef QLN_MASTER_LOCKS_AVX2
  // Lanes address the phases in 32-bit element offsets.
  if (avx2 && stride >= 1 && stride <= 64 && top <= (1 << 24)) {
    int at[8], from[8];
    int waiting = 0;
    auto flush = [&] {
      for (int j = 0; j < waiting; ++j) lockOne(ph, pha, stride, s, at[j], from[j]);
      waiting = 0;
    };
    forEachMarked(marks, begin, end, [&](int i) {
      int const m = i + marks[i];
      if (m < 0 || m >= top) return;
      if (m >= begin && m < end && marks[m] != 0) {
        flush();
        lockOne(ph, pha, stride, s, i, m);
        return;
      }
      at[waiting] = i;
      from[waiting] = m;
      if (++waiting == 8) {
        lockEight(ph, pha, static_cast<int>(stride), at, from, s);
        waiting = 0;
      }
    });
    flush();
    return;
  }
#else
  (void)avx2;
#endif
  lockPlain(ph, pha, stride, marks, begin, end, top, s);
}

}  // namespace master_locks

QLN_END_NAMESPACE
