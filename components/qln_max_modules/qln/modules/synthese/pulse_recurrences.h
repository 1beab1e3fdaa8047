// The shape-invariant pulse's sum of cosines by their three-term recurrences, up to eight
// partials at once and both sides of the pulse's centre in one pass, and its centred taper.
#pragma once

#include <cstddef>

#include "qln/foundations/cpu_features.h"
#include "qln/foundations/qln_namespace.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__GNUC__)
#include <immintrin.h>
#define QLN_PULSE_AVX 1
#endif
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

// Adds the first G lanes' terms, lane after lane, to four consecutive places at once: the rows
// hold the lanes of four steps, transposed into one vector of the four places per lane.
template <int G>
inline __m128 addLanes(__m128 sum, __m128 r0, __m128 r1, __m128 r2, __m128 r3) {
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  __m128 const t[4] = {r0, r1, r2, r3};
  for (int g = 0; g < G; ++g) sum = _mm_add_ps(sum, t[g]);
  return sum;
}

inline __m128 reversed(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }

// Each lane's recurrence is the scalar one (a multiply, then a subtraction: no fused form),
// and each place takes its partials' terms in their order, so the sums are bit for bit those
// of one partial after the other. The two sides and the two halves of the lanes are four
// independent chains that hide each other's latency; four steps are taken before their terms
// are added, four places a vector.
template <int G>
void addBothSides(float* c, int H, float const* kappa, float const* y0, float const* below, float const* above) {
  constexpr bool kHigh = G > 4;
  constexpr int kLow = G > 4 ? 4 : G;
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
  auto step = [](__m128 kv, __m128& a, __m128& b) {
    __m128 const y = _mm_sub_ps(_mm_mul_ps(kv, b), a);
    a = b;
    b = y;
    return y;
  };
  int k = 1;
  for (; k + 3 <= H; k += 4) {
    __m128 f[4], r[4], fh[4], rh[4];
    for (int j = 0; j < 4; ++j) {
      f[j] = step(k0, af0, bf0);
      r[j] = step(k0, ab0, bb0);
      if (kHigh) {
        fh[j] = step(k1, af1, bf1);
        rh[j] = step(k1, ab1, bb1);
      }
    }
    __m128 sf = addLanes<kLow>(_mm_loadu_ps(c + k), f[0], f[1], f[2], f[3]);
    // The falling side's places k .. k + 3 run down through memory.
    __m128 sb = addLanes<kLow>(reversed(_mm_loadu_ps(c - k - 3)), r[0], r[1], r[2], r[3]);
    if (kHigh) {
      sf = addLanes<G - 4>(sf, fh[0], fh[1], fh[2], fh[3]);
      sb = addLanes<G - 4>(sb, rh[0], rh[1], rh[2], rh[3]);
    }
    _mm_storeu_ps(c + k, sf);
    _mm_storeu_ps(c - k - 3, reversed(sb));
  }
  alignas(16) float yf[kLanes], yb[kLanes];
  for (; k <= H; ++k) {
    _mm_store_ps(yf, step(k0, af0, bf0));
    _mm_store_ps(yb, step(k0, ab0, bb0));
    if (kHigh) {
      _mm_store_ps(yf + 4, step(k1, af1, bf1));
      _mm_store_ps(yb + 4, step(k1, ab1, bb1));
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

#ifdef QLN_PULSE_AVX
// The same with the eight lanes in one register, eight steps taken before their terms are
// added, eight places a vector: built for AVX whatever the compiler's target (which has no
// fused multiply-add), and called only where the processor has it.
__attribute__((target("avx"))) inline __m256 reversed8(__m256 v) {
  return _mm256_permute_ps(_mm256_permute2f128_ps(v, v, 1), _MM_SHUFFLE(0, 1, 2, 3));
}

template <int G>
__attribute__((target("avx"))) inline __m256 addLanes8(__m256 sum, __m256 const* r) {
  __m256 const t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
  __m256 const t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
  __m256 const t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
  __m256 const t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
  __m256 const u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
  __m256 const u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
  __m256 const u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
  __m256 const u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
  __m256 const u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
  __m256 const u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
  __m256 const u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
  __m256 const u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
  // Lane g of the eight steps, in the order of the lanes.
  __m256 const lane[8] = {_mm256_permute2f128_ps(u0, u4, 0x20), _mm256_permute2f128_ps(u1, u5, 0x20),
                          _mm256_permute2f128_ps(u2, u6, 0x20), _mm256_permute2f128_ps(u3, u7, 0x20),
                          _mm256_permute2f128_ps(u0, u4, 0x31), _mm256_permute2f128_ps(u1, u5, 0x31),
                          _mm256_permute2f128_ps(u2, u6, 0x31), _mm256_permute2f128_ps(u3, u7, 0x31)};
  for (int g = 0; g < G; ++g) sum = _mm256_add_ps(sum, lane[g]);
  return sum;
}

template <int G>
__attribute__((target("avx"))) void addBothSidesAvx(float* c, int H, float const* kappa, float const* y0,
                                                    float const* below, float const* above) {
  float lanes[4][kLanes] = {};
  for (int g = 0; g < G; ++g) {
    lanes[0][g] = kappa[g];
    lanes[1][g] = y0[g];
    lanes[2][g] = below[g];
    lanes[3][g] = above[g];
  }
  __m256 const kv = _mm256_loadu_ps(lanes[0]);
  __m256 bf = _mm256_loadu_ps(lanes[1]), bb = bf;
  __m256 af = _mm256_loadu_ps(lanes[2]), ab = _mm256_loadu_ps(lanes[3]);
  int k = 1;
  // One side after the other: the sixteen registers then hold a side's eight steps and their
  // transposition without spilling.
  for (; k + 7 <= H; k += 8) {
    __m256 y[8];
    for (int j = 0; j < 8; ++j) {
      y[j] = _mm256_sub_ps(_mm256_mul_ps(kv, bf), af);
      af = bf;
      bf = y[j];
    }
    _mm256_storeu_ps(c + k, addLanes8<G>(_mm256_loadu_ps(c + k), y));
    for (int j = 0; j < 8; ++j) {
      y[j] = _mm256_sub_ps(_mm256_mul_ps(kv, bb), ab);
      ab = bb;
      bb = y[j];
    }
    // The falling side's places k .. k + 7 run down through memory.
    _mm256_storeu_ps(c - k - 7, reversed8(addLanes8<G>(reversed8(_mm256_loadu_ps(c - k - 7)), y)));
  }
  alignas(32) float yf[kLanes], yb[kLanes];
  for (; k <= H; ++k) {
    __m256 const y = _mm256_sub_ps(_mm256_mul_ps(kv, bf), af);
    af = bf;
    bf = y;
    __m256 const z = _mm256_sub_ps(_mm256_mul_ps(kv, bb), ab);
    ab = bb;
    bb = z;
    _mm256_store_ps(yf, y);
    _mm256_store_ps(yb, z);
    float sf = c[k], sb = c[-k];
    for (int g = 0; g < G; ++g) {
      sf += yf[g];
      sb += yb[g];
    }
    c[k] = sf;
    c[-k] = sb;
  }
}
#endif

}  // namespace detail
#endif

inline bool avxAvailable() {
#ifdef QLN_PULSE_AVX
  return cpu_features::avx();
#else
  return false;
#endif
}

// Adds the count (at most kLanes) partials' recurrences to c[k] from `below` (y(-1) on the
// rising side) and to c[-k] from `above`, k = 1 .. H; c[0] is left to the caller. With `avx`
// (where the processor has it) five or more partials go eight lanes a register, the same sums.
inline void addBothSides(float* c, int H, int count, float const* kappa, float const* y0, float const* below,
                         float const* above, bool avx = avxAvailable()) {
#ifdef QLN_PULSE_AVX
  if (avx) switch (count) {
      case 5: return detail::addBothSidesAvx<5>(c, H, kappa, y0, below, above);
      case 6: return detail::addBothSidesAvx<6>(c, H, kappa, y0, below, above);
      case 7: return detail::addBothSidesAvx<7>(c, H, kappa, y0, below, above);
      case 8: return detail::addBothSidesAvx<8>(c, H, kappa, y0, below, above);
      default: break;
    }
#else
  (void)avx;
#endif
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

#ifdef QLN_PULSE_AVX
// The taper below four places a side at a time, each lane its scalar steps (the place count
// stays whole in double); built for AVX whatever the compiler's target, called only where the
// processor has it. Returns the first place not done.
__attribute__((target("avx"))) inline int taperAvx(float* c, int H) {
  __m256d const one = _mm256_set1_pd(1.0), tenth = _mm256_set1_pd(0.1), h = _mm256_set1_pd(static_cast<double>(H));
  __m256d const four = _mm256_set1_pd(4.0);
  __m256d place = _mm256_setr_pd(1.0, 2.0, 3.0, 4.0);
  int k = 1;
  for (; k + 3 <= H; k += 4) {
    __m256d const t = _mm256_sub_pd(one, _mm256_div_pd(_mm256_mul_pd(tenth, place), h));
    place = _mm256_add_pd(place, four);
    // c[-k - 3] .. c[-k] fall, so their factors reversed.
    __m256d const swapped = _mm256_permute2f128_pd(t, t, 1);
    __m256d const reversed = _mm256_permute_pd(swapped, 0x5);
    __m128 const up = _mm_loadu_ps(c + k), down = _mm_loadu_ps(c - k - 3);
    _mm_storeu_ps(c + k, _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(up), t)));
    _mm_storeu_ps(c - k - 3, _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(down), reversed)));
  }
  return k;
}
#endif

