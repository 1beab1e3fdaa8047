// Phase locking of the bins that follow a master bin of their frame: each takes its master's
// synthesis phase plus the analysed difference, one bin at a time or eight gathered at once.
#pragma once

#include <cstddef>

#include "qln/foundations/cpu_features.h"
#include "qln/foundations/qln_namespace.h"
#include "qln/modules/frames/phase_wrap.h"
#include "qln/modules/synthese/phase_wrap_block.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__GNUC__) && defined(__x86_64__)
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

// lockPlain for the pass before the joint one of phase-coupled channels: a follower whose master
// m has an inter-channel code (codes[m] other than 0, m below nCodes) keeps its phase and leaves
// its difference s (pha[i] - pha[m]) in diff[i], for the joint pass to add to the master's.
inline void splitPlain(float* ph, float* diff, float const* pha, std::ptrdiff_t stride, signed char const* marks,
                       unsigned char const* codes, int nCodes, int begin, int end, int top, float s) {
  forEachMarked(marks, begin, end, [&](int i) {
    int const m = i + marks[i];
    if (m < 0 || m >= top) return;
    float const x = s * (pha[i * stride] - pha[m * stride]);
    if (m < nCodes && static_cast<signed char>(codes[m]) != 0)
      diff[i] = x;
    else
      ph[i] = wrapPhase(ph[m] + x);
  });
}

#ifdef QLN_MASTER_LOCKS_AVX2
// A step of eight bins from i, their marks' offsets sign-extended in `bytes`: the bins, their
// masters, the bins that follow a master in [0, top), and those whose master is itself a
// follower within the step (which must go in order).
struct StepLanes {
  __m256i at, m, follows, chained;
};

__attribute__((target("avx2"), always_inline)) inline StepLanes stepLanes(__m128i bytes, int i, int top) {
  __m256i const lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i const zero = _mm256_setzero_si256(), below = _mm256_set1_epi32(-1), eight = _mm256_set1_epi32(8);
  __m256i const d = _mm256_cvtepi8_epi32(bytes);
  // The lane of the step that holds the master, where one does, and that lane's own code.
  __m256i const rel = _mm256_add_epi32(lanes, d);
  __m256i const inStep = _mm256_and_si256(_mm256_cmpgt_epi32(rel, below), _mm256_cmpgt_epi32(eight, rel));
  __m256i const code = _mm256_permutevar8x32_epi32(d, rel);
  StepLanes l;
  l.chained = _mm256_andnot_si256(_mm256_cmpeq_epi32(code, zero), inStep);
  l.at = _mm256_add_epi32(_mm256_set1_epi32(i), lanes);
  l.m = _mm256_add_epi32(l.at, d);
  l.follows = _mm256_andnot_si256(_mm256_cmpeq_epi32(d, zero), _mm256_and_si256(_mm256_cmpgt_epi32(l.m, below),
                                                                               _mm256_cmpgt_epi32(_mm256_set1_epi32(top), l.m)));
  return l;
}

// Eight bins a step from begin on, each lane the operations of lockOne; returns the first bin
// not done. A step without followers costs a test. A master behind the step was written before
// it and one ahead is read unwritten, as in order: only a step where a follower's master is
// itself a follower within the same step goes one bin at a time, in order. Built for AVX2
// whatever the compiler's target, called only where the processor has it.
__attribute__((target("avx2"))) inline int lockEights(float* ph, float const* pha, int stride,
                                                      signed char const* marks, int begin, int end, int top,
                                                      float s) {
  __m256i const vst = _mm256_set1_epi32(stride);
  __m256 const vs = _mm256_set1_ps(s), none = _mm256_setzero_ps();
  int i = begin;
  for (; i + 8 <= end; i += 8) {
    __m128i const bytes = _mm_loadl_epi64(reinterpret_cast<__m128i const*>(marks + i));
    if (_mm_cvtsi128_si64(bytes) == 0) continue;
    StepLanes const l = stepLanes(bytes, i, top);
    if (!_mm256_testz_si256(l.chained, l.chained)) {
      for (int k = i; k < i + 8; ++k) {
        int const mk = k + marks[k];
        if (marks[k] != 0 && mk >= 0 && mk < top) lockOne(ph, pha, stride, s, k, mk);
      }
      continue;
    }
    __m256i const at = l.at, m = l.m, follows = l.follows;
    __m256 const mask = _mm256_castsi256_ps(follows);
    __m256 const master = _mm256_mask_i32gather_ps(none, ph, m, mask, 4);
    __m256 const own = _mm256_mask_i32gather_ps(none, pha, _mm256_mullo_epi32(at, vst), mask, 4);
    __m256 const theirs = _mm256_mask_i32gather_ps(none, pha, _mm256_mullo_epi32(m, vst), mask, 4);
    __m256 const y = _mm256_add_ps(master, _mm256_mul_ps(vs, _mm256_sub_ps(own, theirs)));
    _mm256_maskstore_ps(ph + i, follows, wrapPhaseLanes(y));
  }
  return i;
}

