// The FFT analysis's settings report: one catalogue line per setting, in a fixed order, with
// the lines of transient detection, voicing and envelope only where they apply.
#include <cmath>
#include <string>

#include "libfft/SWindow.h"
#include "qln/core/Globals.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/foundations/TranspositionReport.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/analyse/fft/f_erf.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/module/Module_Analyseur.h"
#include "qln/modules/peaks/PeakProcessor.h"

// Writes the analysis settings as text lines, taking each line's wording from the message
// catalogue by key and filling in the current values. fct_print is the entry. It first derives the
// bin width, the resolution and the window length that later lines reuse, then walks the sections
// and skips those whose feature is off. Time-varying parameters go through HandlerLine, which
// picks the single-value or the range wording. The true envelope section is more than a report:
// printTEnvInfo also sets up the envelope data again, because one of its lines shows a result of
// that setup.
QLN_BEGIN_NAMESPACE

namespace {

char const* onOff(bool on) { return LookupMessage(on ? "general:on" : "general:off"); }

// The catalogue text goes through "%s" rather than being used as the format, so a percent sign in
// it prints as it stands. A call with no values picks this overload over the template below.
void line(char const* key) { ComplexParamMess("%s", LookupMessage(key)); }

// Here the catalogue text itself is the format, so number, order and type of the values must match
// its conversions. The compiler can't check this, since the text is looked up at run time; that is
// why callers cast float settings to double and leave counts as int.
template <class... A>
void line(char const* key, A... values) {
  ComplexParamMess(LookupMessage(key), values...);
}

// The forms of a handler's line: its value at time 0, or with the range key its range.
struct HandlerLine {
  // Both members are references, so a HandlerLine must not outlive the parameter and the parameter
  // vector; the callers below build it as a temporary for one call.
  ParameterHandler<false> const& h;
  RtParamVector const& rt;

  void value(char const* key) const { line(key, static_cast<double>(h(0.0, rt))); }
  // The bounds come from the handler itself and need no time or parameter vector, unlike the
  // single value above.
  void range(char const* key2) const {
    line(key2, static_cast<double>(h.minValue()), static_cast<double>(h.maxValue()));
  }
  // Single or range: by the handler's points and slot.
  void formS(char const* key, char const* key2) const {
    // A handler with fewer than two points still gets the range line when its slot is 0 or higher,
    // as the value at time 0 alone would not describe it.
    if (h.numPoints() < 2 && h.slot() < 0) value(key);
    else
      range(key2);
  }
  // Active, single or range.
  void formG(char const* key, char const* key2) const {
    if (h.isConstant()) value(key);
    else
      range(key2);
  }
  // Zero while inactive.
  void formZ(char const* key, char const* key2) const {
    // The handler is not evaluated while uninitialised; the single-value key is printed with 0
    // instead.
    if (!h.isInitialised()) line(key, 0.0);
    else
      formG(key, key2);
  }
  // Off while inactive.
  void formO(char const* key, char const* key2, char const* keyStr) const {
    // The off state has its own key because its text takes a string, where the other two take
    // numbers.
    if (!h.isInitialised()) line(keyStr, onOff(false));
    else
      formS(key, key2);
  }
};

}  // namespace

// Needs a non-null mTrueEnv, which fct_print checks before the call. The shell argument is unused.
void Fft::printTEnvInfo(Module_Analyseur*) {
  Globals& g = globals();
  TrueEnvData& te = *mTrueEnv;
  line("analyse-fft:tenv_cepwin", LookupMessage(te.mWindowMode == 3    ? "window:hamming"
                                                : te.mWindowMode == 16 ? "window:nuttall4_30"
                                                                       : "window:rectangular"));
  int const bits = te.mFlags;
  line("analyse-fft:tenv_mellog", onOff(bits & 0x2));
  line("analyse-fft:tenv_noctrl", onOff(bits & 0x8));
  line("analyse-fft:tenv_presmooth", onOff(bits & 0x200));
  // The factor has a meaning only with presmoothing on, so its line depends on the same bit as the
  // line above.
  if (bits & 0x200) line("analyse-fft:tenv_presmooth_fac", te.mPresmoothFactor);
  line("analyse-fft:tenv_nofast", onOff(bits & 0x10));
  line("analyse-fft:tenv_meanampunvoiced", onOff(bits & 0x100));
  line("analyse-fft:tenv_ctrlsqrt", onOff(bits & 0x40));
  // Reported as on only if the bit is set, an envelope processor exists and that processor has its
  // preservation switched on; the bit alone is not enough.
  line("analyse-fft:tenv_keepphas", onOff((bits & 0x400) && mEnvProc && mEnvProc->mEnvPreservation));
  line("analyse-trueenv:diff", static_cast<double>(mTEnvDiff));
  // Names what a time-varying order's text stands for, a maximum f0 or an order. The fixed forms
  // print both numbers instead and don't need it.
  char const* orderKind = mTEnvOrderIsF0 ? "f0max" : "order";
  if (!mTEnvOrderAuto) {
    if (!mTEnvOrderVar.isInitialised()) line("analyse-fft:tenvorder", mTEnvOrder, mTEnvOrderF0);
    else
      line("analyse-fft:tenvordervar", mTEnvOrderVar.text().c_str(), orderKind);
  } else {
    if (!mTEnvOrderVar.isInitialised()) line("analyse-fft:tenvorderauto", mTEnvOrder, mTEnvOrderF0);
    else
      line("analyse-fft:tenvorderautovar", mTEnvOrderVar.text().c_str(), orderKind);
    line("analyse-fft:tenvorderautoscal", static_cast<double>(mTEnvOrderAutoScal));
  }
  // This changes the envelope data and is not just output. The window length is stored before init
  // runs, and mReducedSize is read only after it, so the three lines must keep their order.
  te.mWindowLength = g.mMaxWindowSize[track()];
  te.init(mTEnvOrder, mFftSize);
  line("analyse-fft:trueenvfft", te.mReducedSize);
}

