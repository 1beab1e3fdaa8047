// The FFT analysis method's construction, its settings taken from the analysis parameters,
// the predicates on them, its factory and its destruction.
#include "qln/modules/analyse/fft/Fft.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "libfft/fft_plan_cache.h"
#include "qln/core/Globals.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/foundations/file_utils.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/module/Module_Analyseur.h"
#include "qln/modules/peaks/PeakProcessor.h"
#include "qln/modules/resample/Module_Resampler.h"

// Turns the analysis parameters into the state of an Fft object and settles which helpers it owns
// and which spectrum form it delivers. The constructor sets up the frame store and parks the stage
// positions at its end; init then fills in the settings, reaching the shared Globals through the
// owning shell. The order inside init matters: output flags come first, then the envelope
// processor whose keeping depends on them, and the spectrum code near the end, since its
// predicates read members set earlier. The predicates compute their answers from current members,
// so they hold once init has assigned those. The destructor gives back the transform caches, which
// are held as raw pointers.
QLN_BEGIN_NAMESPACE

namespace {

constexpr double kNoTime = -4611686018427387904.0;  // -2^62

bool modulationGiven(ModulationParams const& m) {
  return m.mFreqLow != 0 || m.mFreqHigh != 0 || m.mAmpLow != 0 || m.mAmpHigh != 0;
}

// The text up to the first comma, and what follows it (empty without a comma).
std::pair<std::string, std::string> splitAtComma(std::string const& text, bool& hasComma) {
  // Splits at the first comma and leaves later ones in the second part, so a caller can split
  // again: "1,0.5,V" gives "1" and "0.5,V".
  size_t const c = text.find(',');
  hasComma = c != std::string::npos;
  if (!hasComma) return {text, std::string()};
  return {text.substr(0, c), text.substr(c + 1)};
}

}  // namespace

// Bits outside 0x1f00 are ignored, so 0x204 is named like 0x200. A code with two form bits set,
// such as 0x300, matches no case and gets the unknown text.
char const* getCodeName(int code) {
  switch (code & 0x1f00) {
    case 0x100: return LookupMessage("analyse-fft:complex");
    case 0x200: return LookupMessage("analyse-fft:linampphase");
    case 0x400: return LookupMessage("analyse-fft:linampfreq");
    case 0x800: return LookupMessage("analyse-fft:linampfreqps");
    default: return LookupMessage("analyse-fft:unknown");
  }
}

Fft::Fft(Module_Analyseur* shell, int channel) : mChannel(channel), mLastTransTime(kNoTime) {
  mAnalyseur = shell;
  // The store must exist before the next line, which takes its end as the starting position of
  // each stage.
  mFrameStore.emplace(true);
  mFrameIt.fill(mFrameStore->end());
}

Fft::~Fft() {
  lf_free_cache(mTEnvFftList);
  mTEnvFftList = nullptr;
  lf_free_cache(mDemodFftList);
  mDemodFftList = nullptr;
  lf_free_cache(mTdFftList);
  mTdFftList = nullptr;
  lf_free_cache(mEnvFftList);
  lf_free_cache(mLpcFftList);
}

Globals& Fft::globals() const { return *mAnalyseur->mGlobals; }
int Fft::track() const { return mAnalyseur->mCanal; }

// A null processor counts as "no" here and in the next predicate, so callers can pass
// mEnvProc.get() even when init kept no processor.
bool Fft::envDoClassSinusoids(EnvelopeProcessor const* ep) const { return ep && ep->mGlottalAnalysis; }
bool Fft::envNeedSinPeakModels(EnvelopeProcessor const* ep) const { return ep && ep->mNeedSinPeakModels; }

bool Fft::needSinClassification() const {
  return mSinMix.isInitialised() || mTransMode != 0 || mVufOn || mRandomForce || mOutputV || mOutputVuf ||
         envDoClassSinusoids(mEnvProc.get());
}

// The first group asks for this form by itself, with the voicing outputs counting there only when
// demodulation bit 0x1 is set. The remaining reasons count only together with mSynTrans.
bool Fft::needCplxWithTrend() const {
  if (mVufOn || mSinMix.isInitialised() || mTransMode != 0 || ((mOutputV || mOutputVuf) && (mDemodBits & 0x1)))
    return true;
  if (!mSynTrans) return false;
  return envNeedSinPeakModels(mEnvProc.get()) || needSinClassification();
}

