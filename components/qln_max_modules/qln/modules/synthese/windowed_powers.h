// The power a synthesis window leaves at each bin of a grain, with its synthesis phases and its
// analysed ones, from all bins and from the free ones: the window-loss gain's inner walk.
#pragma once

#ifdef __SSE2__
#include <emmintrin.h>
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define QLN_WINDOWED_POWERS_AVX 1
#endif
#endif

#include <algorithm>
#include <cstdint>

#include "qln/foundations/cpu_features.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// A grain's bins in cartesian form, with its synthesis phases and with its analysed ones.
struct GrainBins {
  float const* synRe;
  float const* synIm;
  float const* anaRe;
  float const* anaIm;
};

// The four powers of a bin, side by side in `powers` at 4 k: with the synthesis phases, with the
// analysed ones, and the same from the free bins alone.
enum WindowedPower { kSynPower, kAnaPower, kFreeSynPower, kFreeAnaPower, kPowersPerBin };

// Bins k0 <= k < k1 of a grain of K bins (bins of the half spectrum: N = 2 (bins - 1)), under the
// window transform's taps t[0..T] (the transform is real and even). Bins below 0 and beyond N / 2
// are the conjugates of their mirrors. Each power sums its taps in the taps' order in double.
inline void windowedPowersPlain(GrainBins const& g, unsigned char const* free, float const* t, int T, int K, int bins,
                                int k0, int k1, float* powers) {
  int const N = 2 * (bins - 1);
  for (int k = k0; k < k1; ++k) {
    double sr = 0.0, si = 0.0, ar = 0.0, ai = 0.0, fsr = 0.0, fsi = 0.0, far = 0.0, fai = 0.0;
    // Tap c on bin j, its imaginary parts turned by `sign` for a mirrored bin.
    auto tap = [&](int j, float c, float sign) {
      float const synR = c * g.synRe[j], synI = c * sign * g.synIm[j];
      float const anaR = c * g.anaRe[j], anaI = c * sign * g.anaIm[j];
      sr += synR;
      si += synI;
      ar += anaR;
      ai += anaI;
      if (!free[j]) return;
      fsr += synR;
      fsi += synI;
      far += anaR;
      fai += anaI;
    };
    if (k >= T && k + T < K) {
      // Away from the ends every tap reads a bin of the spectrum itself.
      for (int m = -T; m <= T; ++m) tap(k - m, t[m < 0 ? -m : m], 1.0f);
    } else {
      for (int m = -T; m <= T; ++m) {
        int j = k - m;
        float sign = 1.0f;
        if (j < 0) {
          j = -j;
          sign = -1.0f;
        } else if (j >= bins) {
          j = N - j;
          sign = -1.0f;
        }
        if (j < 0 || j >= K) continue;
        tap(j, t[m < 0 ? -m : m], sign);
      }
    }
    float* p = powers + kPowersPerBin * k;
    p[kSynPower] = static_cast<float>(sr * sr + si * si);
    p[kAnaPower] = static_cast<float>(ar * ar + ai * ai);
    p[kFreeSynPower] = static_cast<float>(fsr * fsr + fsi * fsi);
    p[kFreeAnaPower] = static_cast<float>(far * far + fai * fai);
  }
}


// sums[4 k + i], k < K: the sum of powers[4 j + i] over the bins j within `span` of k, carried
// along as the span moves up: a bin's powers are added when the span reaches it and taken off
// when it leaves, in double.
inline void spanSumsPlain(float const* powers, int K, int span, double* sums) {
  double acc[kPowersPerBin] = {};
  auto add = [&](int j, double sign) {
    for (int i = 0; i < kPowersPerBin; ++i) acc[i] += sign * powers[kPowersPerBin * j + i];
  };
  for (int k = 0; k < std::min(span, K); ++k) add(k, 1.0);
  for (int k = 0; k < K; ++k) {
    if (k + span < K) add(k + span, 1.0);
    if (k - span - 1 >= 0) add(k - span - 1, -1.0);
    for (int i = 0; i < kPowersPerBin; ++i) sums[kPowersPerBin * k + i] = acc[i];
  }
}

