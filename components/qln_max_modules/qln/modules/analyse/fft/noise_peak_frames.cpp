// Frames of windowed white noise for the sinusoid thresholds: four interleaved generator
// streams, the spectrum's region lists by the quick way for noise, and the bandwidths of all
// peaks of a frame.
#include "qln/modules/analyse/fft/noise_peak_frames.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "libfft/fft_transforms.h"
#include "libfft/spectrum_conversions.h"
#include "qln/modules/analyse/fft/peak_bandwidth.h"
#include "qln/modules/peaks/getMinMaxLists.h"

QLN_BEGIN_NAMESPACE

namespace {

using Rand48 = lorvek::random::rand48;
constexpr std::uint64_t kModulus = std::uint64_t(1) << 48;

}  // namespace

std::uint64_t rand48After(std::uint64_t state, std::uint64_t draws) {
  // x -> a x + c applied `draws` times, by squaring the map: every power of it commutes.
  std::uint64_t mul = 1, add = 0;
  std::uint64_t a = Rand48::kMultiplier, c = Rand48::kIncrement;
  for (; draws; draws >>= 1) {
    if (draws & 1) {
      mul *= a;
      add = add * a + c;
    }
    c = c * a + c;
    a *= a;
  }
  return (state * mul + add) & (kModulus - 1);
}

NoisePeakFrames::NoisePeakFrames(float const* window, int Lw, int N, bool vector, Rand48& rng)
    : mWindow(window), mLw(Lw), mN(N), mVector(vector), mRng(rng), mLanes(rng.modulus() == kModulus),
      mBuf(N + 2, 0.0f), mAmp(N / 2 + 1, 0.0f), mExtrema(static_cast<size_t>(N / 2 + 5)) {
  // Four steps of x <- a x + c at once: a^4 x + c (a^3 + a^2 + a + 1), all modulo 2^48.
  std::uint64_t const a = Rand48::kMultiplier, c = Rand48::kIncrement;
  mStep4Mul = a * a * a * a;
  mStep4Add = c * (a * a * a + a * a + a + 1);
  mBandwidths.reserve(static_cast<size_t>(N / 4 + 2));
}

void NoisePeakFrames::next() {
  draw();
  if (!libfft::realfft(mBuf.data(), mBuf.data(), mN, 1, nullptr)) lorvek::LorvekError("realfft_vec:: Error in realfft");
  amplitudes();
  regions();
  measure();
}

void NoisePeakFrames::amplitudes() {
  float* amp = mAmp.data();
  int const half = mN / 2;
#if defined(__SSE2__)
  // The packed spectrum's magnitudes straight into their own vector, four bins at a time:
  // the square root is exact, so these are the conversion's values in either variant.
  float const* spec = mBuf.data();
  int k = 0;
  for (; k + 4 <= half; k += 4) {
    __m128 const a = _mm_loadu_ps(spec + 2 * k), b = _mm_loadu_ps(spec + 2 * k + 4);
    __m128 const re = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    _mm_storeu_ps(amp + k, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im))));
  }
  for (; k < half; ++k) amp[k] = std::sqrt(spec[2 * k] * spec[2 * k] + spec[2 * k + 1] * spec[2 * k + 1]);
  amp[0] = std::fabs(spec[0]);
  amp[half] = std::fabs(spec[1]);
#else
  carToAmpP0(mN, mBuf.data(), mBuf.data(), mVector);
  for (int k = 0; k <= half; ++k) amp[k] = mBuf[2 * k];
#endif
}