bool Fft::needPeakShapeModels() const {
  return (mSinMix.isInitialised() && mUseResidual) || mTransMode != 0 || envNeedSinPeakModels(mEnvProc.get());
}

bool Fft::needTimeReassignment() const { return mSinMix.isInitialised() || mDetectTrans; }

// The test of mOutputV comes first and overrules the rest: with it set, even a request to keep the
// envelope does not call for a processor.
bool Fft::needEnvelopeProcessorWithoutTransposition(EnvelopeProcessor const* ep) const {
  if (mOutputV) return false;
  if (mIsTEnv || mKeepEnv || mSynTrans) return true;
  return ep && ep->transformsEnvelope();
}

int Fft::getTEnvOrder(AnaFrame const& frame) const {
  if (!mTEnvOrderVar.isInitialised()) return mTEnvOrder;
  float const v = mTEnvOrderVar(frame.fhead.mInTime, frame.fhead.mRtParamIndex);
  int const N = mFftSize;
  if (mTEnvOrderIsF0) {
    // A NaN falls through both bounds to the lowest frequency.
    double const lowest = mSampleRate / (N - 2);
    // At 44100 Hz and N = 4096 the lowest frequency is 44100 / 4094, about 10.8 Hz. A maximal f0
    // of 200 Hz gives 44100 / 400 = 110.25, so order 110; the lowest frequency itself gives (N -
    // 2) / 2 = 2047.
    double f = std::isnan(v) ? lowest : std::max(std::min(0.5 * mSampleRate, double(v)), lowest);
    double const o = std::nearbyint(mSampleRate / (2 * f));
    // While the sample rate is still 0, o is 0/0, a NaN that fails both comparisons, and the
    // result is N/2 - 1 instead of an undefined conversion.
    return o >= 0 && o <= N / 2 ? static_cast<int>(o) : N / 2 - 1;  // from 1 to N/2 - 1 once connected
  }
  // Clamped before the conversion, so that NaN and huge values stay defined.
  float const r = std::nearbyint(v);
  return static_cast<int>(std::min(std::max(std::isnan(r) ? 0.0f : r, 0.0f), float((N - 2) / 2)));
}