#ifdef QLN_WINDOWED_POWERS_AVX
// re^2 + im^2 of four sums, rounded to float.
__attribute__((target("avx"))) inline __m128 windowedPower4(__m256d re, __m256d im) {
  return _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(re, re), _mm256_mul_pd(im, im)));
}

// Four bins a step, interior bins only (T <= k0, k1 + T <= K, k1 - k0 a multiple of 4): the same
// float products and double sums per lane as the plain form, without fused multiply-adds.
// `freeMask[j]` holds all bits set for a free bin and 0 for another: a masked product adds +0,
// which leaves a sum that started at +0 and only ever added as it was.
__attribute__((target("avx"))) inline void windowedPowersAvx(GrainBins const& g, std::uint32_t const* freeMask,
                                                             float const* t, int T, int k0, int k1,
                                                             float* powers) {
  for (int k = k0; k < k1; k += 4) {
    __m256d sr = _mm256_setzero_pd(), si = sr, ar = sr, ai = sr, fsr = sr, fsi = sr, far = sr, fai = sr;
    for (int m = -T; m <= T; ++m) {
      int const j = k - m;
      __m128 const c = _mm_set1_ps(t[m < 0 ? -m : m]);
      __m128 const mask = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<__m128i const*>(freeMask + j)));
      __m128 const synR = _mm_mul_ps(c, _mm_loadu_ps(g.synRe + j));
      __m128 const synI = _mm_mul_ps(c, _mm_loadu_ps(g.synIm + j));
      __m128 const anaR = _mm_mul_ps(c, _mm_loadu_ps(g.anaRe + j));
      __m128 const anaI = _mm_mul_ps(c, _mm_loadu_ps(g.anaIm + j));
      sr = _mm256_add_pd(sr, _mm256_cvtps_pd(synR));
      si = _mm256_add_pd(si, _mm256_cvtps_pd(synI));
      ar = _mm256_add_pd(ar, _mm256_cvtps_pd(anaR));
      ai = _mm256_add_pd(ai, _mm256_cvtps_pd(anaI));
      fsr = _mm256_add_pd(fsr, _mm256_cvtps_pd(_mm_and_ps(mask, synR)));
      fsi = _mm256_add_pd(fsi, _mm256_cvtps_pd(_mm_and_ps(mask, synI)));
      far = _mm256_add_pd(far, _mm256_cvtps_pd(_mm_and_ps(mask, anaR)));
      fai = _mm256_add_pd(fai, _mm256_cvtps_pd(_mm_and_ps(mask, anaI)));
    }
    __m128 syn = windowedPower4(sr, si), ana = windowedPower4(ar, ai), freeSyn = windowedPower4(fsr, fsi),
           freeAna = windowedPower4(far, fai);
    // Four bins' powers, one kind a register, into one bin's four powers a register.
    _MM_TRANSPOSE4_PS(syn, ana, freeSyn, freeAna);
    float* p = powers + kPowersPerBin * k;
    _mm_storeu_ps(p, syn);
    _mm_storeu_ps(p + 4, ana);
    _mm_storeu_ps(p + 8, freeSyn);
    _mm_storeu_ps(p + 12, freeAna);
  }
}

// The plain form's sums, a bin's four in one register: taking off a power is adding its
// negation, as the plain form does.
__attribute__((target("avx"))) inline void spanSumsAvx(float const* powers, int K, int span, double* sums) {
  __m256d acc = _mm256_setzero_pd();
  for (int k = 0; k < std::min(span, K); ++k)
    acc = _mm256_add_pd(acc, _mm256_cvtps_pd(_mm_loadu_ps(powers + kPowersPerBin * k)));
  for (int k = 0; k < K; ++k) {
    if (k + span < K) acc = _mm256_add_pd(acc, _mm256_cvtps_pd(_mm_loadu_ps(powers + kPowersPerBin * (k + span))));
    if (k - span - 1 >= 0)
      acc = _mm256_sub_pd(acc, _mm256_cvtps_pd(_mm_loadu_ps(powers + kPowersPerBin * (k - span - 1))));
    _mm256_storeu_pd(sums + kPowersPerBin * k, acc);
  }
}

inline bool windowedPowersAvxAvailable() { return cpu_features::avx(); }
#else
inline bool windowedPowersAvxAvailable() { return false; }
#endif

QLN_END_NAMESPACE