void NoisePeakFrames::draw() {
  lorvek::random::uniform_01<Rand48, float> const scale(mRng);
  float* buf = mBuf.data();
  if (!mLanes) {
    for (int k = 0; k < mLw; ++k) buf[k] = (2.0f * scale.from_integer(mRng()) - 1.0f) * mWindow[k];
  } else {
    // The one generator's sequence, taken four draws at a time: stream j yields draws
    // j, j + 4, j + 8, ... The multiplications of the four streams overlap where the one
    // stream waits for each product.
    std::uint64_t const mask = kModulus - 1, a = Rand48::kMultiplier, c = Rand48::kIncrement;
    std::uint64_t x = mRng.state();
    std::uint64_t s0 = (x * a + c) & mask;
    std::uint64_t s1 = (s0 * a + c) & mask;
    std::uint64_t s2 = (s1 * a + c) & mask;
    std::uint64_t s3 = (s2 * a + c) & mask;
    float const unit = scale.from_integer(1);
    int k = 0;
#if defined(__SSE2__)
    // Two streams in each of two registers. A product modulo 2^48 from 32-bit halves:
    // x a = xl al + 2^32 (xh al + xl ah), where only the low 16 bits of the bracket count.
    // The draws (below 2^31) convert as signed integers to the same floats.
    __m128i const al = _mm_set1_epi64x(static_cast<long long>(mStep4Mul & 0xFFFFFFFFu));
    __m128i const ah = _mm_set1_epi64x(static_cast<long long>(mStep4Mul >> 32));
    __m128i const add = _mm_set1_epi64x(static_cast<long long>(mStep4Add));
    __m128i const low48 = _mm_set1_epi64x(static_cast<long long>(mask));
    auto step = [&](__m128i v) {
      __m128i const lo = _mm_mul_epu32(v, al);
      __m128i const mid = _mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(v, 32), al), _mm_mul_epu32(v, ah));
      return _mm_and_si128(_mm_add_epi64(_mm_add_epi64(lo, _mm_slli_epi64(mid, 32)), add), low48);
    };
    __m128i v01 = _mm_set_epi64x(static_cast<long long>(s1), static_cast<long long>(s0));
    __m128i v23 = _mm_set_epi64x(static_cast<long long>(s3), static_cast<long long>(s2));
    __m128 const u4 = _mm_set1_ps(unit), two = _mm_set1_ps(2.0f), one = _mm_set1_ps(1.0f);
    for (; k + 4 <= mLw; k += 4) {
      __m128i const d01 = _mm_srli_epi64(v01, 17), d23 = _mm_srli_epi64(v23, 17);
      __m128i const d = _mm_castps_si128(
          _mm_shuffle_ps(_mm_castsi128_ps(d01), _mm_castsi128_ps(d23), _MM_SHUFFLE(2, 0, 2, 0)));
      __m128 const u = _mm_mul_ps(_mm_cvtepi32_ps(d), u4);
      _mm_storeu_ps(buf + k, _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(two, u), one), _mm_loadu_ps(mWindow + k)));
      x = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v23, v23)));
      v01 = step(v01);
      v23 = step(v23);
    }
#else
    std::uint64_t const A4 = mStep4Mul, C4 = mStep4Add;
    for (; k + 4 <= mLw; k += 4) {
      x = s3;
      std::uint64_t const d[4] = {s0 >> 17, s1 >> 17, s2 >> 17, s3 >> 17};
      for (int j = 0; j < 4; ++j)
        buf[k + j] = (2.0f * (static_cast<float>(static_cast<std::int32_t>(d[j])) * unit) - 1.0f) * mWindow[k + j];
      s0 = (s0 * A4 + C4) & mask;
      s1 = (s1 * A4 + C4) & mask;
      s2 = (s2 * A4 + C4) & mask;
      s3 = (s3 * A4 + C4) & mask;
    }
#endif
    for (; k < mLw; ++k) {
      x = (x * a + c) & mask;
      buf[k] = (2.0f * (static_cast<float>(static_cast<std::int32_t>(x >> 17)) * unit) - 1.0f) * mWindow[k];
    }
    mRng.seed(x);
  }
  std::fill(buf + mLw, buf + mN + 2, 0.0f);
}

void NoisePeakFrames::regions() { noiseRegionLists(mAmp, mExtrema, mMinPos, mMaxPos); }

void NoisePeakFrames::measure() {
  int const P = mMaxPos.size();
  mBandwidths.resize(static_cast<size_t>(P));
  int const* minPos = mMinPos.data();
  int const* maxPos = mMaxPos.data();
  float const* amp = mAmp.data();
  int i = 0;
#if defined(__SSE2__)
  // Four peaks side by side.
  int const top = mAmp.size() - 1;
  for (; i + 4 <= P; i += 4) {
    int lo[4], n[4];
    int longest = 0;
    for (int l = 0; l < 4; ++l) {
      lo[l] = minPos[i + l];
      n[l] = minPos[i + l + 1] - lo[l] + 1;
      longest = std::max(longest, n[l]);
    }
    // Lanes past their peak read on into the next ones, up to the spectrum's end.
    if (lo[3] + longest - 1 > top) break;
    float const *p0 = amp + lo[0], *p1 = amp + lo[1], *p2 = amp + lo[2], *p3 = amp + lo[3];
    __m128 const A = _mm_setr_ps(amp[maxPos[i]], amp[maxPos[i + 1]], amp[maxPos[i + 2]], amp[maxPos[i + 3]]);
    fourPeakBandwidths([&](int k) { return _mm_setr_ps(p0[k], p1[k], p2[k], p3[k]); }, A, n, longest,
                       mBandwidths.data() + i);
  }
#endif
  for (; i < P; ++i) mBandwidths[i] = peakNormalisedBandwidth(mAmp, minPos[i], minPos[i + 1], amp[maxPos[i]]);
}

QLN_END_NAMESPACE