void Fft::init(ParametresAnalyseur* pa) {
  Globals& g = globals();
  RtParamVector& rt = g.mRtParams;
  Parametres const& p = g.mParams;

  mCode = pa->mAnaCode;
  mEnvMethod = pa->mEnvCode;
  mTEnvDiff = pa->mEnvOrderArg;
  int const requested = pa->mFftSize;
  // Folds the mode to three values: 0 and 2 stay, anything else becomes 1.
  mTransMode = pa->mTransMode == 0 ? 0 : pa->mTransMode == 2 ? 2 : 1;
  mOutputV = pa->mVufOut;
  mOutputVuf = pa->mOutputVuf;
  mKeepEnv = pa->mOutputEnv;
  mSynTrans = pa->mSynTr;

  bool const modulation = modulationGiven(p.mModulation1) || modulationGiven(p.mModulation2);
  // The processor is built on trial because the predicate has to ask it whether it transforms the
  // envelope; if nothing needs it, it is destroyed at the end of init. The predicate also reads
  // mOutputV, mKeepEnv and mSynTrans, which must be set by now.
  auto ep = std::make_unique<EnvelopeProcessor>(&g, *pa, mVufOn, mChannel, track());
  bool const wanted = needEnvelopeProcessorWithoutTransposition(ep.get());
  // An instance that transposes keeps it: envelope preservation follows the pitch change.
  bool const transposes = g.flag.mFlagTrans || g.flag.mEnvTranspGiven;
  if (modulation || transposes || wanted) {
    mEnvProc = std::move(ep);
    // Marks a processor kept merely for modulation or transposition, with no need of its own.
    mEnvProcForced = !wanted;
  }

  if (mStabMatrix.rows() != pa->mStabAr.rows() || mStabMatrix.cols() != pa->mStabAr.cols())
    mStabMatrix.resize(pa->mStabAr.rows(), pa->mStabAr.cols());
  for (int r = 0; r < pa->mStabAr.rows(); ++r)
    for (int c = 0; c < pa->mStabAr.cols(); ++c) mStabMatrix(r, c) = pa->mStabAr(r, c);
  mStabOn = pa->mStabAr.rows() * pa->mStabAr.cols() != 0;
  mMdcFromF0 = pa->mDapParam;

  // Rounds up to a power of two, at least 2: 3000 becomes 4096, and 0 or a negative size becomes
  // 2. Stopping at 2^30 keeps the doubling inside the range of int.
  int n = 2;
  while (n < requested && n < (1 << 30)) n *= 2;
  if (n != requested) ComplexWarning(LookupMessage("analyse-fft:notpower"), requested, n);

  mDemodBits = pa->mVuDem;
  if (mDemodBits & 0x3) {
    // Set up for its rate at connection.
    try {
      mDemodResampler = std::make_unique<Module_Resampler>(&g, mChannel);
    } catch (std::bad_alloc const& e) {
      // bad_alloc derives from std::exception, so its handler has to stand before the general one.
      MessageDie(LookupMessage("general:bad_alloc"), "fft::init resampler", e.what());
    } catch (std::exception const& e) {
      MessageDie("Fft::init::new Module_Resampler::failed\nerror message:: %s\n", e.what());
    }
  }
  mVuNumBands = pa->mVuNumEnt;

  bool comma = false;
  auto const errlev = splitAtComma(pa->mVuErrLev, comma);
  mNoiseErrLevel.mText = errlev.first;
  mNoiseErrLevel.init_from_local(rt, mChannel, 0.1f);
  // Without a comma the fade handler is left as constructed.
  if (comma) {
    mNoiseErrLevelFade.mText = errlev.second;
    mNoiseErrLevelFade.init_from_local(rt, mChannel, 0.0f);
  }
  mVuRth = pa->mVuRth;
  mVuRthParsA = pa->mVuFrLow;
  mVuRthParsB = pa->mVuFrHigh;
  mVuFac = pa->mVuFac;
  if (!(mDemodBits & 0x8)) {
    mSinPartForce.mText = pa->mVuF0Lim2;
    mSinPartForce.init_from_local(rt, mChannel, 1.0f);
    // The lower limit is read only when the forcing parameter is in use; demodulation bit 0x8
    // skips both.
    if (mSinPartForce.isInitialised()) mLowSinParLim.init_nosc_from_local(pa->mVuF0Lim1, rt, mChannel, 0.0f);
  }
  mVuWork.reserve(10);

  mFftSize = n;
  mLpcOrder.mText = pa->mLpcOrder;
  mLpcOrder.init_from_local(rt, mChannel, 30.0f);
  // Uses the rounded size n, not the requested one, so the order stays below the transform length.
  mTEnvOrder = std::min(pa->mEnvOrder, n - 1);
  mTEnvOrderF0 = pa->mEnvOrderF0;
  mTEnvOrderAuto = pa->mEnvOrderPlus;

  if (mEnvProc && mEnvProc->mTrueEnvelope) {
    mTrueEnv = std::make_unique<TrueEnvData>();
    // Bits 0x1 and 0x4 exclude each other and 0x1 wins. A mode of 0x5 loses 0x4 and ends as 0x801,
    // or 0xC01 with envelope preservation; a mode of 0x4 ends as 0x804.
    int bits = pa->mEnvMo;
    if (bits & 0x1) {
      mTrueEnv->mOrderFactor = 1.2;
      mTrueEnv->mWindowMode = 3;
      bits &= ~0x4;
    } else if (bits & 0x4) {
      mTrueEnv->mOrderFactor = 1.8;
      mTrueEnv->mWindowMode = 16;
      bits &= ~0x1;
    } else {
      mTrueEnv->mOrderFactor = 1.0;
      mTrueEnv->mWindowMode = 0;
      bits &= ~0x5;
    }
    bits |= 0x800;
    if (mEnvProc->mEnvPreservation) bits |= 0x400;
    mTrueEnv->mFlags = bits;
    if (mEnvMethod == 267) mTEnvFftList = lf_create_cache();
    mTrueEnv->mMaxIter = 200;
    mTEnvOrderAutoScal = pa->mEnvF0Sc;
  }

  mPreserveTrans = pa->mPhaseModeOn;
  mStartWithTrans = pa->mPhaseMode2;
  // Preserving transients needs them detected, so either request switches detection on. The beat
  // list below is opened only in that case.
  mDetectTrans = mPreserveTrans || pa->mTransDetForOutput;
  mBeatPosFile = pa->mTdBeatPos;
  if (mDetectTrans && !mBeatPosFile.empty()) {
    // name,depth,width,subdivisions: the depth in deviations of the confidence, the width in
    // seconds of the dip around each beat.
    mBeatDepth = pa->mTdBeatPos1;
    mBeatWidth = pa->mTdBeatPos2;
    mBeatSubdiv = static_cast<int>(pa->mTdBeatPos0);
    // Read at connection, so that a bad list is refused before the stream starts.
    openParamFile(mBeatPosFile.c_str(), mBeatPosStream, false);
  }

  mNoTransSync = pa->mTdNoSync;
  mPeakProc = std::make_unique<PeakProcessor>(&g, *pa, mChannel, track());
  mKeepUVA = pa->mKeepUV;
  mKeepUVB = pa->mKeepUV2;
  mAdaptStepAtTransients = g.mCanal[track()].mStepDefault && mPreserveTrans;
  mRandomForce = p.mRndForce;
  mMinMaxFactor = pa->mPdMinMax;
  mTdDurFac = pa->mTdDurFac;

  mTdMinAmpLevel.init_nosc_from_local(pa->mTdMinA, rt, mChannel, 0.0f);
  mTdMinRelLevel.init_nosc_from_local(pa->mTdMinRen, rt, mChannel, 0.0f);
  mTdMinOffset = pa->mTdMinOff;
  mTdKsc = pa->mTdKsc;
  mTdMaxKeep = pa->mTdMaxKeep;
  mPsFac = pa->mPsFac;

  // The text has up to three parts: "1,0.5,F3000" gives the sinusoid level "1", the noise level
  // "0.5" and mMixBelowN = 3000. A third part starting with V sets mMixBelowVuf instead, and other
  // letters are ignored.
  auto const remix = splitAtComma(pa->mVuRemix, comma);
  mSinMix.init_nosc_from_local(remix.first, rt, mChannel, 1.0f);
  if (mSinMix.isInitialised()) {
    if (!comma) {
      mNoiseMix.init_nosc_from_local(std::string(), rt, mChannel, 1.0f);
    } else {
      bool more = false;
      auto const rest = splitAtComma(remix.second, more);
      mNoiseMix.mText = rest.first;
      mNoiseMix.init_from_local(rt, mChannel, 1.0f);
      if (more && !rest.second.empty()) {
        if (rest.second[0] == 'V') mMixBelowVuf = true;
        else if (rest.second[0] == 'F')
          mMixBelowN = static_cast<float>(std::atof(rest.second.c_str() + 1));
      }
    }
  }

  mUseResidual = pa->mVuRes;
  mPeakSlopeCount = pa->mVuPeakSt;
  mPeakSlopeMax = pa->mVuPeakSt2;
  mPeakSlopeOversampling = pa->mVuPeakStPow;
  mTEnvOrderVar.init_nosc_from_local(pa->mTrueEnvOrder, rt, mChannel, 0.0f);
  mTEnvOrderIsF0 = pa->mTrueEnvOrderF0Max;
  if (mEnvMethod == 257) MessageDie("ERROR preserve envelope using discrete cepstre not yet implemented \n");

  mTdAlgorithm = pa->mTdInt;
  // Modes other than 0 and 5 are refused, but only when detection is on.
  if (mDetectTrans && mTdAlgorithm != 0 && mTdAlgorithm != 5)
    MessageDie("Unsupported transient detection mode selected %d \n", mTdAlgorithm);
  mTdAct = std::fabs(pa->mTdAct);
  mTdHis = pa->mTdHis;
  mTdHarmParts = pa->mTdHarmBd;
  mTDHarmBWFac = pa->mTdHarmBwFac;
  mTdAuxLevel = pa->mTdHarmIntegration;
  // The offset is bounded below by minus the act length: with mTdAct = 2, -3 becomes -2 while 0.5
  // stays.
  mTdHoff = std::max(-std::fabs(pa->mTdAct), pa->mTdHoff);
  mTdEvalStrength = pa->mTdEvStre;
  mTdEvalExp = pa->mTdEvExp;
  // Stored squared: 2.5 becomes 6.25, which is also the member's initial value, kept when the
  // parameter is not positive.
  if (pa->mTdG > 0) mTdConfidence = pa->mTdG * pa->mTdG;
  mTdThreshFac = pa->mTdThresh;
  mTdHarmCoverCrit = pa->mTdHarmCriterion;
  // Falls back to the general threshold factor, which therefore has to be assigned first.
  mTdHarmThreshFac = pa->mTdHarmThresh > 0 ? pa->mTdHarmThresh : mTdThreshFac;
  mTdHarmCoverLimit = pa->mTdHarmCoverage;
  mTdBandEnt = pa->mTdNumEnt;
  mTdBandLow = pa->mTdBandLow;
  mTdBandHigh = pa->mTdBandHigh;
  mTdClickLen = pa->mTdDeclick;

  ParametresCanal const& c0 = g.mCanal[0];
  // Selecting a channel reduces the input to one. For track 1 its own settings can lower the count
  // further: 6 channels against a count of 2 gives 2, while a count of 0 is ignored.
  int nch = c0.mChanSelected ? 1 : g.mNumChannels;
  if (track() == 1) {
    ParametresCanal const& c1 = g.mCanal[1];
    if (c1.mChanSelected) nch = 1;
    else if (c1.mChannelCount != 0 && c1.mChannelCount < nch)
      nch = c1.mChannelCount;
  }

  bool const icps = p.mIcpsArg > 0 && nch > 1;
  // These features need form 0x800 whatever code was requested. The weaker needs in the else
  // branch only lift 0x100 to 0x200 and leave other codes alone. The predicates read mEnvProc,
  // mSinMix, mUseResidual and mTransMode, so this must follow their setup.
  if (pa->mTransDetForOutput || mPreserveTrans || mVufOn || (mSinMix.isInitialised() && mUseResidual) ||
      mTransMode != 0 || envNeedSinPeakModels(mEnvProc.get()) || (mSynTrans && needSinClassification()) || icps)
    mCode = 0x800;
  else if (((mEnvProc && mEnvProc->transformsEnvelope()) || mSynTrans || needSinClassification()) && mCode == 0x100)
    mCode = 0x200;

  mIcpsFreq = p.mIcpsArg;
  mIcpsChannels = LorvekVector<int>();
  mIcpsChannels.resize(p.mIcpsChannels.size());
  for (int i = 0; i < p.mIcpsChannels.size(); ++i) mIcpsChannels[i] = p.mIcpsChannels[i];
  mIcpsChannels.set_column(p.mIcpsChannels.is_column());
  mIcpsChannels.set_text(p.mIcpsChannels.is_text());
  // With a synchronisation frequency but no list, the channels 0 to nch - 1 are all taken.
  if (mIcpsChannels.empty() && mIcpsFreq > 0) {
    mIcpsChannels.resize(std::max(nch, 0));
    for (int i = 0; i < nch; ++i) mIcpsChannels[i] = i;
  } else if (!mIcpsChannels.empty()) {
    // Channels are counted from 0 here but from 1 in the message: with two channels, an entry of 2
    // is reported as 3 outside 1 to 2.
    int const largest = *std::max_element(mIcpsChannels.begin(), mIcpsChannels.end());
    if (largest >= nch) {
      std::string text;
      throw ParameterError("leccmd::\n",
                           CreateMessageString(text, LookupMessage("leccmd:parameterrangei"), 1, nch,
                                               "-icps channel list", largest + 1),
                           -1);
    }
  }
  mChannelSlots.reserve(std::max(nch, 0));
  mSyncCurrent.reserve(std::max(nch, 0));
  mSyncNext.reserve(std::max(nch, 0));
  mWordA = mWordB = 0;
  // Copied last, so that the output carries the code after the adjustments above.
  mOutCode = mCode;
}


QLN_END_NAMESPACE