void Fft::fct_print(Module_Analyseur* shell) {
  Globals& g = globals();
  RtParamVector const& rt = g.mRtParams;
  int const N = mFftSize;
  double const B = mBinWidth;
  // Resolution in the same unit as the bin width: a factor of 2 with bins of 10 Hz gives 20 Hz.
  // The transient band lines below reuse it.
  double const W = mtdBWSing * B;
  std::vector<SWindow> const& windows = g.mWindows[track()];
  // Length of the last window of this track, or 0 if there is none, in which case the transient
  // times below all print as 0.
  int const L = windows.empty() ? 0 : windows.back().size();
  double const sr = shell->mRate;

  ComplexMessage("\n%s\n", LookupMessage(mIsTEnv ? "analyse-fft:moduletype_tenv" : "analyse-fft:moduletype"));
  line("window:windowtype", windows.empty() ? "" : windows.back().name());
  line("analyse-fft:fftsize", N);
  // A real signal's spectrum has N/2 + 1 distinct bins, both ends included: 4096 gives 2049.
  line("analyse-fft:nchans", N / 2 + 1);
  line("analyse-fft:specdef", B);
  line("analyse-fft:specres", W);
  if (g.flag.mFlagTrans && mTransMode != 0) {
    Print_Transposition_Params(static_cast<TranspositionModeE>(mTransMode), g.mBreakPoints);
    line("analyse-fft:vu_peaksl_num_slopes", mPeakSlopeCount);
    line("analyse-fft:vu_peaksl_max_slope", mPeakSlopeMax);
  }
  // Preservation is tested first, so with both flags set only the preserving mode is named. The
  // details that follow still depend on mDetectTrans.
  line("analyse-fft:transientmode", mPreserveTrans ? LookupMessage("analyse-fft:preservetrans")
                                    : mDetectTrans ? LookupMessage("analyse-fft:detecttrans")
                                                   : onOff(false));
  if (mDetectTrans) {
    line("analyse-fft:trpars");
    line("analyse-fft:trbandent", static_cast<double>(mTdBandEnt), mTdBandEnt * W);
    line("analyse-fft:bandwsing", W);
    line("analyse-fft:histnumbands", mTdHistBands);
    // The stored confidence is a squared deviation. A value of 4 gives 2 sigmas, and 1 - erf(2 /
    // sqrt 2) is about 0.0455, the chance of a normal value lying further out on either side.
    double const sigmas = std::sqrt(double(mTdConfidence));
    line("analyse-fft:trconfidence", 1.0 - f_erf(static_cast<float>(sigmas / 1.4142135)), sigmas);
    line("analyse-fft:trthreshfac", static_cast<double>(mTdThreshFac));
    line("analyse-fft:trevalstrength", mTdEvalStrength);
    // An upper bin not above the lower one means no upper limit, and half the sample rate is shown
    // instead: both at 0 with a rate of 44100 prints 0 to 22050.
    if (mTdBandHigh > mTdBandLow) line("analyse-fft:tdbandlimits", mTdBandLow * B, mTdBandHigh * B);
    else
      line("analyse-fft:tdbandlimits", mTdBandLow * B, sr * 0.5);
    line("analyse-fft:minmaxfactor", static_cast<double>(mMinMaxFactor));
    line("analyse-fft:start_with_trans", onOff(mStartWithTrans));
    HandlerLine{mTdMinAmpLevel, rt}.formZ("analyse-fft:tdminamplevel", "analyse-fft:tdminamplevel2");
    HandlerLine{mTdMinRelLevel, rt}.formZ("analyse-fft:tdminrellev", "analyse-fft:tdminrellev2");
    line("analyse-fft:tdminoffset", static_cast<double>(mTdMinOffset));
    // The keep time is shown only if it is not negative and at least one of the three minimum
    // criteria is in use.
    if (mTdMaxKeep >= 0 && (mTdMinOffset > 0 || mTdMinAmpLevel.isInitialised() || mTdMinRelLevel.isInitialised()))
      line("analyse-fft:tdmaxkeeptime", mTdMaxKeep);
    line("analyse-fft:tdevalexp", static_cast<double>(mTdEvalExp));
    // These three settings are stored as multiples of the window length, so 0.5 with a window of
    // 2000 samples prints 1000.
    line("analyse-fft:avtranstime", mAvTransTime * L);
    line("analyse-fft:acttime", mActTime * L);
    line("analyse-fft:histtime", mHistTime * L);
    line("analyse-fft:harmtrbands", onOff(mTdHarmBands != 0));
    if (mTdHarmParts != 0) {
      line("analyse-fft:harmcovercrit", mTdHarmCoverCrit != 0 ? "energy coverage" : "bin coverage");
      line("analyse-fft:harmtrbands_numparts", mTdHarmParts);
      line("analyse-fft:harmtrbands_bw", W);
      line("analyse-fft:harmtrthreshfac", static_cast<double>(mTdHarmThreshFac));
      line("analyse-fft:harmtrcoverlimit", static_cast<double>(mTdHarmCoverLimit));
    }
    // Reached only with detection on as well. The handlers belong to the peak processor, which
    // therefore has to exist whenever transients are preserved.
    if (mPreserveTrans) {
      HandlerLine{mPeakProc->mAmpFacParam, rt}.formG("analyse-fft:trampfac", "analyse-fft:trampfac2");
      if (mPeakProc->mRelaxParam.isInitialised()) {
        HandlerLine{mPeakProc->mRelaxParam, rt}.formG("analyse-fft:trrelax", "analyse-fft:trrelax2");
        HandlerLine{mPeakProc->mRelaxToParam, rt}.formG("analyse-fft:trrelaxto", "analyse-fft:trrelaxto2");
      }
      if (mTdClickLen > 0) line("analyse-fft:trclicklen", static_cast<double>(mTdClickLen));
    }
    ComplexParamMess("detection algorithm : %d \n", mTdAlgorithm);
  }

  if (g.mNumChannels > 1) {
    line("analyse-fft:icps_state", onOff(mIcpsFreq > 0));
    if (mIcpsFreq > 0) {
      line("analyse-fft:icps_freq", mIcpsFreq);
      // Builds the channel list with a leading blank, so channels 0 and 2 become " 0, 2".
      std::string list;
      for (int i = 0; i < mIcpsChannels.size(); ++i)
        list += (i == 0 ? " " : ", ") + std::to_string(mIcpsChannels[i]);
      line("analyse-fft:icps_chan", list.c_str());
    }
  }

  if (mSinMix.isInitialised()) {
    HandlerLine{mSinMix, rt}.formS("analyse-fft:vu_sinmix", "analyse-fft:vu_sinmix2");
    HandlerLine{mNoiseMix, rt}.formG("analyse-fft:vu_noimix", "analyse-fft:vu_noimix2");
    line("analyse-fft:vu_mix_below_vuf", onOff(mMixBelowVuf));
    // Stays empty when the limit is 0, so the line below still has a string for its second
    // conversion; a limit of 1.5 gives "(n=1.50)".
    std::string n;
    if (mMixBelowN != 0) CreateMessageString(n, "(n=%.2f)", static_cast<double>(mMixBelowN));
    line("analyse-fft:vu_mix_below_nf0", onOff(mMixBelowN != 0), n.c_str());
    line("analyse-fft:vu_mix_use_residual", onOff(mUseResidual));
    if (mUseResidual) {
      line("analyse-fft:vu_peaksl_num_slopes", mPeakSlopeCount);
      line("analyse-fft:vu_peaksl_max_slope", mPeakSlopeMax);
    }
  }

  line("analyse-fft:vufon_off", onOff(mVufOn));

  // The voicing settings also matter with the voicing frequency off, as long as mixing, random
  // forcing or one of the voicing outputs is requested.
  if (mVufOn || mSinMix.isInitialised() || mRandomForce || mOutputV || mOutputVuf) {
    HandlerLine{mNoiseErrLevel, rt}.formG("analyse-fft:vu_noiserrlev", "analyse-fft:vu_noiserrlev2");
    HandlerLine{mNoiseErrLevelFade, rt}.formG("analyse-fft:vu_noiserrlev_fade", "analyse-fft:vu_noiserrlev_fade2");
    HandlerLine{mLowSinParLim, rt}.formO("analyse-fft:vu_lowsinparlim", "analyse-fft:vu_lowsinparlim2",
                                         "analyse-fft:vu_lowsinparlim_str");
    HandlerLine{mSinPartForce, rt}.formO("analyse-fft:vu_sinpartforce", "analyse-fft:vu_sinpartforce2",
                                         "analyse-fft:vu_sinpartforce_str");
    line("analyse-fft:vu_nband", static_cast<double>(mVuNumBands));
    // Without a curve the line shows -4. Otherwise the sign of this channel's value at time 0
    // decides: zero or more reads as off, and a negative value is printed as it is.
    MBPF const& vuf = g.mVufBpf[track()];
    if (vuf.rows() == 0) {
      line("analyse-fft:vu_smoothf", -4.0);
    } else {
      double const v = vuf.getVal(mChannel, 0.0);
      if (v >= 0) line("analyse-fft:vu_smooth", onOff(false));
      else
        line("analyse-fft:vu_smoothf", v);
    }
    line("analyse-fft:vu_rth", static_cast<double>(mVuRth));
    line("analyse-fft:vu_rthpars", static_cast<double>(mVuRthParsA), static_cast<double>(mVuRthParsB));
    // Only the two lowest bits count here, one for frequency and one for amplitude, so 3 means
    // both; higher bits do not affect the line.
    int const dem = mDemodBits & 0x3;
    line("analyse-fft:vu_demod", dem == 0   ? onOff(false)
                                 : dem == 1 ? LookupMessage("analyse-fft:freq_demod")
                                 : dem == 2 ? LookupMessage("analyse-fft:amp_demod")
                                            : LookupMessage("analyse-fft:all_demod"));
    if (mVufOn && mEnvProc) {
      line("analyse-fft:voi_rescalefac", static_cast<double>(mEnvProc->mVoiRescaleFac));
      line("analyse-fft:voi_rescalefacthresh", static_cast<double>(mEnvProc->mVoiRescaleThresh));
    }
  }

  bool const keepEnvFlag = g.flag.mEnvTranspGiven;
  line("analyse-fft:keepenv", onOff(keepEnvFlag));
  // Shared by the two branches below, one with an envelope processor and one without. Method 269
  // sets the first line to 1 and adds the last one.
  auto lpcPart = [&] {
    line("analyse-lpc:do_dap", mEnvMethod == 269 ? 1 : 0);
    line("analyse-fft:lpcorder", mLpcOrder.toText("%.0f"));
    // A non-zero product means at least one row and one column, so the loop may read row 0. A
    // second row is read only if it exists.
    bool const stab = mStabMatrix.rows() * mStabMatrix.cols() != 0;
    line("analyse-lpc:stab_bpf", onOff(stab));
    if (stab)
      // Entry j is column j: (frequency, least bandwidth) in Hz, as the record holds them.
      for (int j = 0; j < mStabMatrix.cols(); ++j)
        line("analyse-lpc:stab_bpf_entry", static_cast<double>(mStabMatrix(0, j)),
             static_cast<double>(mStabMatrix(mStabMatrix.rows() > 1 ? 1 : 0, j)));
    if (mEnvMethod == 269) line("analyse-lpc:mdcfromf0", static_cast<double>(mMdcFromF0));
  };
  // A processor that exists but has no envelope to keep or transform prints nothing. Without a
  // processor, a request to keep the envelope still lists the LPC settings.
  if (mEnvProc && (keepEnvFlag || mEnvProc->transformsEnvelope() || mKeepEnv)) {
    if (envNeedSinPeakModels(mEnvProc.get()))
      line("analyse-fft:peakreplacelim", static_cast<double>(mPeakProc->mPeakReplaceLimit));
    // Both the processor's choice and the data object are needed, because printTEnvInfo
    // dereferences the object unchecked.
    if (mEnvProc->mTrueEnvelope && mTrueEnv) printTEnvInfo(shell);
    else
      lpcPart();
    mEnvProc->print();
  } else if (!mEnvProc && (keepEnvFlag || mKeepEnv)) {
    lpcPart();
  }
  line("analyse-fft:analdatatype", getCodeName(mCode));
}

QLN_END_NAMESPACE
