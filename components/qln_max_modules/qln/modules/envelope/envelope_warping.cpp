// Envelope warping: the frame's breakpoints or its envelope transposition factor turned into
// target and original bin positions, and the resampling of the envelope along them.
#include <algorithm>
#include <cmath>

#include "lorvek/lorvek_interp.h"
#include "qln/core/Globals.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/envelope/envelope_kernels.h"
#include "qln/modules/frames/FrameHeader.h"

// Builds a piecewise-linear map from output bins (target) to the input positions they are read
// from (original), and resamples the envelope along it. warpEnvelope fills the shared scratch
// vectors T and O from the frame's breakpoints, the transposition factor or both, then passes them
// to freqDistort, which works segment by segment. The factor multiplies original positions, so a
// factor above 1 moves envelope features down. getMaxLoc refines the first spectral peak when the
// transposition boundary is tied to it.
QLN_BEGIN_NAMESPACE

namespace {
// A factor this close to 1 counts as no transposition.
constexpr double kFactorTolerance = 1.1920928955078125e-07;  // 2^-23
constexpr float kFltEps = 1.1920929e-07f;

// Hz to bin positions, in double, stored as float.
void toBins(LorvekVector<float> const& hz, double binsPerHz, LorvekVector<float>& bins) {
  if (bins.size() != hz.size()) bins.resize(hz.size());
  for (int i = 0; i < hz.size(); ++i) bins[i] = static_cast<float>(static_cast<double>(hz[i]) * binsPerHz);
}

void setPoints(LorvekVector<float>& v, std::initializer_list<float> points) {
  if (v.size() != static_cast<int>(points.size())) v.resize(static_cast<int>(points.size()));
  int i = 0;
  for (float p : points) v[i++] = p;
}

}  // namespace

// Offset of a peak's top from its middle bin, taken from the vertex of a parabola through three
// neighbouring values. For 1, 4 and 2 the logs give g = -1.5 ln 2, and the result is 0.5 ln 2 / (3
// ln 2) = 1/6 bin towards the larger neighbour.
float getMaxLoc(float a, float b, float c) {
  if (std::max(a, b) * kFltEps > std::fabs(a - b) && std::max(a, c) * kFltEps > std::fabs(a - c)) return 0.0f;
  double x1 = a, x2 = b, x3 = c;
  constexpr double kMinNormal = 2.2250738585072014e-308;
  // If one value is zero or negative, the parabola is fitted to the values themselves.
  if (x1 > kMinNormal && x2 > kMinNormal && x3 > kMinNormal) {
    x1 = std::log(x1);
    x2 = std::log(x2);
    x3 = std::log(x3);
  }
  double const g = (x1 - 2.0 * x2 + x3) * 0.5;
  // Points almost on a straight line put the vertex far away, so the middle bin stands.
  if ((std::fabs(a) + std::fabs(c)) * kFltEps > std::fabs(g)) return 0.0f;
  return static_cast<float>(-((x3 - x1) * 0.5) / (2.0 * g));
}

// T and O pair up by index and T must not decrease. in and out must be different vectors, because
// a segment can read bins that an earlier one has already written.
void freqDistort(LorvekVector<float> const& T, LorvekVector<float> const& O, LorvekVectorDC<float> const& in,
                 LorvekVectorDC<float>& out, bool avx2) {
  if (T.size() != O.size())
    throw InternalError("freqDistort::Target and Original frequency warping vectors have different size\n", -1);
  int const L = in.size();
  if (T.size() == 0) {
    out = in;
    return;
  }
  // The smallest target above 0 or the largest below the last bin leaves bins uncovered.
  float tmin = T[0], tmax = T[0];
  for (float t : T) {
    tmin = std::min(tmin, t);
    tmax = std::max(tmax, t);
  }
  if (tmin > 0.0f || tmax < static_cast<float>(L - 1))
    throw InternalError("freqDistort::Target frequency warping vector has to cover the complete frequency axis\n", -1);
  if (out.size() != L) out.resize(L);
  out.set_column(in.is_column());
  for (int s = 0; s + 1 < T.size(); ++s) {
    float const t0 = T[s], t1 = T[s + 1], o0 = O[s], o1 = O[s + 1];
    // Two equal targets mark a jump in the map; the segment has no width and its slope would
    // divide by zero.
    if (t0 == t1) continue;
    if (t0 > t1) throw ParameterFileError(LookupMessage("envelope-warp:targfreq_decreasing"), -1);
    // The tiny widening keeps a bin that rounding has pushed just outside its breakpoint. A start
    // of 10.5 gives lo = 11 and d = 0.5; where lo lands slightly below t0, d is held at 0.
    int lo = static_cast<int>(std::ceil(t0 * 0.9999999f));
    int hi = static_cast<int>(std::floor(t1 * 1.0000001f));
    lo = std::clamp(lo, 0, L - 1);
    hi = std::clamp(hi, 0, L - 1);
    // A segment can lie between two bins: 10.2 to 10.8 gives lo = 11 and hi = 10.
    if (hi < lo) continue;
    if (t0 == o0 && t1 == o1) {
      for (int k = lo; k <= hi; ++k) out[k] = in[k];
      continue;
    }
    float const slope = (o1 - o0) / (t1 - t0);
    float const d = std::max(static_cast<float>(lo) - t0, 0.0f);
    // Both directions give the same values; the order only matters to an interpolator
    // that needs rising positions.
    if (avx2)
      envelope_kernels::resampleSegmentAvx2(in.data(), L, o0, d, slope, lo, hi, out.data());
    else
      envelope_kernels::resampleSegmentPlain(in.data(), L, o0, d, slope, lo, hi, out.data());
  }
}

