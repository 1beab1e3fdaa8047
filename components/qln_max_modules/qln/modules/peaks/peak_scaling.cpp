// The sinusoid/noise and transient remix of a frame that is not shifted: per bin by the bin's
// class, or, with the residual, each sinusoidal peak split into sinusoid and residual and
// rebuilt from their weighted sum with frequencies re-derived from the new phases.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "qln/core/Globals.h"
#include "qln/foundations/safe_magnitude.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/frames/phase_wrap.h"
#include "qln/modules/peaks/PeakProcessor.h"
#include "qln/modules/peaks/pair_lanes.h"
#include "qln/modules/peaks/peak_regions.h"
#include "qln/modules/peaks/sinusoid_model.h"

// scalePeaks takes one of two paths: it multiplies the amplitudes by a gain per bin, or, given
// both a sinusoid mix and the residual option, it hands the frame to scaleByResynthesis, which
// also rewrites phases, frequencies and sync codes. Both paths end by storing the frame's phases
// in phaseMemory. The second path reads that memory as the previous frame's phases, so frames have
// to come in order with the same vector.
QLN_BEGIN_NAMESPACE

namespace {
// The low six bits of a bin's class: 63 sinusoid, 0 noise.
inline int binClass(LorvekVector<unsigned char> const& mask, int k) { return k < mask.size() ? mask[k] & 63 : 0; }

// Blends the two gains linearly by class: class 21 with gains 1 and 0.4 gives (21 + 42 * 0.4) / 63
// = 0.6. A bin past the end of the mask counts as noise.
inline float remixGain(LorvekVector<unsigned char> const& mask, int k, float sinMix, float noiseMix) {
  int const c = binClass(mask, k);
  return (c * sinMix + (63 - c) * noiseMix) / 63.0f;
}

inline float magnitude(cplx<float> x) { return safeMagnitude(x.re, x.im); }
// The factor of a bin outside the sinusoidal peaks in peak mode: the restart blend with
// relaxation, else the restart factor on reset bins of a transient frame and the remix gain.
float peakModeGain(PeakProcessor const& pp, DataFrameAna const* ana, int k, float sinMix, float noiseMix) {
  float const mix = remixGain(ana->mBinMask, k, sinMix, noiseMix);
  if (!pp.mRelaxFactor.empty()) {
    // A relaxation factor of 1 gives the pure restart factor, 0 the remix gain times mRelaxTo;
    // bins past the table count as 0. With f = 0.25, restart 2, mRelaxTo 1 and mix 0.4 the result
    // is 0.8.
    float const f = k < pp.mRelaxFactor.size() ? pp.mRelaxFactor[k] : 0.0f;
    return f * pp.mRestartAmpFac + (1.0f - f) * pp.mRelaxTo * mix;
  }
  LorvekVector<BoolEl> const& reset = ana->mTransientBins;
  if (reset.empty()) return mix;
  return k < reset.size() && reset[k] ? pp.mRestartAmpFac : mix;
}

void scaleByResynthesis(PeakProcessor& pp, DataFrameAna* ana, int input, float sinMix, float noiseMix, int kmax,
                        LorvekVector<float>& phaseMemory, LorvekVector<float>* phaseChange);
}  // namespace

