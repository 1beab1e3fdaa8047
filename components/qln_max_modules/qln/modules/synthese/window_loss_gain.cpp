// The energy a synthesis window keeps of each band of a grain, for its synthesis phases and its
// analysed ones, and the amplitude gain that makes up the difference.
#include "qln/modules/synthese/window_loss_gain.h"

#include <math.h>

#include <algorithm>
#include <cmath>

#include "qln/modules/synthese/sincos4.h"
#include "qln/modules/synthese/sincos8.h"
#include "qln/modules/synthese/windowed_powers.h"

QLN_BEGIN_NAMESPACE

namespace {
// Taps beyond which a window's transform keeps less than this share of its energy are dropped.
constexpr double kTapEnergy = 0.999;
constexpr int kMostTaps = 16;
// Bins on each side over which the energies are summed: read over fewer, a noise band's ratio
// scatters and the notes held under a hit move with it; read over twice as many, no level of a
// dense mix moves by 0.05 dB.
constexpr int kSpan = 32;
// How much of what a band loses between its free and its locked bins the free bins may take
// back, as a multiple of their own loss: the energy a drifted bin shared with its locked
// neighbours goes with its own. With 1 (their own loss alone) a dense mix comes out 0.1 to
// 0.15 dB lower; with 8 no level of it moves by more than 0.02 dB.
constexpr double kSharedLoss = 4.0;
// The share of what the even-spread bound held back in a bin that is still owed to it a grain
// later. A band of a few free bins, an unresolved cluster of partials, loses more than an even
// spread in some grains and less in others; cut at the bound in every grain it falls short on
// the whole (a dense mix compressed to half its length 0.4 dB low). Carried on at 0.5 it stays
// 0.3 dB low, at 0.9 0.28 dB, at 0.95 0.25 dB, while held notes through hits move by less than
// 0.1 dB, each grain still within the bound.
constexpr double kCarry = 0.95;

// sin and cos of one angle. The C library's joint form shares their reduction of the angle and
// gives the same floats as the two calls (checked over every finite float).
void sineAndCosine(float x, float& s, float& c) {
#if defined(__GLIBC__)
  ::sincosf(x, &s, &c);
#else
  s = std::sin(x);
  c = std::cos(x);
#endif
}

// Decided once as the library loads, never in the audio thread.
bool const kAvx = windowedPowersAvxAvailable();
#ifdef QLN_SINCOS8
bool const kSincos8 = sincos8Available();

// Eight values from a strided array.
__attribute__((target("avx2"))) inline __m256 gatherEight(float const* x, int stride) {
  return _mm256_set_ps(x[7 * stride], x[6 * stride], x[5 * stride], x[4 * stride], x[3 * stride], x[2 * stride],
                       x[stride], x[0]);
}

// The grain's bins in cartesian form with both sets of phases, eight bins a step: returns the
// bins done, a multiple of eight.
__attribute__((target("avx2"))) int cartesianEights(float const* amps, int ampStride, float const* synth,
                                                    float const* analysed, int anaStride, int K, float* synRe,
                                                    float* synIm, float* anaRe, float* anaIm) {
  int k0 = 0;
  for (; k0 + 8 <= K; k0 += 8) {
    __m256 const a = gatherEight(amps + k0 * ampStride, ampStride);
    __m256 sn, cs;
    sincos8(_mm256_loadu_ps(synth + k0), sn, cs);
    _mm256_storeu_ps(synRe + k0, _mm256_mul_ps(a, cs));
    _mm256_storeu_ps(synIm + k0, _mm256_mul_ps(a, sn));
    sincos8(gatherEight(analysed + k0 * anaStride, anaStride), sn, cs);
    _mm256_storeu_ps(anaRe + k0, _mm256_mul_ps(a, cs));
    _mm256_storeu_ps(anaIm + k0, _mm256_mul_ps(a, sn));
  }
  return k0;
}
#endif

}  // namespace

