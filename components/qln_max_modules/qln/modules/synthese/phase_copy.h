// A frame's strided phases copied into a plain phase vector, as the decoding and the
// shape-invariant preparation take them.
#pragma once

#include <cstddef>

#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/qln_namespace.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

QLN_BEGIN_NAMESPACE

// Size, orientation and values; the target's storage is reused once large enough.
inline void takePhases(LorvekVector<float>& to, VectorSlice<float> const& from) {
  int const n = from.size();
  if (to.size() != n) to.resize(n);
  to.set_column(from.is_column());
  if (n == 0) return;
  float const* src = from.data();
  float* dst = to.data();
  std::ptrdiff_t const step = from.stride();
  int k = 0;
#if defined(__SSE2__)
  // The phases of a frame are the odd floats of its interleaved amplitudes and phases; the
  // second load reaches one float past a group's last phase, so the last group is left to
  // the loop below.
  if (step == 2)
    for (; k + 4 < n; k += 4) {
      __m128 const lo = _mm_loadu_ps(src + 2 * k), hi = _mm_loadu_ps(src + 2 * k + 4);
      _mm_storeu_ps(dst + k, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
    }
#endif
  for (; k < n; ++k) dst[k] = src[k * step];
}

QLN_END_NAMESPACE
