// The first place of the largest value of a run of floats, for the shape-invariant delay
// search's pulse: four lanes at a time, with the plain walk as the definition it keeps.
#pragma once

#include "qln/foundations/qln_namespace.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

QLN_BEGIN_NAMESPACE

namespace first_max {

// First index of the largest value of z[first .. last], one value after the other: a later
// value takes the place only when it is greater, so NaN never does.
inline int byWalk(float const* z, int first, int last) {
  int best = first;
  for (int k = first + 1; k <= last; ++k)
    if (z[k] > z[best]) best = k;
  return best;
}

// The same index. The walk waits on each comparison before the next load; here the largest
// value is found four lanes at a time and then its first place. Runs holding NaN take the walk.
inline int index(float const* z, int first, int last) {
#if defined(__SSE2__)
  int const n = last - first + 1;
  if (n < 8) return byWalk(z, first, last);
  float const* p = z + first;
  __m128 top = _mm_loadu_ps(p);
  __m128 unordered = _mm_cmpunord_ps(top, top);
  int k = 4;
  for (; k + 4 <= n; k += 4) {
    __m128 const v = _mm_loadu_ps(p + k);
    top = _mm_max_ps(top, v);
    unordered = _mm_or_ps(unordered, _mm_cmpunord_ps(v, v));
  }
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, top);
  bool nan = _mm_movemask_ps(unordered) != 0;
  float m = lanes[0];
  for (int l = 1; l < 4; ++l) m = lanes[l] > m ? lanes[l] : m;
  for (; k < n; ++k) {
    nan = nan || p[k] != p[k];
    m = p[k] > m ? p[k] : m;
  }
  if (nan) return byWalk(z, first, last);
  // Equal values (+0 and -0 among them) count as one: the walk keeps the first of them.
  for (k = 0; p[k] != m; ++k) {
  }
  return first + k;
#else
  return byWalk(z, first, last);
#endif
}

}  // namespace first_max

QLN_END_NAMESPACE