void EnvelopeProcessor::warpEnvelope(FrameHeader const& header, float f0, EnvComponent<float, false> const& inAmp,
                                     EnvComponent<float, true> const& inPha, EnvComponent<float, false>& outAmp,
                                     EnvComponent<float, true>& outPha) {
  if (inAmp.mData.size() == 0)
    throw LogicError(" qln::EnvelopeProcessor::warpEnvelope:: envelope transformation requested but no envelope available!!",
                     eLogicError, -1);
  double const factor = header.mEnvTransFactor;
  // On inputs other than the first, a set mTranspositionMode switches the factor off.
  bool const factorWarp = std::fabs(factor - 1.0) > kFactorTolerance && !(mInputIndex != 0 && mTranspositionMode != 0);
  int const half = mFftSize / 2;
  LorvekVector<float>& T = mScratchA;
  LorvekVector<float>& O = mScratchB;

  if (mWarpParams.hasSource()) {
    mWarpParams.fct_interpol(header);
    // At 44100 Hz and an FFT size of 4096, 1000 Hz becomes bin 92.9.
    double const binsPerHz = static_cast<double>(mFftSize) / mSampleRate;
    toBins(mWarpParams.mCurr.mTargFreq, binsPerHz, T);
    toBins(mWarpParams.mCurr.mOrigFreq, binsPerHz, O);
    if (factorWarp) {
      // The factor stacks on the breakpoints: a target reading original bin 120 reads bin 180 at
      // factor 1.5. Without breakpoints a straight line over the axis replaces them; without a
      // factor as well, T stays empty and freqDistort copies.
      if (O.size() > 0) {
        for (float& o : O) o = static_cast<float>(o * factor);
      } else {
        setPoints(T, {0.0f, static_cast<float>(half)});
        setPoints(O, {0.0f, static_cast<float>(half * factor)});
      }
    }
  } else if (!factorWarp) {
    outAmp = inAmp;
    outPha = inPha;
    return;
  } else if (mEnvTrans > kFltEps) {
    float E;
    // mEnvTrans is a frequency in Hz or a multiple of f0. A negative f0 leaves only the peak
    // search below, unless the value is in Hz.
    if (f0 >= 0.0f || mEnvTransInHz) {
      float const x = mEnvTransInHz ? mEnvTrans : mEnvTrans * f0;
      E = static_cast<float>(static_cast<double>(x) * mSamplePeriod * mFftSize);
    } else {
      // A multiple of the first spectral peak's position.
      LorvekVectorDC<float> const& v = inAmp.mData;
      int const L = v.size();
      int m = L < 3 ? 1 : L - 1;
      // Takes the first local maximum, at the left edge of a plateau; without one, m stays at the
      // last bin.
      for (int i = 1; i + 1 < L; ++i) {
        if (v[i] > v[i - 1] && v[i] >= v[i + 1]) {
          m = i;
          break;
        }
      }
      float const w = (m >= 1 && m + 1 < L) ? getMaxLoc(v[m - 1], v[m], v[m + 1]) : 0.0f;
      E = mEnvTrans * (static_cast<float>(m) + w);
    }
    // A boundary beyond the Nyquist bin would leave no band to transpose and fail every
    // frame; keep it on the axis.
    E = std::clamp(E, 0.0f, static_cast<float>(half));
    // Bins up to E are copied and the rest is stretched to end at half * factor. With half = 2048,
    // E = 500 and factor 1.2 the upper slope is 1957.6 / 1548 = 1.265, so bin 1000 reads position
    // 1132.3.
    setPoints(T, {0.0f, E, static_cast<float>(half)});
    setPoints(O, {0.0f, E, static_cast<float>(half * factor)});
  } else {
    setPoints(T, {0.0f, static_cast<float>(half)});
    setPoints(O, {0.0f, static_cast<float>(half * factor)});
  }

  bool const avx2 = mAvx2Kernels && mGlobals && mGlobals->mSseSimple;
  freqDistort(T, O, inAmp.mData, outAmp.mData, avx2);
  outAmp.mCont = inAmp.mCont;
  outAmp.mIsLog = inAmp.mIsLog;
  outAmp.mEnerNormFact = inAmp.mEnerNormFact;
  // Without preservation outPha is left as the caller passed it.
  if (mEnvPreservation) {
    freqDistort(T, O, inPha.mData, outPha.mData, avx2);
    outPha.mCont = inPha.mCont;
  }
}

QLN_END_NAMESPACE
