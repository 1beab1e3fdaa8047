// The normalised bandwidth of a spectral peak: the spread of its lobe between the minima on
// either side, small for the fixed main lobe of a sinusoid and scattered for noise; one peak
// or a frame's peaks four at a time.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "qln/foundations/qln_namespace.h"

#if defined(__SSE2__)
#include <emmintrin.h>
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

// out[m] := the bandwidth of peak m (maximum at maxPos[m], bins minPos[m] .. minPos[m + 1])
// for first <= m < last, bit for bit what peakNormalisedBandwidth gives for each. Amp is a
// strided view: amp[i] is amp.data()[i * amp.stride()], i < amp.size(); minPos rises.
template <class Amp>
void peakNormalisedBandwidths(Amp const& amp, int const* minPos, int const* maxPos, int first, int last, float* out) {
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

QLN_END_NAMESPACE
