// Amplitudes and phases of a grain to its packed cartesian spectrum: one bin or four bins a
// step, with or without the centring phase, and the move of bins to their output bins.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "libfft/polar_conversion.h"
#include "qln/core/Globals.h"
#include "qln/modules/frames/SynthFrame.h"
#include "qln/modules/synthese/Module_Synthese.h"
#include "qln/modules/frames/phase_wrap.h"
#include "qln/modules/synthese/sincos4.h"
#include "qln/modules/synthese/sincos8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

QLN_BEGIN_NAMESPACE

namespace {
// The time factor above which the window-loss gain may exceed its even-spread bound: at 2.38
// (stretch 2 at +300 cents) the bound costs a dense mix under 0.2 dB, at 3 and 4 0.3 to 0.4 dB.
constexpr double kFarStretch = 2.5;
}  // namespace

void SynthFrame::mapAndPolToCarPac(DataFrame const& in, LorvekVector<float>& phases, LorvekVector<float>& shapePhases) {
  Module_Synthese& s = *mOwner;
  mAmp.set_column(in.mAmp.is_column());
  if (&in != this)
    for (int k = 0; k < mAmp.size() && k < in.mAmp.size(); ++k) mAmp[k] = in.mAmp[k];
  post_process_unmapped_phases(in, phases, shapePhases, s.mOutPhases);
  // In the joint pass of phase-coupled channels the grain is its own input and holds only the
  // codes that pass needs: which bins run free was kept when its phases were decoded.
  if (s.countsCoherence()) {
    // Far stretched, a held tone's free bins drift their share of the grain past what an even
    // spread would lose, and the gain may make up all of it; within a window of an attack frame
    // the grain still holds the attack, which free phases would place ahead of its time, and
    // nearer stretch 1 a held note's level would move through the hits: there the gain keeps
    // its even-spread bound.
    double const t = in.fhead.mInTime;
    if (&in == this ? mHeldAttack : !in.mTransientBins.empty()) s.mLastAttackTime = t;
    double const reach = in.fhead.mSampleRate > 0.0 ? in.fhead.mWinLength / in.fhead.mSampleRate : 0.0;
    double const dilation = in.fhead.mDilation.empty() ? 1.0 : in.fhead.mDilation[0];
    bool const steady = dilation > kFarStretch && !(std::fabs(t - s.mLastAttackTime) < reach);
    int const K = std::min({mAmp.size(), in.mPha.size(), s.mOutPhases.size()});
    if (&in != this)
      s.mWindowLoss.apply(mAmp.data(), mAmp.stride(), s.mOutPhases.data(), in.mPha.data(), in.mPha.stride(), K,
                          mWinIndex, in.mPhaseSyncMarks.data(), in.mPhaseSyncMarks.size(), in.mTransientBins.data(),
                          in.mTransientBins.size(), steady);
    else if (mFreeBins.size() >= K)
      s.mWindowLoss.apply(mAmp.data(), mAmp.stride(), s.mOutPhases.data(), mPha.data(), mPha.stride(), K, mWinIndex,
                          mFreeBins.data(), steady);
  }
  bool const simd = s.mGlobals->mSseSimple;
  int const L = fhead.mWinLength;
  if (mSrcBinOffsets.empty()) {
    if (simd)
      vec_amppha_to_carpac(mAmp, s.mOutPhases, L, lorvek::true_tag());
    else
      amppha_to_carpac(mAmp, s.mOutPhases, L, lorvek::true_tag());
    return;
  }
  if (simd)
    vec_amppha_to_carpac(mAmp, s.mOutPhases, L, lorvek::false_tag());
  else
    amppha_to_carpac(mAmp, s.mOutPhases, L, lorvek::false_tag());
  mapBins(mSrcBinOffsets, s.mMapSpec);
  int const N = mBD.size() - 2;
  libfft::phdetrendc(mBD.data(), mBD.data() + N, mBD.data(), L, N, -1);
}

