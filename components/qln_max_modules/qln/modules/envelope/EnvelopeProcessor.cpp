// Construction of the envelope processor from the analysis parameters of its input, its
// sizing, settings report and per-stream reset.
#include "qln/modules/envelope/EnvelopeProcessor.h"

#include <algorithm>
#include <cmath>

#include "qln/core/Globals.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/modules/envelope/envelope_kernels.h"
#include "qln/foundations/QLNMessages.h"

// Turns the analysis parameters of one input into the fields that per-frame envelope work reads,
// sizes the work data for an FFT length and reports the result. The constructor decides which
// features are on and throws on combinations it refuses. setSize relies on those decisions, for
// instance when it prepares Bark bands or the Rd estimator, and print reports from them.
// resetStream touches neither settings nor sizes. Processors given the same Globals share its
// real-time parameters and scaling base, so construction also writes to state outside the object.
QLN_BEGIN_NAMESPACE

namespace {
constexpr char const* kInitWhere = "qln::EnvelopeProcessor::initParams\n";

template <bool Z>
bool readHandler(ParameterHandler<Z>& h, std::string const& text, RtParamVector& rt, int channel, float deflt) {
  // The text has to be stored first, since the init call is not given it as an argument.
  h.mText = text;
  return h.init_nosc_from_local(rt, channel, deflt);
}
}  // namespace

