// Shape-invariant delay estimation: a pulse signal at mShapeInv-fold time resolution, built
// from the partials the frame shares with the previous one or from the cross-correlation of
// the two frames' sinusoidal spectra, searched near the nominal delay and refined.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <string>

#include "libfft/fft_vector_transforms.h"
#include "libfft/spectrum_conversions.h"
#include "lorvek/lorvek_basic_ops.h"
#include "lorvek/lorvek_error.h"
#include "lorvek/lorvek_sort.h"
#include "qln/core/Globals.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/frames/FrameCodes.h"
#include "qln/modules/frames/vector_copy.h"
#include "qln/modules/synthese/Module_Synthese.h"
#include "qln/modules/synthese/first_max.h"
#include "qln/modules/synthese/pulse_recurrences.h"

// Finds how far the current frame's sinusoids must move to line up with the previous frame's, and
// leaves the answer in mShapeDelayInfo. Either way of building the signal fills a buffer Z with S
// steps per sample and a reference level eta; the search, the refinement and the acceptance test
// then work on those two. The previous frame enters through mShapePrevAmps, mLastSinCplx and
// mShapePhases or mPhases, which prepareShapeInvariant updates only after its call here. The
// record starts out with the nominal delay, so a return without a peak still leaves that delay in
// it.
QLN_BEGIN_NAMESPACE

namespace {
// The pulse signal can only hold NaN when the input did (a sound buffer the host filled):
// the frame then keeps its nominal delay, and the text is printed once per process.
std::atomic<bool> centredNaNWarned{false};
std::atomic<bool> regionNaNWarned{false};

// The atomic exchange lets just one caller print, even when several threads meet the condition
// together.
void warnOnce(std::atomic<bool>& flag, char const* text) {
  if (!flag.exchange(true)) ComplexWarning("\n*** WARNING: %s", text);
}

int wrap(long long k, int n) {
  // The remainder of a negative k is negative in C++, so n is added: wrap(-3, 8) has remainder -3
  // and gives 5.
  long long const r = k % n;
  return static_cast<int>(r < 0 ? r + n : r);
}

// Climbs to the nearest local maximum: right while the right neighbour is larger, then
// left while the left one is; circular with a budget of moves, or bounded without.
int climb(float const* z, int n, int k, bool circular, int budget) {
  if (!circular) {
    while (k + 1 < n && z[k + 1] > z[k]) ++k;
    while (k - 1 >= 0 && z[k - 1] > z[k]) --k;
    return k;
  }
  // Both loops draw on the same budget. The comparisons are strict, so a plateau or a NaN
  // neighbour ends the climb.
  while (budget > 0 && z[(k + 1) % n] > z[k]) {
    k = (k + 1) % n;
    --budget;
  }
  while (budget > 0 && z[(k + n - 1) % n] > z[k]) {
    k = (k + n - 1) % n;
    --budget;
  }
  return k;
}

// Position of the parabola through the maximum at k and its circular neighbours.
double refine(float const* z, int n, int k) {
  double const a = z[k], r = z[(k + 1) % n], l = z[(k + n - 1) % n];
  // A flat or upward-curving triple has no maximum to interpolate, and a straight one would divide
  // by zero, so the bin itself is returned.
  if (r + l >= 2.0 * a) return k;
  // With l = 1, a = 4, r = 3 this is k - 2 / (2 * -4) = k + 0.25, towards the larger neighbour. At
  // k = 0 the result may be slightly negative.
  return k - (r - l) / (2.0 * (r - 2.0 * a + l));
}
}  // namespace

