// The envelope application: the transformed-to-original log ratio and phase difference
// applied to a frame's spectrum, with the low cut of upward transpositions, a slew-limited
// phase correction for frames with frequencies, and the energies measured before the change
// restored.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "lorvek/lorvek_error.h"
#include "qln/core/Globals.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/vuf_position.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/envelope/envelope_kernels.h"
#include "qln/modules/envelope/filterFreqLim.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/frames/transposition_means.h"

// Turns the log gains in mEnv into factors on mAmp, adds the phase differences of mEnvPha to mPha,
// then rescales the amplitudes towards the references in mEnvWeights. prepEnvWeights has to store
// those references from the unchanged amplitudes before applyEnv runs. The low cut comes first and
// acts even on a frame without an envelope, while an empty envelope or the end of input skips the
// rest. mPhaEnvState outlives the call, so a frame's phase correction can depend on earlier
// frames.
QLN_BEGIN_NAMESPACE

namespace {
constexpr float kEps = 1.1920929e-7f;
constexpr char const* kWhere = "qln::EnvelopeProcessor::applyEnv";

// Taking away the nearest whole number of turns leaves about [-pi, pi]: 7.0 is 1.11 turns, which
// rounds to 1 and leaves 0.717.
template <class V>
void wrapPhases(V& phase) {
  for (int k = 0; k < phase.size(); ++k) phase[k] -= 6.2831855f * std::round(phase[k] * 0.15915494f);
}

// out[k] = the weights linearly interpolated at k s, end values outside [0, M - 1].
void stretchWeights(LorvekVector<float> const& w, float s, int M, LorvekVector<float>& out) {
  if (w.size() == 0) lorvek::LorvekError("interp1m: nothing to interpolate, input containers xin is empty!\n");
  if (w.size() != M) lorvek::LorvekError("interp1m: sizes of input containers xin and yin do not match!\n");
  if (out.size() != M) out.resize(M);
  for (int k = 0; k < M; ++k) {
    float const x = k * s;
    if (!(x > 0.0f)) out[k] = w[0];
    else if (x >= M - 1)
      out[k] = w[M - 1];
    else {
      // x lies below M - 1 here, so i + 1 is a valid index; k = 3 with s = 0.5 gives x = 1.5, the
      // mean of w[1] and w[2].
      int const i = static_cast<int>(x);
      out[k] = w[i] + (x - i) * (w[i + 1] - w[i]);
    }
  }
}
}  // namespace