EnvelopeProcessor::EnvelopeProcessor(Globals* globals, ParametresAnalyseur const& pa, bool shapeInvariant,
                                     int channel, int inputIndex)
    : mGlobals(globals),
      mInputIndex(inputIndex),
      mShapeInvariant(shapeInvariant),
      mWarpParams(globals, inputIndex),
      mDynScaleParams(globals, inputIndex),
      mEnvScalingBase(globals ? &globals->mEqualLoudness : nullptr) {
  // Without an engine instance (tests of the owners' decisions) slot defaults go nowhere.
  RtParamVector detached;
  RtParamVector& rt = globals ? globals->mRtParams : detached;

  mEnergyCorrection = pa.mTrVure;
  mEnvTransInHz = pa.mEnvTr;
  mEnvTrans = pa.mEnvTrVal;
  mTranspositionMode = pa.mTransMode;
  mTransLowCut = pa.mTrFilt;
  mTrueEnvelope = pa.mTrueEnv || pa.mEnvCode == 267;  // the true-envelope method's code implies it
  // A true envelope rules out the all-pole flag: code 260 with mTrueEnv set gives mTrueEnvelope
  // true and mAllPoleEnvelope false, while code 260 alone gives the reverse.
  mAllPoleEnvelope = !mTrueEnvelope && (pa.mEnvCode == 260 || pa.mEnvCode == 269);
  mEnvPreservation = pa.mEnvP;
  mUseBarkBands = pa.mEnvPl;
  mGlottalScaling = pa.mEnvGl;
  mDynScaleSmoothFreq = pa.mEnvScalFreq;

  // mEnvScalPar is read in one of two ways. In dynamic mode it feeds the parameter set and
  // mEnvScaling is not read at all; in the other modes it is the text of the mEnvScaling handler.
  if (pa.mEnvScal == EnvScalingBase::MeanEnv_Dynamic) {
    mDynScaleParams.fct_init(pa.mEnvScalPar.c_str(), true);
    if (!mDynScaleParams.hasSource()) throw ParameterFileError(pa.mEnvScalPar, -1);
  } else {
    readHandler(mEnvScaling, pa.mEnvScalPar, rt, channel, 1.0f);
  }
  readHandler(mEnvLevelScaling, pa.mEnvScalPar2, rt, channel, 1.0f);
  if (mEnvScalingBase && mGlobals) mEnvScalingBase->initMeanMode(mGlobals->mEnvCompMutex, pa.mEnvScal);

  mGciEstimation = pa.mEnvGlMrk;
  if (mGciEstimation && (!mEnvPreservation || !mTrueEnvelope))
    throw ParameterError(kInitWhere, "true envelope with phase needed for gci estimation", -1);
  mGCIEstimator.mGCIMethod = pa.mGciAlgorithm;

  mNeedSinPeakModels = pa.mVuRep;
  // The peak models and an open quotient both depend on the true envelope, so either one without
  // it is refused here, before the glottal handlers are read.
  if ((mNeedSinPeakModels || !pa.mEnvGlPar1.empty()) && !mTrueEnvelope)
    throw ParameterError(kInitWhere, CreateMessageString(mMessage, "%s", LookupMessage("analyse-fft:trueenvneeded")), -1);

  // In this order: where two handlers name one slot, the later default stays in it.
  readHandler(mGlottRd, pa.mEnvRd, rt, channel, 1.0f);
  readHandler(mGlottOq, pa.mEnvGlPar1, rt, channel, 0.65f);
  // Peak models need some source description, so Rd falls back to 1 when neither Rd nor the open
  // quotient was given. This has to follow both reads and come before the glottal analysis test
  // below, which looks at mGlottRd again.
  if (mNeedSinPeakModels && !mGlottOq.isInitialised() && !mGlottRd.isInitialised())
    mGlottRd.init_from_local(rt, channel, 1.0f);
  readHandler(mGlottRdTarget, pa.mEnvRdNew, rt, channel, -1.0f);
  readHandler(mGlottOqTarget, pa.mEnvGlNew1, rt, channel, 0.65f);
  readHandler(mGlottAm, pa.mEnvGlPar2, rt, channel, 0.7452f);
  readHandler(mGlottAmTarget, pa.mEnvGlNew2, rt, channel, 0.7452f);
  readHandler(mGlottTa, pa.mEnvGlPar3, rt, channel, 0.038f);
  readHandler(mGlottTaTarget, pa.mEnvGlNew3, rt, channel, 0.038f);

  // An explicitly set mRndVufKe wins. Otherwise the default depends on this processor: false with
  // glottal analysis, true without. The choice is written back to the globals, where the next
  // processor may replace it, so mVufPrewarp keeps this processor's own.
  bool prewarp;
  if ((mGlottOq.isInitialised() || mGlottRd.isInitialised()) && mTrueEnvelope) {
    mGlottalAnalysis = true;
    prewarp = globals && globals->mParams.mRndVufKeSet ? globals->mParams.mRndVufKe : false;
    mRdEstimator.initParams(pa.mEnvRdPar);
    mRdEstimator.mlVerbose = globals && globals->flag.mVerbose;
  } else {
    mGlottalAnalysis = false;
    prewarp = globals && globals->mParams.mRndVufKeSet ? globals->mParams.mRndVufKe : true;
  }
  if (globals) globals->mParams.mRndVufKe = prewarp;
  mVufPrewarp = prewarp;
  // Taken after initParams, so that the pulse model follows the setting the estimator ended up
  // with.
  mLFModel.mlRdConnectLow = mRdEstimator.mlRdConnectLow;

  mGlottalTransform = mGlottRdTarget.isInitialised() || mGlottOqTarget.isInitialised() ||
                      mGlottAmTarget.isInitialised() || mGlottTaTarget.isInitialised();
  if (!pa.mEnvWarp.empty()) mWarpParams.fct_init(pa.mEnvWarp.c_str(), true);
}