// splitPlain's values eight bins a step, as lockEights; a step that would read a code of the last
// three, which a four-byte gather cannot reach, goes one bin at a time.
__attribute__((target("avx2"))) inline int splitEights(float* ph, float* diff, float const* pha, int stride,
                                                       signed char const* marks, unsigned char const* codes,
                                                       int nCodes, int begin, int end, int top, float s) {
  __m256i const vst = _mm256_set1_epi32(stride);
  __m256i const zero = _mm256_setzero_si256(), byte = _mm256_set1_epi32(0xFF);
  __m256i const vcodes = _mm256_set1_epi32(nCodes), readable = _mm256_set1_epi32(nCodes - 3);
  __m256 const vs = _mm256_set1_ps(s), none = _mm256_setzero_ps();
  int i = begin;
  for (; i + 8 <= end; i += 8) {
    __m128i const bytes = _mm_loadl_epi64(reinterpret_cast<__m128i const*>(marks + i));
    if (_mm_cvtsi128_si64(bytes) == 0) continue;
    StepLanes const l = stepLanes(bytes, i, top);
    __m256i const at = l.at, m = l.m, follows = l.follows;
    __m256i const coded = _mm256_and_si256(follows, _mm256_cmpgt_epi32(vcodes, m));
    __m256i const near = _mm256_and_si256(coded, _mm256_cmpgt_epi32(readable, m));
    __m256i const moving = _mm256_or_si256(l.chained, _mm256_andnot_si256(near, coded));
    if (!_mm256_testz_si256(moving, moving)) {
      splitPlain(ph, diff, pha, stride, marks, codes, nCodes, i, i + 8, top, s);
      continue;
    }
    __m256i const ic = _mm256_mask_i32gather_epi32(zero, reinterpret_cast<int const*>(codes), m, near, 1);
    __m256i const toDiff = _mm256_andnot_si256(_mm256_cmpeq_epi32(_mm256_and_si256(ic, byte), zero), near);
    __m256i const toPhase = _mm256_andnot_si256(toDiff, follows);
    __m256 const mask = _mm256_castsi256_ps(follows);
    __m256 const own = _mm256_mask_i32gather_ps(none, pha, _mm256_mullo_epi32(at, vst), mask, 4);
    __m256 const theirs = _mm256_mask_i32gather_ps(none, pha, _mm256_mullo_epi32(m, vst), mask, 4);
    __m256 const x = _mm256_mul_ps(vs, _mm256_sub_ps(own, theirs));
    __m256 const master = _mm256_mask_i32gather_ps(none, ph, m, _mm256_castsi256_ps(toPhase), 4);
    _mm256_maskstore_ps(diff + i, toDiff, x);
    _mm256_maskstore_ps(ph + i, toPhase, wrapPhaseLanes(_mm256_add_ps(master, x)));
  }
  return i;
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

// lockPlain's values, eight bins a step where `avx2` (and the processor has it): the followers
// of a step whose masters lie outside it read what they would read in order, so they may take
// their phases at once.
inline void lock(float* ph, float const* pha, std::ptrdiff_t stride, signed char const* marks, int begin, int end,
                 int top, float s, bool avx2) {
#ifdef QLN_MASTER_LOCKS_AVX2
  // Lanes address the phases in 32-bit element offsets.
  if (avx2 && stride >= 1 && stride <= 64 && top <= (1 << 24) && begin >= 0)
    begin = lockEights(ph, pha, static_cast<int>(stride), marks, begin, end, top, s);
#else
  (void)avx2;
#endif
  lockPlain(ph, pha, stride, marks, begin, end, top, s);
}

// splitPlain's values, eight bins a step where `avx2` (and the processor has it), as lock.
inline void split(float* ph, float* diff, float const* pha, std::ptrdiff_t stride, signed char const* marks,
                  unsigned char const* codes, int nCodes, int begin, int end, int top, float s, bool avx2) {
#ifdef QLN_MASTER_LOCKS_AVX2
  if (avx2 && stride >= 1 && stride <= 64 && top <= (1 << 24) && begin >= 0)
    begin = splitEights(ph, diff, pha, static_cast<int>(stride), marks, codes, nCodes, begin, end, top, s);
#else
  (void)avx2;
#endif
  splitPlain(ph, diff, pha, stride, marks, codes, nCodes, begin, end, top, s);
}

}  // namespace master_locks

QLN_END_NAMESPACE
