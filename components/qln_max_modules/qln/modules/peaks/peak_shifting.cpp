// Transposition by peak shifting: every peak region is written, transformed, at its own bins
// of the shifted spectrum; the whole-bin part of the shift goes to the bin offsets that the
// phase re-mapping applies, the fraction is interpolated (attacks) or re-synthesised
// (sinusoids) here, with the remix gains and the frequency change.
#include <algorithm>
#include <cmath>
#include <limits>

#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/peaks/PeakProcessor.h"
#include "qln/modules/peaks/peak_regions.h"
#include "qln/modules/peaks/sinusoid_model.h"

QLN_BEGIN_NAMESPACE

namespace {
// Element j of a packed spectrum read at its own index; bin len (Nyquist) is the real value
// held in the first element's imaginary part.
cplx<float> ownBin(LorvekVector<cplx<float>> const& X, int j) {
  int const len = X.size();
  if (j == len) return len > 0 ? cplx<float>(X[0].im, 0.0f) : cplx<float>();
  return j >= 0 && j < len ? X[j] : cplx<float>();
}

struct PeakShift {
  int k, m, o;         // maximum bin, region
  double f, phi, a;    // sinusoid parameters (cycles per sample, radians, linear)
  double sigma;        // slope
  double factor, df;   // transposition factor, frequency shift in cycles per sample
  double b, delta;     // bin position, remaining fraction of a bin
  int s;               // whole-bin shift
  float gainSin, gainRes;
};
}  // namespace

