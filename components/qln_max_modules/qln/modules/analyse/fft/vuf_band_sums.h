// The sums over one band of the voiced/unvoiced estimate: the sinusoidal and the whole
// amplitude of its bins, one band or four bands a fixed step apart side by side.
#pragma once

#include <cstddef>

#include "qln/foundations/qln_namespace.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

QLN_BEGIN_NAMESPACE

// sin := sum of sinusoidal[k], sum := sum of amp[k * stride], k = from ... from+width-1 in
// that order.
inline void vufBandSums(float const* sinusoidal, float const* amp, std::ptrdiff_t stride, int from, int width,
                        float& sin, float& sum) {
  float s = 0.0f, t = 0.0f;
  for (int k = from; k < from + width; ++k) {
    s += sinusoidal[k];
    t += amp[k * stride];
  }
  sin = s;
  sum = t;
}

#if defined(__SSE2__)
// The same for the four bands starting at from, from+step, from+2 step and from+3 step, lane
// by lane in each band's order, so bit for bit vufBandSums of each.
inline void fourVufBandSums(float const* sinusoidal, float const* amp, std::ptrdiff_t stride, int from, int step,
                            int width, float* sin, float* sum) {
  float const* p = sinusoidal + from;
  float const* q = amp + from * stride;
  std::ptrdiff_t const s1 = step, s2 = 2 * s1, s3 = 3 * s1;
  std::ptrdiff_t const t1 = step * stride, t2 = 2 * t1, t3 = 3 * t1;
  __m128 s = _mm_setzero_ps(), t = _mm_setzero_ps();
  int k = 0;
  if (stride == 1 || stride == 2) {
    // Four bins of each band a turn, turned round so that each vector holds the four bands'
    // next bin: the same additions in the same order. Only the bands' own bins are read.
    for (; k + 4 <= width; k += 4, p += 4, q += 4 * stride) {
      __m128 a0 = _mm_loadu_ps(p), a1 = _mm_loadu_ps(p + s1), a2 = _mm_loadu_ps(p + s2), a3 = _mm_loadu_ps(p + s3);
      _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
      s = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(s, a0), a1), a2), a3);
      __m128 b0, b1, b2, b3;
      if (stride == 1) {
        b0 = _mm_loadu_ps(q);
        b1 = _mm_loadu_ps(q + t1);
        b2 = _mm_loadu_ps(q + t2);
        b3 = _mm_loadu_ps(q + t3);
      } else {
        // Values 0, 2 from the first load, 4, 6 from the one three values on.
        auto const evens = [](float const* v) {
          return _mm_shuffle_ps(_mm_loadu_ps(v), _mm_loadu_ps(v + 3), _MM_SHUFFLE(3, 1, 2, 0));
        };
        b0 = evens(q);
        b1 = evens(q + t1);
        b2 = evens(q + t2);
        b3 = evens(q + t3);
      }
      _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
      t = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(t, b0), b1), b2), b3);
    }
  }
  for (; k < width; ++k, ++p, q += stride) {
    s = _mm_add_ps(s, _mm_setr_ps(p[0], p[s1], p[s2], p[s3]));
    t = _mm_add_ps(t, _mm_setr_ps(q[0], q[t1], q[t2], q[t3]));
  }
  _mm_storeu_ps(sin, s);
  _mm_storeu_ps(sum, t);
}
#endif

QLN_END_NAMESPACE
