// One lane of amplitude/phase pairs four bins at a time with SSE2, or eight with AVX2 where
// the processor has it for the largest value and the sinusoidal bins. The vector loops stop one
// bin early, so no load reads past the lane's last value even where the pairs end there.
#include "qln/modules/peaks/pair_lanes.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define QLN_PAIR_LANES_AVX2 1
#endif
#endif

#include "qln/foundations/cpu_features.h"

QLN_BEGIN_NAMESPACE

namespace {

#if defined(__SSE2__)
// The lane's values of bins k .. k+3 (pairs from float 2k on).
inline __m128 fourOfLane(float const* a, int k) {
  __m128 const lo = _mm_loadu_ps(a + 2 * k), hi = _mm_loadu_ps(a + 2 * k + 4);
  return _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
}
#endif

#if defined(QLN_PAIR_LANES_AVX2)
// Decided once as the library loads, never in the audio thread.
bool const kPairLanesAvx2 = cpu_features::avx2();

// The lane's values of bins k .. k+7 in bin order.
__attribute__((target("avx2"))) inline __m256 eightOfLane(float const* a, int k) {
  __m256 const lo = _mm256_loadu_ps(a + 2 * k), hi = _mm256_loadu_ps(a + 2 * k + 8);
  // Bins k, k+1, k+4, k+5 | k+2, k+3, k+6, k+7, then the middle pairs exchanged.
  __m256 const mixed = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
  return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(mixed), _MM_SHUFFLE(3, 1, 2, 0)));
}

// U := the larger of U and the lane's bins k .. from eight at a time, as the four-bin loop
// takes them; returns the first bin left.
__attribute__((target("avx2"))) int largestOfEight(float const* a, int k, int n, float& U) {
  __m256 u = _mm256_set1_ps(U);
  for (; k + 9 <= n; k += 8) u = _mm256_max_ps(eightOfLane(a, k), u);
  alignas(32) float lanes[8];
  _mm256_store_ps(lanes, u);
  for (float v : lanes) U = std::max(U, v);
  return k;
}

// The sinusoidal bins from k on, eight at a time; returns the first bin left.
__attribute__((target("avx2"))) int sinusoidalEight(float const* a, unsigned char const* classes, int k, int n,
                                                    float* out) {
  __m256i const full = _mm256_set1_epi32(63);
  for (; k + 9 <= n; k += 8) {
    long long bytes;
    std::memcpy(&bytes, classes + k, sizeof bytes);
    __m256i const c = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(bytes));
    _mm256_storeu_ps(out + k, _mm256_and_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(c, full)), eightOfLane(a, k)));
  }
  return k;
}
#endif

}  // namespace

void scaleLane(float* a, std::ptrdiff_t stride, int n, float g) {
  int k = 0;
#if defined(__SSE2__)
  if (stride == 2) {
    // The other lane is rewritten with its own bits.
    __m128 const gain = _mm_set1_ps(g);
    __m128 const lane = _mm_castsi128_ps(_mm_setr_epi32(-1, 0, -1, 0));
    for (; k + 5 <= n; k += 4)
      for (int h = 0; h < 8; h += 4) {
        __m128 const v = _mm_loadu_ps(a + 2 * k + h);
        _mm_storeu_ps(a + 2 * k + h, _mm_or_ps(_mm_and_ps(lane, _mm_mul_ps(v, gain)), _mm_andnot_ps(lane, v)));
      }
  }
#endif
  for (; k < n; ++k) a[k * stride] *= g;
}

float largestOfLane(float const* a, std::ptrdiff_t stride, int n) {
  float U = a[0];
  int k = 1;
#if defined(__SSE2__)
  if (stride == 2 && n >= 9) {
#if defined(QLN_PAIR_LANES_AVX2)
    if (kPairLanesAvx2) k = largestOfEight(a, k, n, U);
#endif
    // maxps(x, u) is x > u ? x : u, std::max(u, x) lane by lane.
    __m128 u = _mm_set1_ps(U);
    for (; k + 5 <= n; k += 4) u = _mm_max_ps(fourOfLane(a, k), u);
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, u);
    for (float v : lanes) U = std::max(U, v);
  }
#endif
  for (; k < n; ++k) U = std::max(U, a[k * stride]);
  return U;
}

void sinusoidalLane(float const* a, std::ptrdiff_t stride, unsigned char const* classes, int n, float* out) {
  int k = 0;
#if defined(__SSE2__)
  if (stride == 2) {
#if defined(QLN_PAIR_LANES_AVX2)
    if (kPairLanesAvx2) k = sinusoidalEight(a, classes, k, n, out);
#endif
    __m128i const zero = _mm_setzero_si128(), full = _mm_set1_epi32(63);
    for (; k + 5 <= n; k += 4) {
      int bytes;
      std::memcpy(&bytes, classes + k, sizeof bytes);
      __m128i const c = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
      _mm_storeu_ps(out + k, _mm_and_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(c, full)), fourOfLane(a, k)));
    }
  }
#endif
  for (; k < n; ++k) out[k] = classes[k] == 63 ? a[k * stride] : 0.0f;
}

QLN_END_NAMESPACE
