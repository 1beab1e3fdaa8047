// One lane of interleaved floats (a frame's amplitudes or phases, a stereo run's channel)
// copied out, four values at a time where the lane is every other float.
#pragma once

#include <cstddef>

#include "qln/foundations/qln_namespace.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

QLN_BEGIN_NAMESPACE

// out[k] := a[k * stride] for k < n. The vector loop stops a group early, so it never loads
// beyond a[2 (n - 1)], the last value taken.
inline void gatherLane(float const* a, std::ptrdiff_t stride, int n, float* out) {
  int k = 0;
#if defined(__SSE2__)
  if (stride == 2)
    for (; k + 5 <= n; k += 4) {
      __m128 const lo = _mm_loadu_ps(a + 2 * k), hi = _mm_loadu_ps(a + 2 * k + 4);
      _mm_storeu_ps(out + k, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
    }
#endif
  for (; k < n; ++k) out[k] = a[k * stride];
}

QLN_END_NAMESPACE
