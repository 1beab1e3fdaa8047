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
  __m128 top = _mm_loadu_ps(p), high = _mm_loadu_ps(p + 4);
  __m128 unordered = _mm_or_ps(_mm_cmpunord_ps(top, top), _mm_cmpunord_ps(high, high));
  int k = 8;
  // Two maxima a step, so that neither waits on the other; which of equal zeros a lane keeps
  // does not move the place found below.
  for (; k + 8 <= n; k += 8) {
    __m128 const v = _mm_loadu_ps(p + k), w = _mm_loadu_ps(p + k + 4);
    top = _mm_max_ps(top, v);
    high = _mm_max_ps(high, w);
    unordered = _mm_or_ps(unordered, _mm_or_ps(_mm_cmpunord_ps(v, v), _mm_cmpunord_ps(w, w)));
  }
  top = _mm_max_ps(top, high);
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
  // Equal values (+0 and -0 among them) count as one: the walk keeps the first of them. Four
  // places are compared a step, the first equal lane taken.
  __m128 const vm = _mm_set1_ps(m);
  for (k = 0; k + 4 <= n; k += 4) {
    int const equal = _mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(p + k), vm));
    if (equal != 0) return first + k + __builtin_ctz(static_cast<unsigned>(equal));
  }
  for (; p[k] != m; ++k) {
  }
  return first + k;
#else
  return byWalk(z, first, last);
#endif
}

}  // namespace first_max

QLN_END_NAMESPACE
