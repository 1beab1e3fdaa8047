// The per-frame envelope transformation: the source model taken out, the filter envelope
// warped and transposed, the source kept, scaled or replaced, the level and contrast scaled,
// and the result left as the envelope itself or as its log ratio to the original.
#include <cmath>
#include <string>

#include "qln/foundations/QLNError.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/envelope/scaleAmpEnvelope.h"
#include "qln/modules/frames/DataFrameAna.h"

QLN_BEGIN_NAMESPACE

namespace {
constexpr float kEps = 1.1920929e-7f;
constexpr double kFactorTolerance = 1.1920928955078125e-7;
// The scaling's largest change of an all-pole envelope, 20 dB in natural log. Between its poles
// the model of a tone or of DC lies hundreds of dB under the signal, so its mean level, and
// the scaling around it, are far from the sound's. Factors of 0.5 or 1.5 change by 20 dB a bin
// 40 dB from the mean, as far as a model that follows the sound's spectrum strays.
constexpr float kAllPoleScalingChange = 2.3025851f;

// The component's values into a spectrum slice of the frame, at its stride.
template <class C>
void writeSlice(C const& c, VectorSlice<float>& slice) {
  int const n = std::min(slice.size(), c.mData.size());
  for (int i = 0; i < n; ++i) slice[i] = c.mData[i];
  slice.set_column(c.mData.is_column());
}

void multiplyAll(LorvekVectorDC<float>& v, float s) {
  for (float& x : v) x *= s;
}
}  // namespace

float EnvelopeProcessor::scalingChangeLimit() const {
  return mAllPoleEnvelope ? kAllPoleScalingChange : kUnboundedEnvChange;
}

void EnvelopeProcessor::transformEnvelope(DataFrameAna* ana, PeakProcessor& peaks, bool envelopeOutput,
                                          bool useNormAmp) {
  FrameHeader& h = ana->fhead;
  double const t = h.mInTime;
  EnvComponent<float, false>& env = ana->mEnv;
  EnvComponent<float, true>& envPha = ana->mEnvPha;
  auto valueOf = [&](ParameterHandler<false> const& p) { return p(t, h.mRtParamIndex); };

  if (env.mData.size() == 0) {
    if (h.mEndOfInput) return;
    if ((mEnvScaling.isInitialised() && std::fabs(valueOf(mEnvScaling) - 1.0f) > kEps) || mDynScaleParams.hasSource())
      throw LogicError(" Fft::transformEnvelope:: envelope scaling requested but no envelope available!!", eLogicError, -1);
    if (mEnvLevelScaling.isInitialised() && std::fabs(valueOf(mEnvLevelScaling) - 1.0f) > kEps)
      throw LogicError(" Fft::transformEnvelope:: envelope mean scaling requested but no envelope available!!",
                       eLogicError, -1);
    if (std::fabs(h.mEnvTransFactor - 1.0) > kFactorTolerance)
      throw LogicError(" Fft::transformEnvelope:: envelope transposition requested but no envelope available!!",
                       eLogicError, -1);
    return;
  }
  if (!h.mHasExt) h.throwError("qln::EnvelopeProcessor::transformEnvelope", "cannot retrieve extended header info\n");
  bool const withPhase = mEnvPreservation;
  if (withPhase && envPha.mData.size() == 0)
    throw InternalError("error::transformEnvelope::No phase component present in signal envelope.", -1);

  EnvComponent<float, false>& T = mvEnvAmpTransformed;
  EnvComponent<float, true>& TP = mvEnvPhaTransformed;
  float const normAmp = h.mWinNormFact;
  float const level = mEnvLevelScaling.isInitialised() ? valueOf(mEnvLevelScaling) : 1.0f;

  if (ana->mIsZero) {
    T = env;
    if (withPhase) TP.assignComponent(envPha.mData, envPha.mCont);
    if (mEnvScaling.isInitialised()) {
      float const s = valueOf(mEnvScaling);
      scaleAmpEnvelope(mEnvScalingBase, T.mData, s, level, 1.0f, normAmp, envelopeOutput, useNormAmp, nullptr,
                       scalingChangeLimit());
      if (withPhase) multiplyAll(TP.mData, s);
    }
    if (envelopeOutput) {
      writeSlice(T, ana->mAmp);
      if (withPhase) writeSlice(TP, ana->mPha);
    } else {
      env.assignComponent(T - env, env.mCont, env.mIsLog, ana->mWinEnergyNorm);
      envPha.mData.fill(0.0f);
    }
    return;
  }

  if (mNeedSinPeakModels && mShapeInvariant) replacePeaksFromEnvelope(ana, peaks);

  bool const sourceModel = ana->mExSourceFilAmp.mData.size() != 0;
  EnvComponent<float, true> const& srcPha = ana->mExSourcePha;
  if ((env.mCont & eEnvGlottalSource) && sourceModel) {
    env.remComponent(ana->mExSourceFilAmp);
    if (withPhase) envPha.remComponent(srcPha.mData, srcPha.mCont);
  }

  warpEnvelope(h, static_cast<float>(h.mF0), env, envPha, T, TP);

  if (sourceModel) glottalSourceStep(ana, envelopeOutput);

  bool const dynamic = mDynScaleParams.hasSource();
  if (mEnvScaling.isInitialised() || dynamic) {
    float s = -1.0f;
    FBpf_DynScale* model = nullptr;
    if (dynamic) {
      mDynScaleParams.fct_interpol(h);
      model = &mDynScaleParams.mCurr;
    } else {
      s = valueOf(mEnvScaling);
    }
    scaleAmpEnvelope(mEnvScalingBase, T.mData, s, level, ana->mWinEnergyNorm, normAmp, envelopeOutput, useNormAmp,
                     model, scalingChangeLimit());
    if (withPhase && !model) multiplyAll(TP.mData, s);
  }

  // The source after the scaling, so that the scaling leaves it alone. Output mode adds it
  // only when the source step has not already (glottal scaling puts it in before).
  bool const rd = h.mRd > 0;
  bool const late = envelopeOutput ? !mGlottalScaling : (mGlottalTransform && !mGlottalScaling);
  if (rd && sourceModel && late) {
    T.addComponent(ana->mExSourceFilAmp);
    if (withPhase) TP.addComponent(srcPha.mData, srcPha.mCont);
  }

  if (envelopeOutput) {
    writeSlice(T, ana->mAmp);
    if (withPhase) writeSlice(TP, ana->mPha);
    testEnvelopeContent(T, T, true);
    return;
  }
  testEnvelopeContent(env, T, false);
  env.assignComponent(T - env, env.mCont, env.mIsLog, ana->mWinEnergyNorm);
  if (withPhase) {
    if (TP.mCont != envPha.mCont)
      throw QLNError("EnvComponent::remComponent::", " cannot subtract envelope components that do not match\n",
                     eQLNError, -1);
    LorvekVectorDC<float>& p = envPha.mData;
    int const n = std::min(p.size(), TP.mData.size());
    for (int i = 0; i < n; ++i) p[i] = TP.mData[i] - p[i];
  }
}

QLN_END_NAMESPACE