namespace {
// The Nyquist value: its amplitude, negated when its raw phase points backwards.
float nyquistValue(float a, float p) {
  float const v = a > 0.0f ? a : 0.0f;
  return std::fabs(wrapPhase(p)) > kPiF / 2 ? -v : v;
}

template <class Tag>
float centringStep(int winLen, int N) {
  return Tag::value ? static_cast<float>((winLen - 1) * M_PI / N) : 0.0f;
}

#ifdef QLN_SINCOS8
// The four-lane conversion two groups of four bins a step, while n bins leave eight: the
// lanes' running angles are the four-lane form's, group after group, so every value is the
// same. Amplitudes from `amps`, or from the even floats of `out` when it is null. Returns the
// bins done; `ang` moves on past them.
__attribute__((target("avx2"))) int carpacEightBins(float* out, float const* amps, float const* phases, int n,
                                                    __m128& ang, __m128 step, __m128 twoPi) {
  __m256 const zero = _mm256_setzero_ps();
  int k = 0;
  for (; k + 8 <= n; k += 8) {
    __m128 const first = ang;
    __m128 second = _mm_add_ps(first, step);
    second = _mm_sub_ps(second, _mm_and_ps(_mm_cmpge_ps(second, twoPi), twoPi));
    ang = _mm_add_ps(second, step);
    ang = _mm_sub_ps(ang, _mm_and_ps(_mm_cmpge_ps(ang, twoPi), twoPi));
    __m256 const a8 = _mm256_insertf128_ps(_mm256_castps128_ps256(first), second, 1);
    __m256 A;
    if (amps) {
      A = _mm256_loadu_ps(amps + k);
    } else {
      // Pairs of bins (k, k+1) (k+4, k+5) (k+2, k+3) (k+6, k+7), put back in order.
      __m256 const lo = _mm256_loadu_ps(out + 2 * k), hi = _mm256_loadu_ps(out + 2 * k + 8);
      __m256 const even = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
      A = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(even), _MM_SHUFFLE(3, 1, 2, 0)));
    }
    __m256 sn, cs;
    sincos8(_mm256_sub_ps(_mm256_loadu_ps(phases + k), a8), sn, cs);
    __m256 const keep = _mm256_cmp_ps(A, zero, _CMP_GT_OS);
    __m256 const re = _mm256_and_ps(keep, _mm256_mul_ps(A, cs)), im = _mm256_and_ps(keep, _mm256_mul_ps(A, sn));
    __m256 const u = _mm256_unpacklo_ps(re, im), v = _mm256_unpackhi_ps(re, im);
    _mm256_storeu_ps(out + 2 * k, _mm256_permute2f128_ps(u, v, 0x20));
    _mm256_storeu_ps(out + 2 * k + 8, _mm256_permute2f128_ps(u, v, 0x31));
  }
  return k;
}
#endif
}  // namespace

template <class Amps, class Tag>
void SynthFrame::amppha_to_carpac(Amps const& amps, LorvekVector<float> const& phases, int winLen, Tag) {
  int const N = mBD.size() - 2;
  int const M = N / 2 + 1;
  float const d = centringStep<Tag>(winLen, N);
  float* out = mBD.data();
  // Read before written: the amplitudes may be the even floats of this buffer.
  float const aNyq = amps[M - 1], a0 = amps[0];
  // Float 1 is the Nyquist value's: the sine part of DC has no place in a real transform.
  out[0] = a0 * std::cos(phases[0]);
  float a = 0.0f;
  for (int k = 1; k < M - 1; ++k) {
    a += d;
    if (a > kTwoPiF) a -= kTwoPiF;
    float const A = amps[k];
    if (A <= 0.0f) {
      out[2 * k] = out[2 * k + 1] = 0.0f;
    } else {
      float const p = phases[k] - a;
      out[2 * k] = A * std::cos(p);
      out[2 * k + 1] = A * std::sin(p);
    }
  }
  out[1] = nyquistValue(aNyq, phases[M - 1]);
}