void WindowLossGain::prepare(std::vector<float const*> const& windows, std::vector<int> const& lengths, int fftSize) {
  int const N = std::max(fftSize, 2);
  mBins = N / 2 + 1;
  mTaps.assign(windows.size(), {});
  mMostPower.assign(windows.size(), 1.0f);
  for (size_t w = 0; w < windows.size(); ++w) {
    float const* x = windows[w];
    int const L = lengths[w];
    double const c = 0.5 * (L - 1);
    double s2 = 0.0, s4 = 0.0;
    for (int n = 0; n < L; ++n) {
      double const v = double(x[n]) * x[n];
      s2 += v;
      s4 += v * v;
    }
    if (s2 <= 0.0) continue;
    // The centred window's transform is real and even; its squares over all N bins sum to N s2.
    std::vector<float>& t = mTaps[w];
    double kept = 0.0;
    for (int m = 0; m <= kMostTaps && m < mBins; ++m) {
      // cos(2 pi m (n - c) / N) by a rotating phasor: a window of 2^20 samples costs no more
      // than its transform's set-up.
      double const step = 2.0 * M_PI * m / N;
      double const dr = std::cos(step), di = std::sin(step);
      double pr = std::cos(-step * c), pi = std::sin(-step * c);
      double v = 0.0;
      for (int n = 0; n < L; ++n) {
        v += x[n] * pr;
        double const r = pr * dr - pi * di;
        pi = pr * di + pi * dr;
        pr = r;
      }
      t.push_back(static_cast<float>(v));
      kept += (m == 0 ? 1.0 : 2.0) * v * v;
      if (kept >= kTapEnergy * N * s2) break;
    }
    // Content at the window's centre keeps s4 / s2 of its energy, content spread evenly over the
    // transform s2 / N.
    mMostPower[w] = static_cast<float>(N * s4 / (s2 * s2));
  }
  for (std::vector<float>* v : {&mSynRe, &mSynIm, &mAnaRe, &mAnaIm, &mOwed})
    v->assign(mBins, 0.0f);
  mFree.assign(mBins, 0);
  mFreeMask.assign(mBins, 0u);
  mPowers.assign(size_t(kPowersPerBin) * mBins, 0.0f);
  mSpanSums.assign(size_t(kPowersPerBin) * mBins, 0.0);
}

void WindowLossGain::reset() { std::fill(mOwed.begin(), mOwed.end(), 0.0f); }

void WindowLossGain::markFree(signed char const* codes, int codeCount, lorvek::BoolEl const* reset, int resetCount,
                              int bins, unsigned char* free) {
  // A locked bin turns with its master and a reset one keeps its analysed phase: only the free
  // bins move their share of the grain.
  std::fill(free, free + bins, 1);
  for (int k = 0; k < std::min(codeCount, bins); ++k)
    if (codes[k] != 0) {
      // A master outside the spectrum is a broken code: the bin keeps its own phase.
      int const m = k + codes[k];
      if (m < 0 || m >= bins) continue;
      free[k] = 0;
      free[m] = 0;
    }
  for (int k = 0; k < std::min(resetCount, bins); ++k)
    if (reset[k]) free[k] = 0;
}

bool WindowLossGain::apply(float* amps, int ampStride, float const* synth, float const* analysed, int anaStride,
                           int bins, int window, signed char const* codes, int codeCount, lorvek::BoolEl const* reset,
                           int resetCount, bool steady) {
  int const K = std::min(bins, mBins);
  if (K < 3) return false;
  markFree(codes, codeCount, reset, resetCount, K, mFree.data());
  return apply(amps, ampStride, synth, analysed, anaStride, K, window, mFree.data(), steady);
}