// Returns whether a peak was accepted. The caller in prepareShapeInvariant passes its transient
// flag as singlePeak, which rules out a second candidate, and its transposition ratio as q.
bool Module_Synthese::getShapeInvDelay(int w, double d0, bool singlePeak, long long, double, double q,
                                       bool estimate) {
  DataFrame* const frame = mInFrame;
  FrameHeader& h = frame->fhead;
  if (!h.mHasExt) h.throwError("Module_Synthese::prepareShapeInvariant", "cannot retrieve extended header info\n");
  int const S = mShapeInv, N = mFFTSize;
  int const L = h.mWindowSize;
  // Only a step below half the window counts as a hop: for L = 1024, a step of 256 gives R = 256,
  // while 512 gives R = 0.
  bool const shortStep = h.mInFrameStep > 0.0 && h.mInFrameStep < (L >> 1);
  int const R = shortStep ? static_cast<int>(std::nearbyint(h.mInFrameStep)) : 0;
  int const B = getLastSinBin(frame, false);
  int const m = !h.mBinOffsets.empty() && B >= 0 && B < h.mBinOffsets.size() ? h.mBinOffsets[B] : 0;
  int const Kp = std::min(mShapePrevAmps.size() - 1, B);
  // The previous spectrum is stored with its bins already shifted by the offsets, so its last
  // usable bin is B + m rather than B.
  int const Kc = std::min(mLastSinCplx.size() - 1, B + m);

  mShapeFramePhases.clear();
  ShapeDelayInfo& info = mShapeDelayInfo;
  // A record still marked valid means this frame's delay was already settled, so a second estimate
  // is refused instead of overwriting it.
  if (info.valid)
    throw InternalError("Module_Synthese::getDelay", "should not be called with a valid mShapeDelayInfo", -1);
  info.noEstimate = false;
  info.found = false;
  info.valid = true;
  info.delay = d0;
  info.delay2 = 0.0;
  info.weight2 = 0.0;

  bool const pulseMode = S >= 1 && (mShapeOverlapMethod == 1 || mShapeOverlapMethod == 3 ||
                                    (mShapeOverlapMethod == 2 && mTransMode != 0));
  // Method 1 is always centred and method 3 never is; method 2 is centred only with mTransMode set
  // and q below 1. A centred signal has the nominal delay in its middle, while the others are
  // indexed by circular lag.
  bool const centred =
      S >= 1 && (mShapeOverlapMethod == 1 || (mShapeOverlapMethod == 2 && mTransMode != 0 && q < 1.0));

  // This comes before the estimate test because prepareShapeInvariant later copies these
  // amplitudes to mShapePrevAmps for the next frame.
  if (pulseMode && B > 0) {
    mShapeCurAmps.resize(B + 1, 0.0f);
    int const n = std::min(h.mPeakCplx.size(), B + 1);
    carToAmpNP(n, reinterpret_cast<float const*>(h.mPeakCplx.data()), mShapeCurAmps.data(), useSimd());
  }
  if (!estimate) return false;
  if ((pulseMode && Kp < 1) || (!pulseMode && Kc < 1)) {
    info.noEstimate = true;
    return info.found;
  }
  int const D = static_cast<int>(std::nearbyint(d0 * S));
  // Half-width of the search in steps of 1/S sample: L = 1024 and S = 4 give 1229 + 1 = 1230.
  int H = static_cast<int>(std::nearbyint(0.3 * L * S)) + 1;
  // A q below 2/3 widens the range: q = 0.5 divides by 0.75 and turns 1230 into 1640.
  if (centred) H = static_cast<int>(H / std::min(1.0, 1.5 * q));

  float eta = 0.0f;
  float* Z = nullptr;
  int Lb = 0;
  LorvekVector<float> const* V = nullptr;

  if (pulseMode) {
    // The static_cast below has no check of its own, so the tag must be tested first.
    if (!isAnalysisTag(frame->mFrameTag)) {
      std::string text;
      CreateMessageString(text,
                          "Module_Synthese::getDelay:: error synthesizer processing requested but input frame tag %d "
                          "cannot be cast to DataFrameAna \n",
                          frame->mFrameTag);
      throw InternalError(text, frame->mFrameTag);
    }
    DataFrameAna const& ana = static_cast<DataFrameAna const&>(*frame);
    bool const extFreq = !h.mSavedFre.empty(), extPha = !h.mSavedPha.empty();
    LorvekVector<float> const& Pr = mShapePhases.empty() ? mPhases : mShapePhases;
    auto Fq = [&](int b) { return extFreq ? h.mSavedFre[b] : frame->mFre[b]; };
    auto Ph = [&](int b) { return extPha ? h.mSavedPha[b] : frame->mPha[b]; };

    LorvekVector<float>& P = mWork0;
    P.resize_for_overwrite(2 * H + 1);
    P.fill(0.0f);
    // Written from 0 up for each partial counted, and read only below that count.
    for (LorvekVector<float>* v : {&mWork1, &mWork2, &mWork3}) v->resize_for_overwrite(Kp + 1);
    int aStar = 0;
    // Peaks whose range starts below the strongest bin are used but not counted, so the limit of
    // 20 applies only from that bin upwards.
    lorvek::basic_ops::max_elem(mShapeCurAmps, aStar);

    float const tau = static_cast<float>(d0) - static_cast<float>(R);
    float const beta = static_cast<float>(R * 2.0 * M_PI / mSampleRate);
    float const gamma = static_cast<float>(2.0 * M_PI / N);
    LorvekVector<int> const& maxPos = ana.mMaxPos;
    LorvekVector<int> const& minPos = ana.mMinPos;
    int const codes = frame->mPhaseSyncMarks.size();
    int n = 0, counted = 0, G = 1;
    for (int j = 0; j < maxPos.size() && j + 1 < minPos.size() && maxPos[j] < Kp && counted < 20; ++j) {
      if (mShapeCurAmps[maxPos[j]] == 0.0f) continue;
      // A peak owns the bins from the minimum before it up to the bin before the next minimum, cut
      // at Kp: minima 10 and 16 give bins 10 to 15.
      int const lo = minPos[j], hi = std::min(Kp, minPos[j + 1] - 1);
      G = minPos[j + 1];
      if (hi < lo || lo < 0) lorvek::LorvekError("min/max_elem called for empty vector \n");
      float prevMax = mShapePrevAmps[lo];
      for (int b = lo + 1; b <= hi; ++b) prevMax = std::max(prevMax, mShapePrevAmps[b]);
      if (prevMax == 0.0f) continue;
      for (int b = lo; b <= hi; ++b) {
        float const x = mShapeCurAmps[b] * mShapePrevAmps[b];
        // Written as a negation so that a NaN product is dropped along with zero.
        if (!(x > 0.0f)) continue;
        float omega;
        // Centred mode takes the frequency of the bin the sync mark points to, so bins with a
        // common target turn at the same rate. Otherwise the rate follows from the bin's own
        // shifted position, 2 pi / N per bin.
        if (centred) {
          int const bb = hi < codes ? b + frame->mPhaseSyncMarks[b] : b;
          omega = static_cast<float>(Fq(bb) * 2.0 * M_PI / mSampleRate);
        } else {
          int const e = h.mBinOffsets.empty() ? 0 : h.mBinOffsets[b];
          omega = gamma * static_cast<float>(b + e);
        }
        mWork1[n] = x;
        mWork2[n] = omega;
        // Phase mismatch at the nominal delay: the previous phase is advanced R samples at the
        // bin's frequency and the remaining d0 - R at omega, then the current phase is subtracted.
        // A partial that continues exactly gives a multiple of 2 pi and adds its full weight at
        // P[H].
        mWork3[n] = ((omega * tau + Pr[b]) + Fq(b) * beta) - Ph(b);
        ++n;
      }
      if (lo >= aStar) ++counted;
    }

    if (n > 0) {
      int const g = std::min(Kp, G);
      float eCur = 0.0f, ePrev = 0.0f;
      for (int k = 1; k <= g; ++k) {
        eCur += mShapeCurAmps[k] * mShapeCurAmps[k];
        ePrev += mShapePrevAmps[k] * mShapePrevAmps[k];
      }
      // By the Cauchy-Schwarz inequality, the summed amplitude products over these bins cannot
      // exceed this value, which makes it a fitting reference for the height of the peak.
      eta = std::sqrt(eCur * ePrev);
    }

    // The strongest partials that make up the fraction mShapeAmpSumTh of the weight.
    mWork1.resize(n);
    float total = 0.0f;
    for (int i = 0; i < n; ++i) total += mWork1[i];
    // mWork7 receives the sorted weights and mWork4 their former indices, through which the
    // unsorted mWork2 and mWork3 are still read.
    if (n > 0) lorvek::base_algo::sort(mWork1, mWork7, mWork4, "descend");
    int K = 0;
    // Weights 5, 3, 2 with a threshold of 0.7 aim at 7: the sum goes 5, then 8, and K stops at 2.
    for (float s = 0.0f; K < n && total * mShapeAmpSumTh > s; ++K) s += mWork7[K];

    // P[H + k] = sum w cos(phi + k theta), by the recurrence y(k) = 2 cos(theta) y(k-1) - y(k-2)
    // from both sides of the centre, up to eight partials at a time.
    float const invS = 1.0f / static_cast<float>(S);
    constexpr int kLanes = pulse_recurrences::kLanes;
    for (int i = 0; i < K; i += kLanes) {
      int const count = std::min(kLanes, K - i);
      float kappa[kLanes], y0[kLanes], below[kLanes], above[kLanes];
      for (int g = 0; g < count; ++g) {
        float const wi = mWork7[i + g], phi = mWork3[mWork4[i + g]], theta = mWork2[mWork4[i + g]] * invS;
        kappa[g] = 2.0f * std::cos(theta);
        y0[g] = wi * std::cos(phi);
        // The centre sample is summed here; below and above are the values one step to either
        // side, from which the recurrence starts.
        P[H] += y0[g];
        below[g] = wi * std::cos(phi - theta);
        above[g] = wi * std::cos(phi + theta);
      }
      pulse_recurrences::addBothSides(P.data() + H, H, count, kappa, y0, below, above, mPulseAvx);
    }

    if (centred) {
      mCplxWork0.resize_for_overwrite((2 * H + 1) / 2 + 1);  // Lb floats, all written below
      Lb = 2 * H + 2;
      Z = reinterpret_cast<float*>(mCplxWork0.data());
      // The copy has to precede the taper: the search picks its starting points in the tapered P
      // but climbs and measures heights in the untapered Z.
      std::copy(P.data(), P.data() + 2 * H + 1, Z);
      Z[2 * H + 1] = 0.0f;
      pulse_recurrences::taper(P.data() + H, H, mPulseAvx);
    } else {
      int const A = S * N < 2 * H ? 2 : 1;
      mCplxWork0.resize(A * (S * N / 2), cplx<float>(0.0f, 0.0f));
      mCplxWork0.fill(cplx<float>(0.0f, 0.0f));
      Lb = A * S * N;
      Z = reinterpret_cast<float*>(mCplxWork0.data());
      // Nominal delays outside 0 .. H put the pulse across the buffer's ends: wrap.
      for (int i = 0; i <= H && D + i != H; ++i) Z[wrap(D + i, Lb)] = P[H + i];
      // Places P[0] at lag D - H, so that P[H] falls on D. With D = 100, H = 1230 and Lb = 4096
      // the left side starts at 2966, fills up to 4095 and continues from 0 to 99.
      int pos = wrap(D >= H ? D - H : Lb + D - H, Lb);
      bool wrapped = false;
      for (int i = 0; i < H; ++i) {
        if (pos == Lb) {
          if (wrapped) {
            char text[200];
            std::snprintf(text, sizeof text,
                          "Module_Synthese::prepareShapeInvariant::line %d::lastPartInterpReal too small !!\n", 648);
            throw InternalError(text, -1);
          }
          wrapped = true;
          pos = 0;
        }
        Z[pos++] = P[i];
      }
      LorvekVector<float> const& T = A == 2 ? mWinAutoCorrInterpInv[w] : mWinAutoCorrInv[w];
      V = A == 2 ? &mWinAutoCorrInterp[w] : &mWinAutoCorr[w];
      if (T.size() != Lb) throw InternalError("get_delay::size offset mismatch", -1);
      for (int k = 0, j = wrap(-R, Lb); k < Lb; ++k, j = j + 1 == Lb ? 0 : j + 1) Z[k] *= T[j];
    }
  } else {
    // Up to 100 bins beyond the last sinusoidal one are kept for a fade-out, as far as the half
    // spectrum allows.
    int const E = std::min(N / 2 - Kc - 1, 100);
    int const Kt = Kc + E;
    mLastSinCplx.resize(Kt + 1, cplx<float>(0.0f, 0.0f));
    LorvekVector<cplx<float>> const& X = mLastSinCplx;
    LorvekVectorDC<cplx<float>> const& Y =
        mappedSinCplx(h.mBinOffsets, h.mPeakCplx, L, B, h.mOriTime, h.mPeakCplxValid);
    float ePrev = 0.0f, eCur = 0.0f;
    for (int k = 1; k <= Kt; ++k) ePrev += X[k].re * X[k].re + X[k].im * X[k].im;
    for (int k = 1; k <= Kt && k < Y.size(); ++k) eCur += Y[k].re * Y[k].re + Y[k].im * Y[k].im;
    float const half = static_cast<float>(N) * 0.5f;
    eta = std::sqrt((ePrev / half) * eCur / half) / static_cast<float>(S);

    // Correlating two windows of length L circularly needs about 2L lags to keep the ends from
    // overlapping, so a shorter transform has its spectra interpolated to twice the bins.
    int const F = N < 2 * L ? 2 : 1;
    if (F == 2) {
      freqInterpol2(mFreqInterpKernels[w], mFreqInterpKernelNorms[w], X, mCplxWork0, Kt);
      freqInterpol2(mFreqInterpKernels[w], mFreqInterpKernelNorms[w], Y, mCplxWork1, Kt);
    } else {
      copyVector(mCplxWork0, X);  // a copy: the cross spectrum is formed in place
      copyVector(mCplxWork1, Y);
    }
    LorvekVector<cplx<float>>& C = mCplxWork0;
    int const top = std::min(Kt * F, std::min(C.size(), mCplxWork1.size()) - 1);
    for (int k = 1; k <= top; ++k) {
      cplx<float> const a = C[k], b = mCplxWork1[k];
      // This is the previous spectrum times the conjugate of the current one: amplitudes multiply
      // and phases subtract, previous minus current, as in the pulse branch.
      C[k] = cplx<float>(a.re * b.re + a.im * b.im, a.im * b.re - a.re * b.im);
    }
    C[0] = cplx<float>(0.0f, 0.0f);
    if (E > 0) {
      int const e = E * F, c0 = Kc * F;
      for (int j = 0; j <= e && c0 + j < C.size(); ++j) {
        // The gain falls linearly from 1 at Kc to 0 at Kc + E, since an abrupt spectral edge would
        // ring across the lags.
        float const g = static_cast<float>(e - j) / static_cast<float>(e);
        C[c0 + j].re *= g;
        C[c0 + j].im *= g;
      }
    }
    // Padding the spectrum with zeros is what gives the finer time steps: N = 1024, S = 4 and F =
    // 2 yield 8192 lags a quarter sample apart.
    C.resize((S * N / 2) * F, cplx<float>(0.0f, 0.0f));
    Lb = S * F * N;
    libfft::realifft_vec(C, Lb, mShapeFftLists[F - 1]);
    Z = reinterpret_cast<float*>(C.data());
    LorvekVector<float> const& T = F == 2 ? mWinAutoCorrInterpInv[w] : mWinAutoCorrInv[w];
    V = F == 2 ? &mWinAutoCorrInterp[w] : &mWinAutoCorr[w];
    if (T.size() != Lb) throw InternalError("get_delay::size offset mismatch", -1);
    for (int k = 0; k < Lb; ++k) Z[k] *= T[k];
  }

  // Search.
  info.twoPeaks = false;
  float const rho = mShapeInterpCorrTh;
  int k1 = 0, k2 = -1;
  if (D <= 0) {
    k1 = first_max::index(Z, 0, Lb - 1);
  } else if (centred) {
    float const* P = mWork0.data();
    // The halves share the centre. If both climbs end on the same summit, the second height is set
    // to 0 below.
    int const ka = first_max::index(P, 0, H), kb = first_max::index(P, H, 2 * H);
    k1 = climb(Z, Lb, ka, false, 0);
    k2 = climb(Z, Lb, kb, false, 0);
    float const za = Z[k1], zb = k2 != k1 ? Z[k2] : 0.0f;
    if (za >= zb) {
      if (!singlePeak && zb > za * rho) {
        info.twoPeaks = true;
        // Grows from 0, when the second peak just reaches rho times the first, to 0.5 when they
        // are equal: rho = 0.8 with heights 1 and 0.9 gives 0.1 / 0.4 = 0.25.
        info.weight2 = (zb - za * rho) / (2.0f * za * (1.0f - rho));
      }
    } else if (zb > za) {
      std::swap(k1, k2);
      if (!singlePeak && za > zb * rho) {
        info.twoPeaks = true;
        info.weight2 = (za - zb * rho) / (2.0f * zb * (1.0f - rho));
      }
    } else {
      warnOnce(centredNaNWarned, "getShapeInvDelay:: Error the impossible happened\n");
      return false;
    }
  } else {
    if (V->size() != Lb) throw InternalError("get_delay::size offset mismatch", -1);
    float const* v = V->data();
    // Scores Z[k] v[(k - D) mod Lb], the weight's index stepping along with k.
    auto best = [&](int first, int last, int& at) {
      at = first;
      int j = wrap(static_cast<long long>(first) - D, Lb);
      float g = Z[first] * v[j];
      for (int k = first + 1; k <= last; ++k) {
        if (++j == Lb) j = 0;
        float const x = Z[k] * v[j];
        if (x > g) {
          g = x;
          at = k;
        }
      }
      return g;
    };
    // Three regions are scored: lags below the nominal one, negative lags at the buffer's upper
    // end, and lags from the nominal one up to H. D is at least 1 here, so the first is not empty.
    int kA = 0, kB = 0, kC = D;
    float const gA = best(0, std::min(D - 1, H), kA);
    float const gB = best(std::max(Lb - H - 1, 0), Lb - 1, kB);
    float const gC = H >= D ? best(D, std::min(H, Lb - 1), kC) : 0.0f;
    auto second = [&](float g1, float g2nd, int k2nd) {
      if (!singlePeak && g2nd > g1 * rho) {
        info.twoPeaks = true;
        info.weight2 = (g2nd - g1 * rho) / (2.0f * g1 * (1.0f - rho));
        k2 = k2nd;
      }
    };
    if (gA >= gC && gA >= gB) {
      k1 = kA;
      second(gA, std::max(gB, gC), gC > gB ? kC : kB);
    } else if (gC >= gA && gC >= gB) {
      k1 = kC;
      second(gC, std::max(gA, gB), gA > gB ? kA : kB);
    } else if (gB >= gA && gB >= gC) {
      k1 = kB;
      second(gB, std::max(gA, gC), gA < gC ? kC : kA);
    } else {
      warnOnce(regionNaNWarned, "prepareShapeInv:: Error the impossible happened\n");
      return false;
    }
    // The regions were compared by weighted score, so the climb on plain Z may leave the chosen
    // point, but by no more than L / 16 steps.
    int const budget = L >> 4;
    k1 = climb(Z, Lb, k1, true, budget);
    if (info.twoPeaks) {
      k2 = climb(Z, Lb, k2, true, budget);
      // Two starting points that reach the same summit are one candidate, not two.
      if (k2 == k1) info.twoPeaks = false;
    }
  }

  // Validity, refinement, delay.
  if (!(eta > std::numeric_limits<float>::epsilon() && Z[k1] / eta >= 0.5f)) return false;
  info.found = true;
  auto toSamples = [&](double p, bool lowHalf) {
    if (centred) return (D - H + p) / S;
    // Lags in the upper half stand for negative ones: with S = 4 and Lb = 4096, position 4090 is
    // -1.5 samples.
    return lowHalf ? p / S : (p - Lb) / S;
  };
  if (info.twoPeaks) {
    double const p2 = refine(Z, Lb, k2);
    info.delay2 = d0 - toSamples(p2, p2 <= Lb / 2);
  }
  // The stored value is the nominal delay minus the peak's lag: d0 = 25 with the peak at 22.5
  // samples gives 2.5.
  info.delay = d0 - toSamples(refine(Z, Lb, k1), k1 <= Lb / 2);

  if (mShapeRand.isInitialised()) {
    float const v = mShapeRand(h.mInTime, mGlobals->mRtParams);
    float const J = static_cast<float>(v * 0.001 * mSampleRate);
    float const u = mUniform();
    // J converts v from milliseconds to samples, and u = 0.5 means no shift. Both candidates
    // receive the same offset, which preserves their spacing.
    float const j = (J * 2.0f) * (u - 0.5f);
    info.delay += j;
    if (info.twoPeaks) info.delay2 += j;
  }
  return info.found;
}

QLN_END_NAMESPACE
