// The normalised bandwidth of a spectral peak: the spread of its lobe between the minima on
// either side, small for the fixed main lobe of a sinusoid and scattered for noise; one peak
// or a frame's peaks four at a time.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "qln/foundations/qln_namespace.h"

#include "qln/foundations/cpu_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define QLN_PEAK_BANDWIDTH_AVX 1
#endif
#endif

QLN_BEGIN_NAMESPACE

// The bandwidth from the sums S0 = sum w_k, S1 = sum w_k k, S2 = sum w_k k^2 over n bins.
inline float normalisedBandwidthOfSums(float S0, float S1, float S2, int n) {
  float const f = S0 > 1.1920929e-7f ? 1.0f / S0 : S0;
  float const m = f * S1;
  float const V = f * S2 - m * m;
  if (V < 0.0f) return 1.0f;
  return std::sqrt(V) / static_cast<float>(n);
}

// Over the bins lo .. hi (both included) of `amp`, with A the amplitude at the maximum:
// weights (10 a_k / A)^4, the weighted variance of the bin index, its root over the bin
// count; 1 when rounding makes the variance negative. Single precision throughout.
template <class Amp>
float peakNormalisedBandwidth(Amp const& amp, int lo, int hi, float A) {
  int const n = hi - lo + 1;
  float S0 = 0.0f, S1 = 0.0f, S2 = 0.0f;
  for (int k = 0; k < n; ++k) {
    float const r = 10.0f * static_cast<float>(amp[lo + k]) / A;
    float const w = (r * r) * (r * r);
    float const fk = static_cast<float>(k);
    S0 += w;
    S1 += w * fk;
    S2 += w * fk * fk;
  }
  return normalisedBandwidthOfSums(S0, S1, S2, n);
}

#if defined(__SSE2__)
// One bin of four peaks side by side: lanes where `on` is clear add +0.
struct FourPeakSums {
  explicit FourPeakSums(__m128 A) : A(A) {}
  void add(__m128 a, __m128 on) {
    __m128 const r = _mm_div_ps(_mm_mul_ps(_mm_set1_ps(10.0f), a), A);
    __m128 const r2 = _mm_mul_ps(r, r);
    __m128 const w = _mm_and_ps(on, _mm_mul_ps(r2, r2));
    __m128 const wk = _mm_mul_ps(w, fk);
    S0 = _mm_add_ps(S0, w);
    S1 = _mm_add_ps(S1, wk);
    S2 = _mm_add_ps(S2, _mm_mul_ps(wk, fk));
    fk = _mm_add_ps(fk, _mm_set1_ps(1.0f));
  }
  __m128 const A;
  __m128 S0 = _mm_setzero_ps(), S1 = _mm_setzero_ps(), S2 = _mm_setzero_ps(), fk = _mm_setzero_ps();
};

// out[l] := the bandwidth of four peaks side by side, lane l over its first n[l] bins with A's
// lane l at the maximum, bit for bit what peakNormalisedBandwidth gives: each lane sums its own
// bins in their order, and a lane past its last bin adds +0 (its sums are never -0) whatever
// `load` gave there. loadAll(k), k < shortest, and load(k), shortest <= k < longest: the four
// lanes' k-th amplitudes; every lane is inside its peak up to the shortest.
template <class LoadAll, class Load>
inline void fourPeakBandwidths(LoadAll const& loadAll, Load const& load, __m128 A, int const* n, int shortest,
                               int longest, float* out) {
  FourPeakSums s(A);
  __m128 const all = _mm_castsi128_ps(_mm_set1_epi32(-1));
  int k = 0;
  for (; k < shortest; ++k) s.add(loadAll(k), all);
  __m128i const count = _mm_setr_epi32(n[0], n[1], n[2], n[3]);
  for (; k < longest; ++k) s.add(load(k), _mm_castsi128_ps(_mm_cmpgt_epi32(count, _mm_set1_epi32(k))));
  // normalisedBandwidthOfSums lane by lane.
  __m128 const big = _mm_cmpgt_ps(s.S0, _mm_set1_ps(1.1920929e-7f));
  __m128 const f = _mm_or_ps(_mm_and_ps(big, _mm_div_ps(_mm_set1_ps(1.0f), s.S0)), _mm_andnot_ps(big, s.S0));
  __m128 const mean = _mm_mul_ps(f, s.S1);
  __m128 const V = _mm_sub_ps(_mm_mul_ps(f, s.S2), _mm_mul_ps(mean, mean));
  __m128 const negative = _mm_cmplt_ps(V, _mm_setzero_ps());
  __m128 const h = _mm_div_ps(_mm_sqrt_ps(V), _mm_cvtepi32_ps(count));
  _mm_storeu_ps(out, _mm_or_ps(_mm_and_ps(negative, _mm_set1_ps(1.0f)), _mm_andnot_ps(negative, h)));
}

