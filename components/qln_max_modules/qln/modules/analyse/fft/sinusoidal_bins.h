// The sinusoidal part of a frame's complex spectrum: the bins its class mask marks keep their
// values, the others become zero; eight bins at a time where the vector unit has SSE2.
#pragma once

#include "lorvek/lorvek_cplx.h"
#include "qln/foundations/qln_namespace.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

QLN_BEGIN_NAMESPACE

// out[k] := mask[k] != 0 ? in[k] : +0, k < n, one bin at a time. Returns the last marked bin,
// or -1 when none is.
inline int sinusoidalBinsScalar(unsigned char const* mask, lorvek::cplx<float> const* in, int n, lorvek::cplx<float>* out) {
  int last = -1;
  for (int k = 0; k < n; ++k) {
    bool const sin = mask[k] != 0;
    out[k] = sin ? in[k] : lorvek::cplx<float>();
    if (sin) last = k;
  }
  return last;
}

// The same, the same bits: a bin's two floats are kept or cleared whole.
inline int sinusoidalBins(unsigned char const* mask, lorvek::cplx<float> const* in, int n, lorvek::cplx<float>* out) {
  int k = 0;
#if defined(__SSE2__)
  float const* src = reinterpret_cast<float const*>(in);
  float* dst = reinterpret_cast<float*>(out);
  __m128i const zero = _mm_setzero_si128();
  for (; k + 8 <= n; k += 8) {
    // 0xff.. per cleared bin, widened from bytes to the 64 bits of a bin.
    __m128i const bytes = _mm_loadl_epi64(reinterpret_cast<__m128i const*>(mask + k));
    __m128i const cleared = _mm_cmpeq_epi8(bytes, zero);
    __m128i const w16 = _mm_unpacklo_epi8(cleared, cleared);
    __m128i const w32lo = _mm_unpacklo_epi16(w16, w16), w32hi = _mm_unpackhi_epi16(w16, w16);
    __m128i const bins[4] = {_mm_unpacklo_epi32(w32lo, w32lo), _mm_unpackhi_epi32(w32lo, w32lo),
                             _mm_unpacklo_epi32(w32hi, w32hi), _mm_unpackhi_epi32(w32hi, w32hi)};
    for (int j = 0; j < 4; ++j) {
      __m128 const v = _mm_loadu_ps(src + 2 * k + 4 * j);
      _mm_storeu_ps(dst + 2 * k + 4 * j, _mm_andnot_ps(_mm_castsi128_ps(bins[j]), v));
    }
  }
#endif
  int const tail = sinusoidalBinsScalar(mask + k, in + k, n - k, out + k);
  if (tail >= 0) return k + tail;
  for (int j = k - 1; j >= 0; --j)
    if (mask[j] != 0) return j;
  return -1;
}

QLN_END_NAMESPACE