bool WindowLossGain::apply(float* amps, int ampStride, float const* synth, float const* analysed, int anaStride,
                           int bins, int window, unsigned char const* free, bool steady) {
  int const K = std::min(bins, mBins);
  if (K < 3 || window < 0 || window >= static_cast<int>(mTaps.size()) || mTaps[window].empty()) return false;
  bool moved = false;
  for (int k = 0; k < K && !moved; ++k) moved = synth[k] != analysed[k * anaStride];
  if (!moved) {
    // The analysis's own phases lose nothing: what earlier grains were owed has no band left.
    reset();
    return false;
  }
  // Eight or four bins a step where the processor has the vector sine and cosine (the same values
  // in either width), the rest one by one.
  int k0 = 0;
#ifdef QLN_SINCOS8
  if (kSincos8)
    k0 = cartesianEights(amps, ampStride, synth, analysed, anaStride, K, mSynRe.data(), mSynIm.data(), mAnaRe.data(),
                         mAnaIm.data());
#endif
#if defined(__SSE2__)
  for (; k0 + 4 <= K; k0 += 4) {
    __m128 const a = _mm_set_ps(amps[(k0 + 3) * ampStride], amps[(k0 + 2) * ampStride], amps[(k0 + 1) * ampStride],
                                amps[k0 * ampStride]);
    __m128 sn, cs;
    sincos4(_mm_loadu_ps(synth + k0), sn, cs);
    _mm_storeu_ps(mSynRe.data() + k0, _mm_mul_ps(a, cs));
    _mm_storeu_ps(mSynIm.data() + k0, _mm_mul_ps(a, sn));
    sincos4(_mm_set_ps(analysed[(k0 + 3) * anaStride], analysed[(k0 + 2) * anaStride], analysed[(k0 + 1) * anaStride],
                       analysed[k0 * anaStride]),
            sn, cs);
    _mm_storeu_ps(mAnaRe.data() + k0, _mm_mul_ps(a, cs));
    _mm_storeu_ps(mAnaIm.data() + k0, _mm_mul_ps(a, sn));
  }
#endif
  for (int k = k0; k < K; ++k) {
    float const a = amps[k * ampStride];
    float c, s;
    sineAndCosine(synth[k], s, c);
    mSynRe[k] = a * c;
    mSynIm[k] = a * s;
    sineAndCosine(analysed[k * anaStride], s, c);
    mAnaRe[k] = a * c;
    mAnaIm[k] = a * s;
  }
  std::vector<float> const& t = mTaps[window];
  int const T = static_cast<int>(t.size()) - 1;
  // The windowed spectrum's power at bin k with the synthesis and the analysed phases, from all
  // bins and from the free ones alone.
  GrainBins const g{mSynRe.data(), mSynIm.data(), mAnaRe.data(), mAnaIm.data()};
  float* const powers = mPowers.data();
  int const inner = T;
  int innerEnd = T;
#ifdef QLN_WINDOWED_POWERS_AVX
  if (kAvx && K - T > T) {
    innerEnd = T + (K - 2 * T) / 4 * 4;
    for (int k = 0; k < K; ++k) mFreeMask[k] = free[k] ? 0xffffffffu : 0u;
    windowedPowersAvx(g, mFreeMask.data(), t.data(), T, inner, innerEnd, powers);
  }
#endif
  if (innerEnd == inner) {
    windowedPowersPlain(g, free, t.data(), T, K, mBins, 0, K, powers);
  } else {
    windowedPowersPlain(g, free, t.data(), T, K, mBins, 0, inner, powers);
    windowedPowersPlain(g, free, t.data(), T, K, mBins, innerEnd, K, powers);
  }
  float const most = mMostPower[window];
  // What one bin can be owed: the bound's payments over the carry's horizon. Beyond it the bin
  // could never be paid, and a free bin's power near 0 by cancellation would make it overflow.
  double const owedMost = most / (1.0 - kCarry);
  if (window != mOwedWindow) {
    // Owed under one window's bound is no debt under another's.
    reset();
    mOwedWindow = window;
  }
  // Sums over the span around bin k: the band's windowed power with the synthesis phases (s) and
  // the analysed ones (a), and its free bins' own with each (f, fa).
  double* const sums = mSpanSums.data();
#ifdef QLN_WINDOWED_POWERS_AVX
  if (kAvx)
    spanSumsAvx(powers, K, kSpan, sums);
  else
#endif
    spanSumsPlain(powers, K, kSpan, sums);
  bool changed = false;
  for (int k = 0; k < K; ++k) {
    double const* const sum = sums + kPowersPerBin * k;
    double const s = sum[kSynPower], a = sum[kAnaPower], f = sum[kFreeSynPower], fa = sum[kFreeAnaPower];
    if (!free[k] || !(f > 0.0) || !(a > s)) {
      mOwed[k] *= kCarry;
      continue;
    }
    // The free bins get back what their own drift takes from the window and what the band
    // loses between them and the locked bins, up to kSharedLoss times their own loss, never
    // more than the band lacks. Where their drift took nothing their phases still move with
    // the locked bins, as a partial mixed with its own copies (a player's jump fades) reads,
    // and raised there it swells: they are left as they are.
    // What the even-spread bound held back in the bin's last grains is carried on to its next
    // ones that lack, within the bound, fading by kCarry a grain. In a steady grain the bound
    // goes: far stretched, a held bass's unresolved partials drift their share of the grain
    // past what an even spread would lose.
    double const own = std::min(1.0 + (a - s) / f, 1.0 + kSharedLoss * (fa - f) / f);
    if (!(own > 1.0)) {
      mOwed[k] *= kCarry;
      continue;
    }
    // A steady grain gets its own loss whole, but what earlier grains were owed only within the
    // bound: paid out at once after a run of bounded grains it would swell the one grain.
    double const want = own + mOwed[k];
    double const r = std::max(std::min(want, double(most)), steady ? own : 0.0);
    mOwed[k] = static_cast<float>(std::min(kCarry * (want - r), owedMost));
    if (!(r > 1.0)) continue;
    amps[k * ampStride] *= static_cast<float>(std::sqrt(r));
    changed = true;
  }
  return changed;
}

QLN_END_NAMESPACE