// The same with one way of reading for every bin.
template <class Load>
inline void fourPeakBandwidths(Load const& load, __m128 A, int const* n, int longest, float* out) {
  fourPeakBandwidths(load, load, A, n, std::min({n[0], n[1], n[2], n[3]}), longest, out);
}
#endif

#if defined(QLN_PEAK_BANDWIDTH_AVX)
// Eight peaks side by side, lane l the peak m + l, as fourPeakBandwidths takes four: each lane
// sums its own bins in their order with the same single-precision operations and no fused
// multiply-add, and a lane past its last bin adds +0. Built for AVX whatever the compiler's
// target, and called only where the processor has it; a group with a peak of no bins is taken
// one peak after the other. Returns the first peak it left.
template <class Amp>
__attribute__((target("avx"))) int eightPeakBandwidths(Amp const& amp, int const* minPos, int const* maxPos, int m,
                                                       int last, float* out) {
  std::ptrdiff_t const stride = amp.stride();
  float const* const data = amp.data();
  for (; m + 8 <= last; m += 8) {
    int lo[8], n[8];
    for (int l = 0; l < 8; ++l) {
      lo[l] = minPos[m + l];
      n[l] = minPos[m + l + 1] - lo[l] + 1;
    }
    int shortest = n[0], longest = n[0];
    for (int l = 1; l < 8; ++l) {
      shortest = std::min(shortest, n[l]);
      longest = std::max(longest, n[l]);
    }
    if (shortest < 1) {
      for (int l = 0; l < 8; ++l)
        out[m + l] = peakNormalisedBandwidth(amp, minPos[m + l], minPos[m + l + 1], amp[maxPos[m + l]]);
      continue;
    }
    float tops[8];
    for (int l = 0; l < 8; ++l) tops[l] = amp[maxPos[m + l]];
    __m256 const A = _mm256_loadu_ps(tops);
    std::ptrdiff_t d[8];
    for (int l = 0; l < 8; ++l) d[l] = static_cast<std::ptrdiff_t>(lo[l] - lo[0]) * stride;
    float const* p = data + static_cast<std::ptrdiff_t>(lo[0]) * stride;
    __m256 const ten = _mm256_set1_ps(10.0f), one = _mm256_set1_ps(1.0f);
    __m256 S0 = _mm256_setzero_ps(), S1 = _mm256_setzero_ps(), S2 = _mm256_setzero_ps(), fk = _mm256_setzero_ps();
    __m256 const count = _mm256_cvtepi32_ps(_mm256_setr_epi32(n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]));
    // The starts rise lane by lane: unless the last lane's reach passes the spectrum's end,
    // lanes past their peak read on into the next ones; otherwise they reread their first bin.
    bool const onward = lo[7] + longest <= amp.size();
    for (int k = 0; k < longest; ++k, p += stride) {
      __m256 a;
      if (onward || k < shortest) {
        a = _mm256_setr_ps(p[0], p[d[1]], p[d[2]], p[d[3]], p[d[4]], p[d[5]], p[d[6]], p[d[7]]);
      } else {
        float v[8];
        for (int l = 0; l < 8; ++l) v[l] = amp[lo[l] + (k < n[l] ? k : 0)];
        a = _mm256_loadu_ps(v);
      }
      __m256 const on = _mm256_cmp_ps(count, fk, _CMP_GT_OQ);
      __m256 const r = _mm256_div_ps(_mm256_mul_ps(ten, a), A);
      __m256 const r2 = _mm256_mul_ps(r, r);
      __m256 const w = _mm256_and_ps(on, _mm256_mul_ps(r2, r2));
      __m256 const wk = _mm256_mul_ps(w, fk);
      S0 = _mm256_add_ps(S0, w);
      S1 = _mm256_add_ps(S1, wk);
      S2 = _mm256_add_ps(S2, _mm256_mul_ps(wk, fk));
      fk = _mm256_add_ps(fk, one);
    }
    // normalisedBandwidthOfSums lane by lane.
    __m256 const big = _mm256_cmp_ps(S0, _mm256_set1_ps(1.1920929e-7f), _CMP_GT_OQ);
    __m256 const f = _mm256_blendv_ps(S0, _mm256_div_ps(one, S0), big);
    __m256 const mean = _mm256_mul_ps(f, S1);
    __m256 const V = _mm256_sub_ps(_mm256_mul_ps(f, S2), _mm256_mul_ps(mean, mean));
    __m256 const negative = _mm256_cmp_ps(V, _mm256_setzero_ps(), _CMP_LT_OQ);
    __m256 const h = _mm256_div_ps(_mm256_sqrt_ps(V), count);
    _mm256_storeu_ps(out + m, _mm256_blendv_ps(h, one, negative));
  }
  return m;
}