void PeakProcessor::scalePeaks(DataFrameAna* ana, int input, bool sinGiven, float sinMix, float noiseMix,
                               bool useResidual, double limitFreq, LorvekVector<float>& phaseMemory,
                               LorvekVector<float>* phaseChange) {
  if (ana->mIsZero || ana->fhead.mEndOfInput) return;
  ana->getHeaderExt("PeakProcessor::scalePeaks");
  int const N = mFftSize;
  int kmax = N / 2 + 1;
  // N/2 + 1 lies above the last bin and so means no limit. A limit of 8000 Hz at N = 4096 and
  // 44100 Hz gives bin 743.
  if (limitFreq < mSampleRate / 2) kmax = static_cast<int>(std::nearbyint(N * limitFreq / mSampleRate));
  if (!sinGiven && !mPeakMode) return;
  // Cleared first because only resynthesised bins write their change; the others have to read as
  // 0.
  if (phaseChange) phaseChange->fill(0.0f);

  VectorSlice<float>& A = ana->mAmp;
  VectorSlice<float>& ph = ana->mPha;
  LorvekVector<unsigned char> const& mask = ana->mBinMask;
  LorvekVector<BoolEl> const& reset = ana->mTransientBins;
  LorvekVector<int> const& M = ana->mMaxPos;
  LorvekVector<int> const& R = regionStarts(ana);
  // Region i needs R[i + 1] as its end, so a peak without a following border is left out; with no
  // borders P is -1 and the peak loops do not run.
  int const P = std::min<int>(M.size(), R.size() - 1);
  bool const transient = !reset.empty();
  bool const relax = !mRelaxFactor.empty();
  auto r = [&](int k) { return k < reset.size() && reset[k]; };
  auto blend = [&](int k, float g) {
    float const f = k < mRelaxFactor.size() ? mRelaxFactor[k] : 0.0f;
    return f * mRestartAmpFac + (1.0f - f) * mRelaxTo * g;
  };
  if (!(sinGiven && useResidual)) {
    int K = A.size();
    if (kmax <= N / 2)
      for (int i = 0; i < P; ++i)
        if (M[i] > kmax) {
          // The limit follows region borders rather than cutting a peak in two: the region of the
          // first peak above kmax is still scaled, up to and including the next region's first
          // bin.
          K = std::min(K, R[i + 1] + 1);
          break;
        }
    // One loop per mode; a frame with neither given mixes, relaxation nor reset bins keeps
    // its amplitudes.
    float* a = A.data();
    std::ptrdiff_t const s = A.stride();
    if (!mPeakMode) {
      if (sinGiven)
        for (int k = 0; k < K; ++k) a[k * s] *= remixGain(mask, k, sinMix, noiseMix);
    } else if (relax) {
      // Relaxation takes precedence over the reset bins, which are consulted only in the branches
      // below.
      for (int k = 0; k < K; ++k) a[k * s] *= blend(k, sinGiven ? remixGain(mask, k, sinMix, noiseMix) : 1.0f);
    } else if (sinGiven) {
      for (int k = 0; k < K; ++k)
        a[k * s] *= transient && r(k) ? mRestartAmpFac : remixGain(mask, k, sinMix, noiseMix);
    } else if (transient) {
      for (int k = 0; k < K; ++k)
        if (r(k)) a[k * s] *= mRestartAmpFac;
    }
  } else {
    scaleByResynthesis(*this, ana, input, sinMix, noiseMix, kmax, phaseMemory, phaseChange);
  }
  // Must follow the scaling, since the resynthesis still needs the previous phases held here.
  phaseMemory.resize(ph.size());
  phaseMemory.set_column(ph.is_column());
  gatherLane(ph.data(), ph.stride(), ph.size(), phaseMemory.data());
}