void EnvelopeProcessor::setSize(int fftSize, double sampleRate) {
  int const N = fftSize;
  // The bins run from 0 Hz to Nyquist inclusive: an FFT size of 1024 gives 513 bins, 43.07 Hz
  // apart at 44100 Hz.
  int const bins = N / 2 + 1;
  mFftSize = N;
  mSampleRate = sampleRate;
  mSamplePeriod = 1.0 / sampleRate;
  mBinFreq = static_cast<float>(sampleRate / N);
  mAvx2Kernels = envelope_kernels::avx2Available();

  // Also the warp's breakpoint positions, as many as a real-time list can hold.
  mScratchA.reserve(std::max(N, Globals::kEnvWarpMaxPoints));
  mScratchB.reserve(std::max(N, Globals::kEnvWarpMaxPoints));
  mPhaEnvState.reserve(bins);
  mGlottSpec.reserve(bins);
  mGlottMask.reserve(bins);
  for (LorvekVector<float>* v : {&mLFModel.mWFreqs, &mLFModel.mWFreqs2, &mLFModel.mInvWFreqs}) v->reserve(bins);
  mvEnvAmpTransformed.mData.reserve(bins);
  mvEnvPhaTransformed.mData.reserve(bins);
  mScratchD.reserve(bins);
  if (mUseBarkBands) {
    // The bands reach up to 8000 Hz, or to Nyquist when that is lower. With N = 1024 at 44100 Hz
    // the factor is 0.1814 and the limit bin 185; at 8000 Hz the factor is held to 0.5, giving bin
    // 512. The band count is asked for only after init.
    mBarkBands.init(static_cast<int>(std::min(0.5, 8000.0 / sampleRate) * N), mBinFreq);
    mBarkBands.mBandEner.reserve(mBarkBands.bandCount());
  }
  if (mEnvScalingBase && mGlobals) mEnvScalingBase->prepareWeights(mGlobals->mEnvCompMutex, bins, mBinFreq);
  // Rd is estimated only for a glottal Rd track; its residual transforms are many sizes to plan.
  if (mGlottRd.isInitialised()) mRdEstimator.setSize(N);
  mGCIEstimator.setSize(N);

  // Lip radiation: the bin numbers with bin 0 taken as 1.
  LorvekVectorDC<float> radiation(std::max(bins, 1), 1.0f);
  for (int k = 1; k < radiation.size(); ++k) radiation[k] = static_cast<float>(k);
  mRadiationAmp.addComponent(radiation, eEnvRadiation);
  // Having bin 0 at 1 pays off here: its logarithm is 0, where a true zero would give minus
  // infinity.
  for (float& v : radiation) v = std::log(v);
  mRadiationLogAmp.mIsLog = true;
  mRadiationLogAmp.addComponent(radiation, eEnvRadiation);
  // A quarter turn, pi/2: together with an amplitude proportional to frequency this is the
  // response of a differentiator.
  mRadiationPha = 1.5707964f;

  // The smoothing depends on the sample rate and FFT size, so it cannot be set up in the
  // constructor.
  if (mDynScaleParams.hasSource()) mDynScaleParams.mCurr.init_cep_smoothing(mDynScaleSmoothFreq, sampleRate, N);
}