inline bool peakBandwidthAvxAvailable() { return cpu_features::avx(); }
// Decided once as the library loads, never in the audio thread.
inline bool const kPeakBandwidthAvx = peakBandwidthAvxAvailable();
#endif

// out[m] := the bandwidth of peak m (maximum at maxPos[m], bins minPos[m] .. minPos[m + 1])
// for first <= m < last, bit for bit what peakNormalisedBandwidth gives for each, four peaks
// at a time. Amp is a strided view: amp[i] is amp.data()[i * amp.stride()], i < amp.size();
// minPos rises.
template <class Amp>
void peakNormalisedBandwidthsSse(Amp const& amp, int const* minPos, int const* maxPos, int first, int last,
                                 float* out) {
  int m = first;
#if defined(__SSE2__)
  // Four peaks side by side.
  std::ptrdiff_t const stride = amp.stride();
  for (; m + 4 <= last; m += 4) {
    int lo[4], n[4];
    for (int l = 0; l < 4; ++l) {
      lo[l] = minPos[m + l];
      n[l] = minPos[m + l + 1] - lo[l] + 1;
    }
    int const shortest = std::min({n[0], n[1], n[2], n[3]}), longest = std::max({n[0], n[1], n[2], n[3]});
    if (shortest < 1) {
      for (int l = 0; l < 4; ++l)
        out[m + l] = peakNormalisedBandwidth(amp, minPos[m + l], minPos[m + l + 1], amp[maxPos[m + l]]);
      continue;
    }
    __m128 const A = _mm_setr_ps(amp[maxPos[m]], amp[maxPos[m + 1]], amp[maxPos[m + 2]], amp[maxPos[m + 3]]);
    float const* const p0 = amp.data() + static_cast<std::ptrdiff_t>(lo[0]) * stride;
    std::ptrdiff_t const d1 = static_cast<std::ptrdiff_t>(lo[1] - lo[0]) * stride,
                         d2 = static_cast<std::ptrdiff_t>(lo[2] - lo[0]) * stride,
                         d3 = static_cast<std::ptrdiff_t>(lo[3] - lo[0]) * stride;
    auto const onward = [&](int k) {
      float const* const p = p0 + static_cast<std::ptrdiff_t>(k) * stride;
      return _mm_setr_ps(p[0], p[d1], p[d2], p[d3]);
    };
    // The starts rise lane by lane: unless the last lane's reach passes the spectrum's end,
    // lanes past their peak read on into the next ones.
    if (lo[3] + longest <= amp.size()) {
      fourPeakBandwidths(onward, onward, A, n, shortest, longest, out + m);
      continue;
    }
    fourPeakBandwidths(
        onward,
        [&](int k) {
          return _mm_setr_ps(amp[lo[0] + (k < n[0] ? k : 0)], amp[lo[1] + (k < n[1] ? k : 0)],
                             amp[lo[2] + (k < n[2] ? k : 0)], amp[lo[3] + (k < n[3] ? k : 0)]);
        },
        A, n, shortest, longest, out + m);
  }
#endif
  for (; m < last; ++m) out[m] = peakNormalisedBandwidth(amp, minPos[m], minPos[m + 1], amp[maxPos[m]]);
}

// The same, eight peaks at a time where the processor has AVX.
template <class Amp>
void peakNormalisedBandwidths(Amp const& amp, int const* minPos, int const* maxPos, int first, int last, float* out) {
#if defined(QLN_PEAK_BANDWIDTH_AVX)
  if (kPeakBandwidthAvx) first = eightPeakBandwidths(amp, minPos, maxPos, first, last, out);
#endif
  peakNormalisedBandwidthsSse(amp, minPos, maxPos, first, last, out);
}

QLN_END_NAMESPACE