// The centred pulse around c[0] tapered linearly to 0.9 at either end, c[k] and c[-k] scaled by
// 1 - 0.1 k / H in double; two places a side at a time (four with `avx`), each lane the scalar
// steps.
inline void taper(float* c, int H, bool avx = false) {
  int k = 1;
#ifdef QLN_PULSE_AVX
  if (avx) k = taperAvx(c, H);
#else
  (void)avx;
#endif
#if defined(__SSE2__)
  __m128d const one = _mm_set1_pd(1.0), tenth = _mm_set1_pd(0.1), h = _mm_set1_pd(static_cast<double>(H));
  for (; k + 1 <= H; k += 2) {
    __m128d const t = _mm_sub_pd(one, _mm_div_pd(_mm_mul_pd(tenth, _mm_set_pd(k + 1, k)), h));
    // c[k], c[k + 1] rising; c[-k - 1], c[-k] falling, so their factors swapped.
    __m128 const up = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(c + k)));
    __m128 const down = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(c - k - 1)));
    __m128 const upT = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(up), t));
    __m128 const downT = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(down), _mm_shuffle_pd(t, t, 1)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(c + k), _mm_castps_si128(upT));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(c - k - 1), _mm_castps_si128(downT));
  }
#endif
  for (; k <= H; ++k) {
    double const t = 1.0 - 0.1 * k / H;
    c[k] = static_cast<float>(c[k] * t);
    c[-k] = static_cast<float>(c[-k] * t);
  }
}

}  // namespace pulse_recurrences

QLN_END_NAMESPACE