template <class Amps, class Tag>
void SynthFrame::vec_amppha_to_carpac(Amps const& amps, LorvekVector<float> const& phases, int winLen, Tag tag) {
#if defined(__SSE2__)
  int const N = mBD.size() - 2;
  int const M = N / 2 + 1;
  float* out = mBD.data();
  // Contiguous amplitudes are loaded four at a time from their own storage; a slice only
  // when it is the even floats of the buffer written (the grain's interleaved data).
  constexpr bool contiguous = std::is_same<Amps, LorvekVector<float>>::value;
  bool const inPlace = !contiguous && amps.size() >= M && &amps[0] == out && (M < 2 || &amps[1] == out + 2);
  bool const aligned = reinterpret_cast<uintptr_t>(out) % 16 == 0 && reinterpret_cast<uintptr_t>(phases.data()) % 16 == 0;
  if (M < 5 || (M - 1) % 4 != 0 || phases.size() < M || amps.size() < M || !(contiguous || inPlace) || !aligned)
    return amppha_to_carpac(amps, phases, winLen, tag);
  float const d = centringStep<Tag>(winLen, N);
  float const aNyq = amps[M - 1];
  float const pNyq = phases[M - 1];
  // Running angles of the four lanes, k d for k = 0 .. 3, stepped by 4 d.
  __m128 ang = _mm_set_ps(3 * d, 2 * d, d, 0.0f);
  __m128 const step = _mm_set1_ps(4 * d), twoPi = _mm_set1_ps(kTwoPiF), zero = _mm_setzero_ps();
  float const dc = amps[0];
  int k = 0;
#ifdef QLN_SINCOS8
  if (mOwner->mWideSimd) {
    float const* a = nullptr;
    if constexpr (contiguous) a = amps.data();
    k = carpacEightBins(out, a, phases.data(), M - 1, ang, step, twoPi);
  }
#endif
  for (; k < M - 1; k += 4) {
    __m128 A;
    if constexpr (contiguous) {
      A = _mm_loadu_ps(amps.data() + k);
    } else {
      __m128 lo = _mm_load_ps(out + 2 * k), hi = _mm_load_ps(out + 2 * k + 4);
      A = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    }
    __m128 p = _mm_sub_ps(_mm_load_ps(phases.data() + k), ang);
    __m128 sn, cs;
    sincos4(p, sn, cs);
    __m128 keep = _mm_cmpgt_ps(A, zero);
    __m128 re = _mm_and_ps(keep, _mm_mul_ps(A, cs)), im = _mm_and_ps(keep, _mm_mul_ps(A, sn));
    _mm_store_ps(out + 2 * k, _mm_unpacklo_ps(re, im));
    _mm_store_ps(out + 2 * k + 4, _mm_unpackhi_ps(re, im));
    ang = _mm_add_ps(ang, step);
    ang = _mm_sub_ps(ang, _mm_and_ps(_mm_cmpge_ps(ang, twoPi), twoPi));
  }
  out[0] = dc * std::cos(phases[0]);
  out[1] = nyquistValue(aNyq, pNyq);
#else
  amppha_to_carpac(amps, phases, winLen, tag);
#endif
}

void SynthFrame::mapBins(LorvekVectorDC<int> const& map, LorvekVector<cplx<float>>& work) {
  int const h = (mBD.size() - 2) / 2;
  if (work.size() != h + 1) work.resize(h + 1);
  work.fill(cplx<float>(0.0f, 0.0f));
  for (int k = 0; k < h; ++k) {
    int const t = k + (k < map.size() ? map[k] : 0);
    if (t >= 0 && t <= h) work[t] += mCplx[k];
  }
  for (int k = 0; k < h; ++k) mCplx[k] = work[k];
  mCplx.set_column(work.is_column());
  mBD[1] = 0.0f;
}

template void SynthFrame::amppha_to_carpac(LorvekVector<float> const&, LorvekVector<float> const&, int, lorvek::true_tag);
template void SynthFrame::amppha_to_carpac(LorvekVector<float> const&, LorvekVector<float> const&, int,
                                           lorvek::false_tag);
template void SynthFrame::vec_amppha_to_carpac(LorvekVector<float> const&, LorvekVector<float> const&, int,
                                               lorvek::true_tag);
template void SynthFrame::vec_amppha_to_carpac(LorvekVector<float> const&, LorvekVector<float> const&, int,
                                               lorvek::false_tag);
template void SynthFrame::amppha_to_carpac(VectorSlice<float> const&, LorvekVector<float> const&, int, lorvek::true_tag);
template void SynthFrame::amppha_to_carpac(VectorSlice<float> const&, LorvekVector<float> const&, int, lorvek::false_tag);
template void SynthFrame::vec_amppha_to_carpac(VectorSlice<float> const&, LorvekVector<float> const&, int,
                                               lorvek::true_tag);
template void SynthFrame::vec_amppha_to_carpac(VectorSlice<float> const&, LorvekVector<float> const&, int,
                                               lorvek::false_tag);

QLN_END_NAMESPACE