void EnvelopeProcessor::print() {
  auto line = [](char const* key, auto... values) { ComplexParamMess(LookupMessage(key), values...); };
  char const* const kConst = "%.3f";
  if (mDynScaleParams.hasSource()) {
    line("analyse-fft:envscaling", mDynScaleParams.mParamSpec.c_str());
    line("analyse-fft:dynenvscaling_order", mDynScaleParams.mCurr.mCepHalfWidth);
  } else if (mEnvScaling.isInitialised()) {
    line("analyse-fft:envscaling", mEnvScaling.toText(kConst));
    int const mode = mEnvScalingBase ? mEnvScalingBase->mMeanMode : EnvScalingBase::MeanEnv_PercMean;
    if (mode == EnvScalingBase::MeanEnv_PercMean) line("analyse-fft:env_level_scaling_percmean");
    if (mode == EnvScalingBase::MeanEnv_Ener) line("analyse-fft:env_level_scaling_ener");
    if (mode == EnvScalingBase::MeanEnv_MeanLog) line("analyse-fft:env_level_scaling_meanlog");
    line("analyse-fft:env_level_scaling", mEnvLevelScaling.isInitialised() ? mEnvLevelScaling.toText(kConst) : "1.");
  }
  if (mWarpParams.hasSource()) line("analyse-fft:envwarping", mWarpParams.mParamSpec.c_str());
  if (mGciEstimation) line("analyse-fft:gci_method", mGCIEstimator.methodName());
  // From here on only the glottal source is reported. Without a source Rd or open quotient nothing
  // more is printed, even if target parameters were given.
  if (!mGlottOq.isInitialised() && !mGlottRd.isInitialised()) return;

  RtParamVector detached;
  RtParamVector const& rt = mGlobals ? mGlobals->mRtParams : detached;
  auto perFrame = [&line] {
    line("analyse-fft:glotted");
    line("analyse-fft:glottand");
  };
  auto model = [&line](float epsTa, float alpha) {
    line("analyse-fft:glotte", static_cast<double>(epsTa));
    line("analyse-fft:glottan", static_cast<double>(alpha));
  };
  // Rd takes precedence: when both Rd and the open quotient are given, only the Rd description is
  // printed.
  if (mGlottRd.isInitialised() || mGlottRdTarget.isInitialised()) {
    if (mGlottRdTarget.isInitialised())
      line("analyse-fft:glottrdtrans", mGlottRd.toText(kConst), mGlottRdTarget.toText(kConst));
    else
      line("analyse-fft:glottrd", mGlottRd.toText(kConst));
    if (mGlottRd.isConstant()) {
      float const rd = mGlottRd(0.0, rt);
      // A constant positive Rd fixes the pulse shape, so its derived values can be printed once.
      // Zero or a negative value, such as -1, gives no shape to derive, and the estimator's
      // settings are reported instead.
      if (rd > 0.0f) {
        float am, te, ta, epsTa;
        float const alpha = mLFModel.getGlottParsFromRd(rd, am, te, ta, epsTa);
        model(epsTa, alpha);
      } else {
        mRdEstimator.print();
      }
    } else {
      perFrame();
    }
  } else {
    if (mGlottOqTarget.isInitialised())
      line("analyse-fft:glottopencoeftrans", mGlottOq.toText(kConst), mGlottOqTarget.toText(kConst));
    else
      line("analyse-fft:glottopencoef", mGlottOq.toText(kConst));
    if (mGlottAmTarget.isInitialised())
      line("analyse-fft:glottamtransf", mGlottAm.toText(kConst), mGlottAmTarget.toText(kConst));
    else
      line("analyse-fft:glottam", mGlottAm.toText(kConst));
    if (mGlottTaTarget.isInitialised())
      line("analyse-fft:glotttatransf", mGlottTa.toText(kConst), mGlottTaTarget.toText(kConst));
    else
      line("analyse-fft:glottta", mGlottTa.toText(kConst));
    // The derived values depend on all three parameters together, so a single one that varies over
    // time is enough to have them reported as per-frame.
    if (mGlottOq.isConstant() && mGlottAm.isConstant() && mGlottTa.isConstant()) {
      float epsTa;
      float const alpha = mLFModel.getGlottPars(mGlottAm(0.0, rt), mGlottOq(0.0, rt), mGlottTa(0.0, rt), epsTa);
      model(epsTa, alpha);
    } else {
      perFrame();
    }
  }
  // The glottal scaling switch is mentioned only when there is an envelope scaling for it to act
  // on.
  if (mEnvScaling.isInitialised() || mDynScaleParams.hasSource())
    line("analyse-fft:glottscale", LookupMessage(mGlottalScaling ? "general:on" : "general:off"));
}

// The radiation components, bands and shared weights survive, so a restarted stream needs no new
// setSize, which may run only once.
void EnvelopeProcessor::resetStream() {
  mScratchA.clear();
  mScratchB.clear();
  mPhaEnvState.clear();  // a new stream is not slew-limited against the old one
}

QLN_END_NAMESPACE
