// The shape-invariant pulse's sum of cosines by their three-term recurrences, up to eight
// partials at once and both sides of the pulse's centre in one pass.
#pragma once

#include <cstddef>

#include "qln/foundations/qln_namespace.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

QLN_BEGIN_NAMESPACE

namespace pulse_recurrences {

constexpr int kLanes = 8;

// One side, one partial after the other: adds y(k) = kappa y(k-1) - y(k-2), with y(0) = y0
// and y(-1) = edge, to p[k * step] for k = 1 .. H. The definition the fast form keeps.
inline void addOneSide(float* p, std::ptrdiff_t step, int H, int count, float const* kappa, float const* y0,
                       float const* edge) {
  for (int g = 0; g < count; ++g) {
    float a = edge[g], b = y0[g];
    float* q = p;
    for (int k = 1; k <= H; ++k) {
      q += step;
      float const y = kappa[g] * b - a;
      a = b;
      b = y;
      *q += y;
    }
  }
}

#if defined(__SSE2__)
namespace detail {

// Each lane's recurrence is the scalar one (a multiply, then a subtraction: no fused form),
// and each place takes its partials' terms in their order, so the sums are bit for bit those
// of one partial after the other. The two sides and the two halves of the lanes are four
// independent chains that hide each other's latency.
template <int G>
void addBothSides(float* c, int H, float const* kappa, float const* y0, float const* below, float const* above) {
  constexpr bool kHigh = G > 4;
  float lanes[4][kLanes] = {};
  for (int g = 0; g < G; ++g) {
    lanes[0][g] = kappa[g];
    lanes[1][g] = y0[g];
    lanes[2][g] = below[g];
    lanes[3][g] = above[g];
  }
  __m128 const k0 = _mm_loadu_ps(lanes[0]), k1 = _mm_loadu_ps(lanes[0] + 4);
  __m128 bf0 = _mm_loadu_ps(lanes[1]), bf1 = _mm_loadu_ps(lanes[1] + 4);
  __m128 bb0 = bf0, bb1 = bf1;
  __m128 af0 = _mm_loadu_ps(lanes[2]), af1 = _mm_loadu_ps(lanes[2] + 4);
  __m128 ab0 = _mm_loadu_ps(lanes[3]), ab1 = _mm_loadu_ps(lanes[3] + 4);
  alignas(16) float yf[kLanes], yb[kLanes];
  for (int k = 1; k <= H; ++k) {
    __m128 const f0 = _mm_sub_ps(_mm_mul_ps(k0, bf0), af0);
    __m128 const b0 = _mm_sub_ps(_mm_mul_ps(k0, bb0), ab0);
    af0 = bf0;
    bf0 = f0;
    ab0 = bb0;
    bb0 = b0;
    _mm_store_ps(yf, f0);
    _mm_store_ps(yb, b0);
    if (kHigh) {
      __m128 const f1 = _mm_sub_ps(_mm_mul_ps(k1, bf1), af1);
      __m128 const b1 = _mm_sub_ps(_mm_mul_ps(k1, bb1), ab1);
      af1 = bf1;
      bf1 = f1;
      ab1 = bb1;
      bb1 = b1;
      _mm_store_ps(yf + 4, f1);
      _mm_store_ps(yb + 4, b1);
    }
    float sf = c[k], sb = c[-k];
    for (int g = 0; g < G; ++g) {
      sf += yf[g];
      sb += yb[g];
    }
    c[k] = sf;
    c[-k] = sb;
  }
}

}  // namespace detail
#endif

// Adds the count (at most kLanes) partials' recurrences to c[k] from `below` (y(-1) on the
// rising side) and to c[-k] from `above`, k = 1 .. H; c[0] is left to the caller.
inline void addBothSides(float* c, int H, int count, float const* kappa, float const* y0, float const* below,
                         float const* above) {
#if defined(__SSE2__)
  switch (count) {
    case 1: return detail::addBothSides<1>(c, H, kappa, y0, below, above);
    case 2: return detail::addBothSides<2>(c, H, kappa, y0, below, above);
    case 3: return detail::addBothSides<3>(c, H, kappa, y0, below, above);
    case 4: return detail::addBothSides<4>(c, H, kappa, y0, below, above);
    case 5: return detail::addBothSides<5>(c, H, kappa, y0, below, above);
    case 6: return detail::addBothSides<6>(c, H, kappa, y0, below, above);
    case 7: return detail::addBothSides<7>(c, H, kappa, y0, below, above);
    default: return detail::addBothSides<kLanes>(c, H, kappa, y0, below, above);
  }
#else
  // Partial after partial on each side gives each place its terms in the same order.
  for (int g = 0; g < count; ++g) {
    addOneSide(c, 1, H, 1, kappa + g, y0 + g, below + g);
    addOneSide(c, -1, H, 1, kappa + g, y0 + g, above + g);
  }
#endif
}

}  // namespace pulse_recurrences

QLN_END_NAMESPACE