void EnvelopeProcessor::applyEnv(DataFrameAna* ana, DataFrameAna const* prev, float sinLevel, float noiseLevel) {
  FrameHeader& h = ana->fhead;
  VectorSlice<float>& amp = ana->mAmp;
  int const last = amp.size() - 1;

  if (mTransLowCut != 0.0f) {
    LorvekVectorDC<double> const& factors = h.mTransposition;
    if (factors.size() == 0) lorvek::LorvekError("min/max_elem called for empty vector \n");
    if (*std::max_element(factors.begin(), factors.end()) > 1.0) {
      if (!h.mHasExt) h.throwError(kWhere, "cannot retrieve extended header info\n");
      float const c = mTransLowCut;
      // A positive setting is a frequency, a negative one a multiple of f0: -0.5 at an f0 of 200
      // cuts up to 100, DC included.
      float const f = c > 0 ? c : std::fabs(c) * static_cast<float>(h.mF0);
      int const k = std::min(last, static_cast<int>(std::nearbyint(std::max(f, 0.0f) / mBinFreq)));
      for (int i = 0; i <= k; ++i) amp[i] = 0.0f;
    }
  }

  EnvComponent<float, false> const& env = ana->mEnv;
  if (env.mData.size() == 0 || h.mEndOfInput) return;
  if (!h.mHasExt) h.throwError(kWhere, "cannot retrieve extended header info\n");
  if (!env.mIsLog) throw InternalError("applyEnv:: this is a bug, the envelope should be in log at this point\n", -1);

  // Bins beyond the shorter of the two keep their amplitude.
  int const M = std::min(amp.size(), env.mData.size());
  if (M > 0) {
    if (mAvx2Kernels && mGlobals && mGlobals->mSseSimple)
      envelope_kernels::scaleByExpAvx2(amp.data(), amp.stride(), env.mData.data(), M);
    else
      envelope_kernels::scaleByExpPlain(amp.data(), amp.stride(), env.mData.data(), M);
  }

  LorvekVectorDC<float> const& envPha = ana->mEnvPha.mData;
  VectorSlice<float>& phase = ana->mPha;
  if (envPha.size() != 0) {
    if (!ana->mFreAllocated) {
      int const n = std::min(phase.size(), envPha.size());
      for (int k = 0; k < n; ++k) phase[k] += envPha[k];
      wrapPhases(phase);
    } else {
      LorvekVector<float>& S = mPhaEnvState;
      if (prev && prev->fhead.mInTime == h.mInTime) {
        // At an unchanged input time the state is not filtered again: S stays as the last call
        // left it and is added below.
        ana->mFre = prev->mFre;
      } else {
        double const step = h.mInFrameStep;
        double const W = h.mWindowSize;
        // With b at 0, or negative from a backward step, an existing state is not filtered and its
        // last correction is added again.
        double const b = std::fabs(step) >= 1.0 && std::fabs(step) < 0.8 * W ? mSampleRate / (2 * M_PI * step) : 0.0;
        if (S.size() == 0) {
          S.resize(envPha.size(), 0.0f);
          filterFreqLim(envPha, S, -1.0f, b, ana->mFre);
        } else if (b > 1.1920928955078125e-7) {
          float const fac = mGlobals ? mGlobals->flag.mMaxFreqDevFac_In_filterFreqLim : 1.0f;
          // A step of 256 in a window of 1024 with fac = 1 gives a limit of pi / 2.
          float const limit = static_cast<float>(fac * 2 * M_PI * step / W);
          filterFreqLim(envPha, S, limit, b, ana->mFre);
        }
      }
      if (S.size() != 0) {
        int const n = std::min(phase.size(), S.size());
        for (int k = 0; k < n; ++k) phase[k] += S[k];
        wrapPhases(phase);
      }
    }
  }

  float const K = static_cast<float>(h.mEnvTransFactor);
  bool const sourceModel = ana->mExSourceFilAmp.mData.size() != 0;
  float const refLow = ana->mEnvWeights[DataFrameAna::eRefLowBandEner];
  if (refLow >= 0 && mEnergyCorrection > 0) {
    float const vuf = static_cast<float>(h.mVUF);
    float v = getPrewarpedVufPosition(mVufPrewarp, K, vuf, static_cast<float>(h.mSinFreqLimit));
    // In this case prepEnvWeights measured up to vuf / K: with K = 0.5 and vuf = 4000, the
    // reference covers 8000 and the energy compared with it 4000.
    if (mVufPrewarp && sourceModel && !mNeedSinPeakModels && K < 1) v = vuf;
    auto bin = [&](double x) { return static_cast<int>(std::clamp(std::nearbyint(x), 0.0, double(std::max(last, 0)))); };
    int const e = bin(v / mBinFreq + 0.5);
    int e2 = -1;
    if (mVufPrewarp && sourceModel && (K > 1 || !mNeedSinPeakModels))
      e2 = bin(std::max(1.0f, 1.0f / K) * vuf / mBinFreq + 0.5);
    float X = 1.0f;
    if (e >= 1) {
      float E = 0.0f;
      for (int k = 0; k <= e; ++k) E += amp[k] * amp[k];
      if (noiseLevel > kEps && sinLevel > kEps && refLow > kEps && E > kEps) {
        X = std::sqrt(refLow / E);
        // The exponent is at most 1 and shrinks as the two levels differ, which weakens the
        // correction: X = 2 at a ratio of 0.25 becomes 1.19.
        if (sinLevel != noiseLevel) X = std::pow(X, std::min(noiseLevel / sinLevel, sinLevel / noiseLevel));
      }
      for (int k = 0; k <= e; ++k) amp[k] *= X;
    }
    int const n = e2 - (e + 1);
    // Fades the correction out above the band instead of stopping at bin e: X = 0.5 and n = 4 give
    // 0.5, 0.625, 0.75 and 0.875. With e2 = -1 nothing runs.
    for (int i = 0; i < n; ++i) amp[e + 1 + i] *= X + i * (1.0f - X) / n;
  }

  float const refLoud = ana->mEnvWeights[DataFrameAna::eRefLoudness];
  float const refWeighted = ana->mEnvWeights[DataFrameAna::eRefWeightedEner];
  if (refLoud > 0 || refWeighted > 0) {
    EnvScalingBase::Weights const* w = mEnvScalingBase ? mEnvScalingBase->weightsFor(mFftSize / 2 + 1) : nullptr;
    if (!w) throw QLNError("qln::EnvelopeProcessor::applyEnv::", "equal-loudness weights missing for this FFT size\n", eQLNError, -1);
    int const B = amp.size();
    double const d = getMeanDilate(h.origTimes * mSampleRate, h.mTransposition);
    // Without segment times the mean dilation is 0: no stretch of the weights then.
    float const s = d > 0 && std::isfinite(d) ? static_cast<float>(1.0 / d) : 1.0f;
    if (refLoud > 0) {
      // A mean dilation of 2 gives s = 0.5, so bin 10 takes the weight of bin 5.
      stretchWeights(w->amp, s, B, mScratchA);
      if (mScratchB.size() != B) mScratchB.resize(B);
      for (int k = 0; k < B; ++k) mScratchB[k] = mScratchA[k] * amp[k];
      LorvekVector<float> const& bands = mBarkBands.getCritBandEner(mScratchB);
      float L = 0.0f;
      for (float eb : bands) L += std::pow(eb, 0.23f);
      if (L > kEps) {
        float const r = refLoud / L;
        for (int k = 0; k < B; ++k) amp[k] *= r * r;
      }
    } else {
      stretchWeights(w->pow, s, B, mScratchA);
      float E = 0.0f;
      for (int k = 0; k < B; ++k) E += mScratchA[k] * amp[k] * amp[k];
      if (E > kEps) {
        // The square root turns an energy ratio into an amplitude gain, so the weighted energy
        // becomes refWeighted again.
        float const g = std::sqrt(refWeighted / E);
        for (int k = 0; k < B; ++k) amp[k] *= g;
      }
    }
  }
}

QLN_END_NAMESPACE
