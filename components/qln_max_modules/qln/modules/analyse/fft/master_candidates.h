// The bins of a frame that may lead a spectral region: local minima of the bins' frequency
// deviations below the tolerance, marked once for the whole frame in bit rows.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define QLN_MASTER_AVX 1
#endif
#endif

#include "qln/foundations/cpu_features.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// A region's master is its strongest inner bin c whose deviation d[c] lies below the tolerance e,
// not above d[c + 1] and, unless c is the region's first inner bin, not above d[c - 1]. A frame
// has some hundreds of regions of a few bins each: the comparisons are made once for every bin,
// in vector lanes, and a region visits only its marked bins.
class MasterCandidates {
 public:
  // Main thread: room for frames of `bins` bins.
  void prepare(int bins);
  // Marks bins 1 to top - 1 of the deviations d[0..top] against e; false, and nothing marked,
  // when the frame has more bins than prepared.
  bool mark(float const* d, int top, float e);
  // The strongest marked inner bin of the region [pos, off] (0 <= pos, off <= top of the last
  // mark), the lower of equally strong ones, none at zero or NaN amplitude; -1 for none.
  // `amp`: the amplitudes, `stride` values apart.
  int strongest(float const* amp, std::ptrdiff_t stride, int pos, int off) const;

 private:
  // Bits lo..hi (hi - lo < 57) of a row ending on a spare word, as one load.
  static std::uint64_t span(std::uint64_t const* row, int lo, int hi);
  void markPlain(float const* d, int from, int to, float e);

  std::vector<std::uint64_t> mFalls;   // d[c] < e and d[c] <= d[c + 1]
  std::vector<std::uint64_t> mMinima;  // and d[c] <= d[c - 1] as well
  int mBins = 0;
};

namespace master_candidates {
// The lanes compare as the scalar form does, NaN included: each comparison is false for it.
inline void marksSse(float const* d, int c, int top, float e, std::uint64_t* falls, std::uint64_t* minima, int& at) {
#ifdef __SSE2__
  __m128 const ev = _mm_set1_ps(e);
  for (; c + 4 <= top; c += 4) {
    __m128 const x = _mm_loadu_ps(d + c);
    int const f = _mm_movemask_ps(_mm_and_ps(_mm_cmplt_ps(x, ev), _mm_cmple_ps(x, _mm_loadu_ps(d + c + 1))));
    int const m = f & _mm_movemask_ps(_mm_cmple_ps(x, _mm_loadu_ps(d + c - 1)));
    falls[c >> 6] |= static_cast<std::uint64_t>(f) << (c & 63);
    minima[c >> 6] |= static_cast<std::uint64_t>(m) << (c & 63);
  }
#else
  (void)d, (void)top, (void)e, (void)falls, (void)minima;
#endif
  at = c;
}

#ifdef QLN_MASTER_AVX
// Built for AVX whatever the compiler's target, called only where the processor has it; the
// ordered comparisons are the SSE ones.
__attribute__((target("avx"))) inline void marksAvx(float const* d, int c, int top, float e, std::uint64_t* falls,
                                                    std::uint64_t* minima, int& at) {
  __m256 const ev = _mm256_set1_ps(e);
  for (; c + 8 <= top; c += 8) {
    __m256 const x = _mm256_loadu_ps(d + c);
    __m256 const fall = _mm256_and_ps(_mm256_cmp_ps(x, ev, _CMP_LT_OS), _mm256_cmp_ps(x, _mm256_loadu_ps(d + c + 1), _CMP_LE_OS));
    int const f = _mm256_movemask_ps(fall);
    int const m = f & _mm256_movemask_ps(_mm256_cmp_ps(x, _mm256_loadu_ps(d + c - 1), _CMP_LE_OS));
    falls[c >> 6] |= static_cast<std::uint64_t>(f) << (c & 63);
    minima[c >> 6] |= static_cast<std::uint64_t>(m) << (c & 63);
  }
  marksSse(d, c, top, e, falls, minima, at);
}
// Decided once as the library loads, never in the audio thread.
inline bool const kAvx = cpu_features::avx();
#else
inline bool const kAvx = false;
#endif

// dev[k] = |f[k] NT - k| for k < n: each bin's frequency `f` (Hz) off its own bin, in bins for
// NT = the transform's size over the sample rate. The lanes multiply, subtract and clear the
// sign as one value at a time does, no fused multiply-add.
inline void deviationsPlain(float const* __restrict f, float* __restrict dev, int k, int n, float NT) {
  for (; k < n; ++k) dev[k] = std::fabs(f[k] * NT - static_cast<float>(k));
}

#ifdef QLN_MASTER_AVX
__attribute__((target("avx"))) inline void deviationsAvx(float const* f, float* dev, int n, float NT) {
  __m256 const nt = _mm256_set1_ps(NT), sign = _mm256_set1_ps(-0.0f), eight = _mm256_set1_ps(8.0f);
  __m256 at = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);  // exact below 2^24
  int k = 0;
  for (; k + 8 <= n; k += 8, at = _mm256_add_ps(at, eight))
    _mm256_storeu_ps(dev + k, _mm256_andnot_ps(sign, _mm256_sub_ps(_mm256_mul_ps(_mm256_loadu_ps(f + k), nt), at)));
  deviationsPlain(f, dev, k, n, NT);
}
#endif