void PeakProcessor::shiftPeaksAS(DataFrameAna* ana, PeakSLInfo2<float> const* psl, float meanFactor, float endFactor,
                                 float noiseGain, float sinGain, bool residualAsNoise,
                                 LorvekVector<unsigned char> const& noSinMask) {
  if (ana->fhead.mEndOfInput) return;
  FrameHeaderExt& ext = ana->getHeaderExt("PeakProcessor::shiftPeaksAS");
  int const nb = ana->mAmp.size();
  LorvekVectorDC<int>& offset = ext.mBinOffsets;
  offset.resize(std::max(nb, 0));
  // A bin no processed peak claims goes to the last bin; DC stays.
  for (int j = 0; j < nb; ++j) offset[j] = nb - 1 - j;
  if (nb > 0) offset[0] = 0;
  LorvekVector<BoolEl> const& reset = ana->mTransientBins;
  if (!reset.empty() && (ext.mTransDetState != 1 || ext.mSpecInfo.size() < 4))
    throw InternalError("PeakProcessor::shiftPeaksAS::incoherent restart info\n", -1);
  float const ampFactor = ext.mWinNormFact;
  double const W = ext.mWindowSize;
  double const H = ana->fhead.mInFrameStep;
  int const N = mFftSize, half = N / 2;
  LorvekVector<cplx<float>> const& X = ana->mOriCplx;
  LorvekVectorDC<cplx<float>> const& sinCplx = ext.mPeakCplx;
  LorvekVector<unsigned char> const& mask = ana->mBinMask;
  LorvekVector<int> const& M = ana->mMaxPos;
  LorvekVector<int> const& R = regionStarts(ana);
  LorvekVectorDC<float>& fre = ana->mFre;
  int const P = std::min<int>(M.size(), R.size() - 1);
  int const len = X.size();
  bool const relax = !mRelaxFactor.empty();
  auto rho = [&](int j) { return j < mRelaxFactor.size() ? mRelaxFactor[j] : 0.0f; };
  auto addFreq = [&](int j, float hz) {
    if (j >= 0 && j < fre.size()) fre[j] += hz;
  };
  auto onSinusoid = [&](int k) {
    return !sinCplx.empty() && k < sinCplx.size() && norm(sinCplx[k]) > 0.0f;
  };

  for (int i = 0; i < P; ++i) {
    PeakShift p{};
    p.k = M[i];
    p.m = R[i];
    p.o = R[i + 1] - 1;
    p.f = -1.0;
    int const k = p.k;
    bool const isReset = !reset.empty() && k < reset.size() && reset[k];
    bool const sinus = k < mask.size() && mask[k] != 0 && !isReset &&
                       (noSinMask.empty() || k >= noSinMask.size() || noSinMask[k] == 0);
    bool valid;
    if (sinus && i < ana->mSinFreq.size()) {
      p.f = ana->mSinFreq[i];
      p.a = ana->mSinAmp[i];
      p.phi = ana->mSinPha[i];
      p.sigma = ana->mSinSlope[i];
      valid = p.a > 0.0;
    } else if (sinus) {
      estimateSinusoidalParams(this, ana, psl, i, p.f, p.a, p.phi, p.sigma);
      valid = fixSinParFreq(ana, true, i, p.f, p.phi, p.sigma);
    } else {
      valid = fixSinParFreq(ana, false, i, p.f, p.phi, p.sigma);
    }
    p.factor = valid ? endFactor : meanFactor;
    double const fs = p.f * p.factor;
    p.df = fs - p.f;
    if (fs > 0.5) {
      if (static_cast<float>(k * p.factor) > len) break;
      continue;
    }
    p.b = p.f * N;
    p.s = static_cast<int>(std::nearbyint(p.b * p.factor - p.b));
    p.delta = (p.b * p.factor - p.s) - p.b;
    if (std::fabs(p.delta) > 0.5001) throw InternalError("shiftPeakAS::deltabin out of range (> 0.5)", -1);
    float const u = (k < mask.size() ? mask[k] & 63 : 0) / 63.0f;
    p.gainSin = sinGain * u + noiseGain * (1.0f - u);
    p.gainRes = (residualAsNoise ? noiseGain : sinGain) * u + noiseGain * (1.0f - u);
    int const s = p.s;

    if (isReset) {
      int const up = p.delta > 0 ? 1 : 0, dn = p.delta < 0 ? 1 : 0;
      int m = p.m, o = p.o;
      if (s + o + dn > half) o = half - s - dn;
      if (s + m - up < 0) m = up - s;
      if (m > o) continue;
      double const T = ext.mSpecInfo[1];
      for (int j = m; j <= o; ++j)
        if (j < nb) offset[j] = s;
      int const n = o - m + 1;
      mPeakCplx.resize(n + up + dn);
      for (int v = 0; v < n + up + dn; ++v) mPeakCplx[v] = packedBin(X, m - up + v);
      mPeakCplx3.resize(n);
      if (p.delta == 0.0) {
        for (int v = 0; v < n; ++v) mPeakCplx3[v] = mPeakCplx[v];
      } else {
        float const d = static_cast<float>(p.delta);
        float const a = d > 0 ? d : 1.0f - std::fabs(d), b = d > 0 ? 1.0f - d : std::fabs(d);
        for (int v = 0; v < n; ++v) mPeakCplx3[v] = mPeakCplx[v] * a + mPeakCplx[v + 1] * b;
      }
      float const theta = static_cast<float>(6.283185307179586 * p.df * T);
      cplx<float> const rot(std::cos(theta), std::sin(theta));
      for (int v = 0; v < n; ++v) mPeakCplx3[v] = mPeakCplx3[v] * rot;
      for (int j = m; j <= o; ++j) {
        cplx<float> const x = mPeakCplx3[j - m];
        float const g = relax ? mRestartAmpFac * rho(j) + mRelaxTo * p.gainSin * (1.0f - rho(j)) : mRestartAmpFac;
        if (j < mShiftedCplx.size()) mShiftedCplx[j] = x * g;
      }
      if (onSinusoid(k))
        for (int j = m; j <= o && j < mShiftedCplx2.size(); ++j) mShiftedCplx2[j] = mPeakCplx3[j - m];
      float const hz = static_cast<float>(mSampleRate * p.df);
      for (int j = m; j <= o; ++j) addFreq(j, hz);
      continue;
    }

    // The part of the region whose target bins (source + s) lie in 0 .. N/2.
    if (s + p.m > half || s + p.o < 0) continue;
    int const m1 = s + p.m < 0 ? -s : p.m;
    int const o1 = s + p.o > half ? half - s : p.o;
    int const cut = m1 - p.m;
    for (int j = m1; j <= o1; ++j)
      if (j >= 0 && j < nb) offset[j] = s;

    if (!valid) {
      for (int j = m1; j <= o1; ++j) {
        cplx<float> const x = ownBin(X, j);
        float const g = relax ? ((1.0f - rho(j)) + rho(j) * mRestartAmpFac) * mRelaxTo * noiseGain : noiseGain;
        if (j < mShiftedCplx.size()) mShiftedCplx[j] = x * g;
        if (onSinusoid(k) && j < mShiftedCplx2.size()) mShiftedCplx2[j] = x;
      }
      double const sigma1 = static_cast<float>(p.sigma);
      float const c = static_cast<float>(0.5 * H * (sigma1 - p.sigma) / W);
      float const hz = static_cast<float>((p.df - c) * mSampleRate);
      for (int j = m1; j <= o1; ++j) addFreq(j, hz);
      continue;
    }

    // Sinusoid: the model re-synthesised at the transposed position, the residual kept.
    int const n = o1 - m1 + 1;
    lorvek::Range<int> const region(p.m, p.o);
    mPeakCplx2.resize(n);
    if (!ana->mvOriCplx_Sin.empty()) {
      for (int v = 0; v < n; ++v) mPeakCplx2[v] = ownBin(ana->mvOriCplx_Res, m1 + v);
    } else {
      getCplxPeakForSlope(ana, psl, mGlobals, p.phi, p.sigma, p.b, region, mPeakCplx, static_cast<float>(p.a), W,
                          ampFactor);
      for (int v = 0; v < n; ++v) mPeakCplx2[v] = ownBin(X, m1 + v) - mPeakCplx[cut + v];
    }
    double sigma1 = p.sigma;
    if (std::fabs(H) > std::numeric_limits<double>::epsilon())
      sigma1 = p.sigma * meanFactor +
               static_cast<double>(static_cast<float>(p.factor - meanFactor)) * p.f * W / (0.5 * H);
    sigma1 = static_cast<float>(sigma1);
    getCplxPeakForSlope(ana, psl, mGlobals, p.phi, sigma1, p.b + p.delta, region, mPeakCplx, static_cast<float>(p.a),
                        W, ampFactor);
    for (int j = m1; j <= o1; ++j) {
      int const v = j - m1;
      cplx<float> const t1 = mPeakCplx[cut + v], r = mPeakCplx2[v];
      cplx<float> y;
      if (relax)
        y = t1 * (mRestartAmpFac * rho(j) + mRelaxTo * p.gainSin * (1.0f - rho(j))) +
            r * (mRestartAmpFac * rho(j) + mRelaxTo * p.gainRes * (1.0f - rho(j)));
      else
        y = t1 * p.gainSin + r * p.gainRes;
      if (j < mShiftedCplx.size()) mShiftedCplx[j] = y;
    }
    if (onSinusoid(k)) {
      // The sum scaled to the sinusoidal spectrum's magnitude at the peak; none at a zero bin.
      float const xk = norm(ownBin(X, k));
      float const g = xk > 0.0f ? std::sqrt(norm(sinCplx[k]) / xk) : 0.0f;
      for (int j = m1; j <= o1 && j < mShiftedCplx2.size(); ++j)
        mShiftedCplx2[j] = (mPeakCplx[cut + j - m1] + mPeakCplx2[j - m1]) * g;
    }
    float const c = static_cast<float>(0.5 * H * (sigma1 - p.sigma) / W);
    float const hz = static_cast<float>((p.df - c) * mSampleRate);
    for (int j = m1; j <= o1; ++j) addFreq(j, hz);
  }

  // Sinusoids attenuated against noise: their bins' locks reach no further than a few bins.
  float const as = std::fabs(sinGain), an = std::fabs(noiseGain);
  int limit = N;
  if (an > as && as / an < 0.7f) limit = static_cast<int>(static_cast<float>(3.0f * N * as / (an * W)));
  limitSyncCodes(ana->mPhaseSyncMarks, limit);
}

void limitSyncCodes(LorvekVector<signed char>& code, int limit) {
  // In int: -128 is cleared as well.
  for (int j = 0; j < code.size(); ++j)
    if (std::abs(static_cast<int>(code[j])) > limit) code[j] = 0;
}

QLN_END_NAMESPACE