namespace {
// Walks the peak regions upwards. Runs of non-sinusoidal regions only have their amplitudes
// scaled; a sinusoidal region is rebuilt as a complex sum of weighted sinusoid and residual, taken
// from the stored spectra, from an estimated model, or, failing both, treated as residual
// throughout. The results go to target as pairs, amplitude at 2k and phase at 2k + 1.
void scaleByResynthesis(PeakProcessor& pp, DataFrameAna* ana, int input, float sinMix, float noiseMix, int kmax,
                        LorvekVector<float>& phaseMemory, LorvekVector<float>* phaseChange) {
  FrameHeaderExt const& ext = ana->getHeaderExt("PeakProcessor::scalePeaks");
  int const N = pp.mFftSize;
  VectorSlice<float>& ph = ana->mPha;
  LorvekVector<unsigned char> const& mask = ana->mBinMask;
  LorvekVector<BoolEl> const& reset = ana->mTransientBins;
  LorvekVector<int> const& M = ana->mMaxPos;
  LorvekVector<int> const& R = regionStarts(ana);
  int const P = std::min<int>(M.size(), R.size() - 1);
  int const S = ana->mAmp.size();
  bool const transient = !reset.empty();
  bool const relax = !pp.mRelaxFactor.empty();
  // Converts a phase advance over one frame step into Hz: 48000 Hz and a step of 256 give about
  // 29.84 Hz per radian.
  float const q = static_cast<float>(pp.mSampleRate / (ana->fhead.mInFrameStep * 2.0 * M_PI));
  float const invQ = 1.0f / q;
  if (phaseMemory.empty() && !ph.empty()) {
    phaseMemory.resize(ph.size());
    phaseMemory.fill(0.0f);
  }
  Globals const& g = *pp.mGlobals;
  int const w = g.getWindowIndex(input, ext.mWindowSize);
  PeakSLInfo2<float> const* sl = w < static_cast<int>(g.mPeakShapes[input].size()) ? g.mPeakShapes[input][w].get()
                                                                                     : nullptr;
  double const W = ext.mWindowSize;
  float const as = std::fabs(sinMix), an = std::fabs(noiseMix);
  // The largest reach a sync code may keep. When the sinusoids fall below 0.7 of the noise gain it
  // shrinks with the ratio: N = 4096, W = 1024 and gains 0.1 and 1 give 1.2, so 1 bin. Testing an
  // <= as first also keeps a zero noise gain out of the division.
  int const D = (an <= as || as / an >= 0.7f) ? N : static_cast<int>(std::nearbyint(3.0 * N * as / (an * W)));

  // Without stored parameters later peaks are estimated from the spectrum as analysed: the
  // new pairs go to a copy that replaces the frame's data at the end.
  bool const toCopy = !transient && ana->mSinFreq.size() < P;
  float* target = ana->mBD.data();
  if (toCopy) {
    pp.mWorkBuf.resize(ana->mBD.size());
    std::copy(ana->mBD.begin(), ana->mBD.end(), pp.mWorkBuf.begin());
    target = pp.mWorkBuf.data();
  }
  target[0] *= noiseMix;

  LorvekVector<cplx<float>> const& O = ana->mOriCplx;
  LorvekVector<cplx<float>> const& Sn = ana->mvOriCplx_Sin;
  LorvekVector<cplx<float>> const& Rs = ana->mvOriCplx_Res;
  LorvekVector<signed char>& code = ana->mPhaseSyncMarks;
  LorvekVectorDC<float>& fre = ana->mFre;
  auto r = [&](int k) { return k < reset.size() && reset[k]; };
  auto nonSinusoidal = [&](int i) { return binClass(mask, M[i]) == 0 || (transient && r(M[i])); };
  int const nSin = ana->mSinFreq.size();

  int i = 0;
  while (i < P) {
    // Peaks ascend, so the rest of the frame stays as it is. The limit is tested only where a run
    // starts; a run of non-sinusoidal regions that begins below it is scaled to its end.
    if (M[i] > kmax) break;
    if (nonSinusoidal(i)) {
      int j = i + 1;
      while (j < P && nonSinusoidal(j)) ++j;
      int const b1 = j < R.size() ? R[j] : S;
      for (int k = std::max(R[i], 0); k < std::min(b1, S); ++k) {
        if (!pp.mPeakMode) {
          if (std::fabs(noiseMix - 1.0f) > 0.0001f) target[2 * k] *= noiseMix;
        } else {
          target[2 * k] *= peakModeGain(pp, ana, k, sinMix, noiseMix);
        }
      }
      i = j;
      continue;
    }
    int const b0 = std::max(R[i], 0), b1 = std::min(R[i + 1] - 1, S - 1);
    float const s = remixGain(mask, M[i], sinMix, noiseMix);
    int const n = b1 - b0 + 1;
    if (n <= 0) {
      ++i;
      continue;
    }
    auto f = [&](int k) { return k < pp.mRelaxFactor.size() ? pp.mRelaxFactor[k] : 0.0f; };
    auto blendG = [&](int k, float gain) { return f(k) * pp.mRestartAmpFac + (1.0f - f(k)) * pp.mRelaxTo * gain; };
    pp.mPeakCplx2.resize(n);
    bool modelled = false;
    // A stored amplitude that is not positive marks a peak without a usable sinusoid; it is not
    // estimated again but falls through to the residual treatment.
    if (i < nSin && ana->mSinAmp[i] > 0.0) {
      for (int k = b0; k <= b1; ++k) {
        cplx<float> const rs = packedBin(Rs, k), sn = packedBin(Sn, k);
        // With relaxation the restart share applies to the unmixed sum of both parts, and only the
        // remaining share carries the remix gains.
        pp.mPeakCplx2[k - b0] = relax ? (rs + sn) * (f(k) * pp.mRestartAmpFac) + (rs * noiseMix + sn * s) * ((1.0f - f(k)) * pp.mRelaxTo)
                                   : rs * noiseMix + sn * s;
      }
      modelled = true;
    } else if (i >= nSin) {
      double freq = -1.0, amp = 0.0, phase = 0.0, slope = 0.0;
      estimateSinusoidalParams(&pp, ana, sl, i, freq, amp, phase, slope);
      // The estimate is used only if fixSinParFreq accepts it. The frequency is in cycles per
      // sample, so N * freq is the position in bins.
      if (pp.fixSinParFreq(ana, true, i, freq, phase, slope)) {
        getCplxPeakForSlope(ana, sl, pp.mGlobals, phase, slope, N * freq, lorvek::Range<int>(b0, b1), pp.mPeakCplx,
                            static_cast<float>(amp), W, ext.mWinNormFact);
        for (int k = b0; k <= b1; ++k) {
          cplx<float> const o = packedBin(O, k), t = pp.mPeakCplx[k - b0];
          // Subtracting the model and adding it back means that equal gains reproduce the analysed
          // bin times that gain, however well the model fits.
          cplx<float> const mixed = (o - t) * noiseMix + t * s;
          pp.mPeakCplx2[k - b0] = relax ? o * (f(k) * pp.mRestartAmpFac) + mixed * ((1.0f - f(k)) * pp.mRelaxTo) : mixed;
        }
        modelled = true;
      }
    }
    if (!modelled)
      for (int k = b0; k <= b1; ++k) {
        cplx<float> const o = packedBin(O, k);
        pp.mPeakCplx2[k - b0] = relax ? o * blendG(k, noiseMix) : o * noiseMix;
      }
    for (int k = b0; k <= b1; ++k) {
      cplx<float> const x = pp.mPeakCplx2[k - b0];
      float const a = magnitude(x);
      float const p = std::atan2(x.im, x.re);
      // Read before target is written, because without the copy the new phase replaces this one.
      float const before = ph[k];
      target[2 * k] = a;
      target[2 * k + 1] = p;
      // Reassigned frequencies do not come from phase differences, so they are kept, and no phase
      // change is reported for them.
      if (!ext.mReassignedFreqs) {
        if (phaseChange && k < phaseChange->size()) (*phaseChange)[k] = p - before;
        if (k < fre.size() && k < phaseMemory.size()) {
          float const fk = k * pp.mBinWidth;
          // The phase advance beyond that of the bin centre, wrapped to half a turn and converted
          // to Hz, is the offset from the centre: 0.1 radian at 29.84 Hz per radian adds about 3
          // Hz.
          float const d = p - fk * invQ - phaseMemory[k];
          fre[k] = wrapPhase(d) * q + fk;
        }
      }
      if (k < code.size() && std::abs(static_cast<int>(code[k])) > D) code[k] = 0;
    }
    ++i;
  }
  // Done before returning, as the caller then stores the frame's new phases.
  if (toCopy) std::copy(pp.mWorkBuf.begin(), pp.mWorkBuf.begin() + ana->mBD.size(), ana->mBD.begin());
}
}  // namespace

QLN_END_NAMESPACE