inline void deviations(float const* f, float* dev, int n, float NT) {
#ifdef QLN_MASTER_AVX
  // The bin numbers stay exact in float lanes below 2^24 bins.
  if (kAvx && n < (1 << 24)) {
    deviationsAvx(f, dev, n, NT);
    return;
  }
#endif
  deviationsPlain(f, dev, 0, n, NT);
}
}  // namespace master_candidates

inline void MasterCandidates::prepare(int bins) {
  mBins = bins > 0 ? bins : 0;
  // A spare word after the last lets a region's bits come in one load from any byte.
  std::size_t const words = static_cast<std::size_t>(mBins + 63) / 64 + 1;
  mFalls.assign(words, 0);
  mMinima.assign(words, 0);
}

inline void MasterCandidates::markPlain(float const* d, int from, int to, float e) {
  for (int c = from; c < to; ++c) {
    float const x = d[c];
    bool const fall = x < e && x <= d[c + 1];
    std::uint64_t const bit = std::uint64_t{1} << (c & 63);
    if (fall) mFalls[static_cast<std::size_t>(c >> 6)] |= bit;
    if (fall && x <= d[c - 1]) mMinima[static_cast<std::size_t>(c >> 6)] |= bit;
  }
}

inline bool MasterCandidates::mark(float const* d, int top, float e) {
  if (top >= mBins) return false;
  std::size_t const words = static_cast<std::size_t>(top >> 6) + 1;
  std::fill(mFalls.begin(), mFalls.begin() + words, 0);
  std::fill(mMinima.begin(), mMinima.begin() + words, 0);
  // The lanes start on a multiple of their width, so a lane block never straddles two words.
  int const head = top < 8 ? top : 8;
  markPlain(d, 1, head, e);
  int c = head;
  if (head == 8) {
#ifdef QLN_MASTER_AVX
    if (master_candidates::kAvx)
      master_candidates::marksAvx(d, c, top, e, mFalls.data(), mMinima.data(), c);
    else
#endif
      master_candidates::marksSse(d, c, top, e, mFalls.data(), mMinima.data(), c);
  }
  markPlain(d, c, top, e);
  return true;
}

inline std::uint64_t MasterCandidates::span(std::uint64_t const* row, int lo, int hi) {
  std::uint64_t bits;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(&bits, reinterpret_cast<unsigned char const*>(row) + (lo >> 3), sizeof bits);
  bits >>= lo & 7;
#else
  int const w = lo >> 6, s = lo & 63;
  bits = row[w] >> s;
  if (s > 0) bits |= row[w + 1] << (64 - s);
#endif
  return bits & (~std::uint64_t{0} >> (63 - (hi - lo)));
}

inline int MasterCandidates::strongest(float const* amp, std::ptrdiff_t stride, int pos, int off) const {
  int const lo = pos + 1, hi = off - 1;
  if (lo > hi) return -1;
  int best = -1;
  float bestAmp = 0.0f;
  auto visit = [&](int c) {
    float const a = amp[c * stride];
    if (a > bestAmp) {
      best = c;
      bestAmp = a;
    }
  };
  // The first inner bin needs no lower neighbour: it is marked in the falls.
  if (mFalls[static_cast<std::size_t>(lo >> 6)] >> (lo & 63) & 1) visit(lo);
  std::uint64_t const* const M = mMinima.data();
  for (int from = lo + 1; from <= hi; from += 56) {
    int const to = hi - from < 56 ? hi : from + 55;
    for (std::uint64_t bits = span(M, from, to); bits != 0; bits &= bits - 1) visit(from + __builtin_ctzll(bits));
  }
  return best;
}

QLN_END_NAMESPACE
