// The consistency check of a parsed instance, rule by rule in a fixed order.

#include "qln/parser/checkpar.h"

#include <initializer_list>
#include <string>

#include "qln/core/Globals.h"
#include "qln/foundations/BreakPointDesc.h"
#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/parser/refusals.h"

// Walks numbered rules over the values the flags left in Globals, each one refusing a combination,
// warning and correcting it, or filling in a dependent value. The order matters, since later rules
// read what earlier ones wrote: the step kind is settled before the reading mode is composed, and
// analysis types are corrected before the rule that refuses some of them for synthesis. From rule
// 13 on, most decisions rest on whether an input is a source, meaning analysed or carrying data,
// or is merely passed through. Refusing throws, so nothing after a failed rule runs.
QLN_BEGIN_NAMESPACE

namespace {

char const kContext[] = "checkpar::\n";

[[noreturn]] void refuse(char const* text) { refuseTextIn(kContext, text); }

void warn(char const* text) { ComplexWarning("\n*** WARNING: %s\n", text); }

// Compares by content, because comparing std::string with a char const* compares the characters,
// not the pointers.
bool oneOf(std::string const& s, std::initializer_list<char const*> names) {
  for (char const* n : names)
    if (s == n) return true;
  return false;
}

// "num-..." or "pos-..." from the window and step kinds; false for a kind pair that does
// not exist.
bool composeReadMode(ParametresCanal& canal, bool& badWindow) {
  // "num" windows accept one step kind more than "pos" windows: "mem". On success mReadMode is the
  // joined pair, so "num" with "sync" gives "num-sync"; on failure it keeps its old value.
  // badWindow tells the caller which half was wrong.
  std::string const& w = canal.mWinKind;
  std::string const& st = canal.mStepKind;
  badWindow = false;
  if (w == "num") {
    if (!oneOf(st, {"num", "dep", "sync", "pos", "mem"})) return false;
  } else if (w == "pos") {
    if (!oneOf(st, {"num", "dep", "sync", "pos"})) return false;
  } else {
    badWindow = true;
    return false;
  }
  canal.mReadMode = w + "-" + st;
  return true;
}

}  // namespace

void checkpar(Globals* g) {
  ParametresCanal* canal = g->mCanal;
  ParametresAnalyseur* ana = g->mAnalyse;
  ParametresOcanalSon& out = g->mOcanal[0];
  Parametres& params = g->mParams;
  auto& flag = g->flag;
  bool const synthesis = flag.mSynthesis != 0;
  bool const input2 = flag.mFlagInput2 != 0;
  std::string text;

  // 1
  if (out.mInPlace != 0 && params.mOutputName != "stdout")
    refuse(CreateMessageString(text, LookupMessage("leccmd:inplaceandoutputfile"), params.mOutputName.c_str()).c_str());
  // 2, 3: a memory source reads the interface's memory.
  for (int k = 0; k < 2; ++k)
    if (canal[k].mSourceName == "-") canal[k].mStepKind = "mem";
  // 4
  for (int k = 0; k < 2; ++k)
    if (canal[k].mStepKind == "mem" && canal[k].mSourceName != "-") refuse(LookupMessage("leccmd:callbackiowfile"));
  // 5, 6
  bool badWindow;
  // Runs after the memory rules, so a source "-" arrives here with step kind "mem"; with a "pos"
  // window that is refused as a bad step. Data inputs skip the call and keep their mReadMode.
  // badWindow has no initial value, but it is read only after composeReadMode has set it and
  // returned false.
  if (!flag.mIsData && !composeReadMode(canal[0], badWindow))
    refuse(badWindow ? LookupMessage("leccmd:badwindowtype1") : LookupMessage("leccmd:badshifttype1"));
  if (!flag.mIsData2 && !composeReadMode(canal[1], badWindow))
    refuse(badWindow ? LookupMessage("leccmd:badwindowtype2") : LookupMessage("leccmd:badshifttype2"));
  // 7, 8: the second input's default step comes from the first input's window.
  if (canal[0].mStepDefault) {
    // Both units are derived from the window: 4096 samples at an oversampling of 8 give a step of
    // 512.
    canal[0].mStepSamples = canal[0].mWinSamples / g->mOversamp;
    canal[0].mStepSeconds = canal[0].mWinSeconds / g->mOversamp;
  }
  if (canal[1].mStepDefault) {
    canal[1].mStepSamples = canal[0].mWinSamples / g->mOversamp;
    canal[1].mStepSeconds = canal[0].mWinSeconds / g->mOversamp;
  }
  // 9
  if (synthesis) {
    // The step is judged after stretching by m, the largest factor that dilation and transposition
    // reach together. A typed step of 1000 with m = 2.5 spans 2500, which a window of 2048 cannot
    // cover, so it is refused; equality is refused too. The message offers window / (oversampling
    // * m), here 102.4 at an oversampling of 8. Default steps are not tested.
    double const m = g->mBreakPoints.readBPmaxval(BPT_DILATION, BPT_TRANS, multWithCent<double>());
    ParametresCanal const& c = canal[0];
    if (!c.mStepDefault) {
      // Samples and seconds are tested separately, and a unit whose step or window is not positive
      // is skipped.
      if (c.mStepSamples > 0 && c.mWinSamples > 0 && c.mStepSamples * m >= c.mWinSamples)
        refuse(CreateMessageString(text, LookupMessage("leccmd:shift>windowsize"), c.mStepSamples, m, c.mWinSamples,
                                   c.mWinSamples / (g->mOversamp * m))
                   .c_str());
      if (c.mStepSeconds > 0 && c.mWinSeconds > 0 && c.mStepSeconds * m >= c.mWinSeconds)
        refuse(CreateMessageString(text, LookupMessage("leccmd:shifts>windowsizes"), c.mStepSeconds * 1000, m,
                                   c.mWinSeconds * 1000, c.mWinSeconds * 1000 / (g->mOversamp * m))
                   .c_str());
    }
    if (!ana[0].mAnaOn && !flag.mIsData) refuse(LookupMessage("leccmd:synthfromsnd1"));
    if (input2 && !ana[1].mAnaOn && !flag.mIsData2) refuse(LookupMessage("leccmd:synthfromsnd2"));
  }
  // 10
  if (ana[0].mAnaOn && flag.mIsData) refuse(LookupMessage("leccmd:analysiswithdataU"));
  if (ana[1].mAnaOn && flag.mIsData2) refuse(LookupMessage("leccmd:analysiswithdataD"));
  // 11: the glottal model needs the f0; these two warnings carry no frame.
  auto envGlGiven = [](ParametresAnalyseur const& a) {
    return !a.mEnvGlPar1.empty() || !a.mEnvGlPar2.empty() || !a.mEnvGlPar3.empty();
  };
  if (envGlGiven(ana[0]) && canal[0].mF0File.empty()) ComplexWarning("%s", LookupMessage("leccmd:envgl_not_used"));
  if (envGlGiven(ana[1]) && canal[1].mF0File.empty()) ComplexWarning("%s", LookupMessage("leccmd:envgl_not_used2"));
  // 12
  if (!input2 && ana[0].mAnaOn && synthesis) {
    // With a single analysed input, "lpc" and "mask" fall back to "fft" instead of failing. This
    // has to come before rule 29, which would refuse "mask" together with synthesis.
    if (ana[0].mAnaType == "lpc") {
      warn(LookupMessage("leccmd:nolpc"));
      ana[0].mAnaType = "fft";
    }
    if (ana[0].mAnaType == "mask") {
      warn(LookupMessage("leccmd:nomask"));
      ana[0].mAnaType = "fft";
    }
  }
  // 13
  params.mUSwitchCopy = canal[0].mUSwitch ? 1 : 0;
  bool const source0 = ana[0].mAnaOn || flag.mIsData;  // input 0 is analysed or carries data
  bool const source1 = ana[1].mAnaOn || flag.mIsData2;
  // 14, 15
  if (source0 && !synthesis && out.mOutSet) refuse(LookupMessage("leccmd:dataoutputsndrequest"));
  // Rules 9 and 10 have already made sure that, with synthesis, input 0 is either analysed or
  // data, never both. So this refuses a data output when input 0 is analysed and lets it through
  // when input 0 is data.
  if (g->mDataOutRequested && synthesis && (ana[0].mAnaOn || !flag.mIsData))
    refuse(LookupMessage("leccmd:sndoutputdatarequest"));
  // 16
  if (flag.mIsData && canal[0].mChanSelected) refuse(LookupMessage("leccmd:Cflagana"));
  if (flag.mIsData2 && canal[1].mChanSelected) refuse(LookupMessage("leccmd:cflagana"));
  // 17: keeping all channels needs analysis and synthesis together; fall back to "-C<n>".
  if (canal[0].mKeepChannels && (flag.mIsData || ana[0].mAnaOn != synthesis)) {
    warn(LookupMessage("leccmd:keepchannelana"));
    canal[0].mKeepChannels = false;
    g->mDataOutChannel = canal[0].mChannelSel;
    g->mDataOutChannelSet = true;
    out.mOutChannel = -1;
  }
  // 18, 19: an analysis without synthesis analyses the first channel only.
  for (int k = 0; k < 2; ++k) {
    ParametresCanal& c = canal[k];
    // A full-frame output exempts only the first input; the second is still reduced to channel 0.
    // A channel chosen explicitly is kept, unless all channels were to be kept.
    if (ana[k].mAnaOn && !synthesis && !g->mDataOutTyped && (!c.mChanSelected || c.mKeepChannels) &&
        (k == 1 || !g->mFullFrameOut)) {
      c.mChanSelected = true;
      c.mKeepChannels = false;
      c.mChannelSel = 0;
    }
  }
  // 20
  if (input2) {
    if (ana[1].mAnaOn && ana[1].mAnaType == "mask") refuse(LookupMessage("leccmd:nomaskch2"));
    // Both inputs must be sources or both passed through; a mixture of the two is refused.
    if (source1 != source0) refuse(LookupMessage("leccmd:mixsndandanalysis"));
  }
  // 21, 22
  if (!synthesis && source0 && !ana[0].mOutIsData) {
    if (!g->mDataOutRequested) warn(LookupMessage("leccmd:nosynthesis"));
    ana[0].mOutIsData = true;
  }
  if (ana[0].mOutIsData && (synthesis || flag.mFlagTrans)) refuse(LookupMessage("leccmd:analysedatafromaudio"));
  // 23, 24, 25
  if (params.mDilate && !source0) refuse(LookupMessage("leccmd:nodilationwithanalysisdata"));
  if (g->mBreakPoints.readBPminval(BPT_DILATION) <= 0) refuse(LookupMessage("leccmd:baddilate"));
  if (g->mMixOn && !input2) refuse(LookupMessage("leccmd:cannotmix"));
  // 26
  if (input2) {
    int const mixer = params.mMixerType;
    auto envelopeType = [](std::string const& t) {
      return oneOf(t, {"lpc", "lpc_inv", "fft", "ced_inv", "ced", "tenv_inv", "tenv"});
    };
    // The mask ignores bits 4 to 7, so 0x312 is accepted like 0x302. The other two modes, 768
    // (0x300) and 769 (0x301), must match exactly. Warnings appear only for types the user typed;
    // untyped ones are replaced silently.
    if ((mixer & 0xF0F) == 0x302) {
      if ((g->mAnaTypeSet && ana[0].mAnaType != "fft") || (g->mAnaTypeSet2 && !envelopeType(ana[1].mAnaType)))
        warn(LookupMessage("leccmd:mixmullpc"));
      ana[0].mAnaType = "fft";
      // An untyped second analysis is left as it stands; only a typed one that is not in the list
      // becomes "lpc".
      if (g->mAnaTypeSet2 && !envelopeType(ana[1].mAnaType)) ana[1].mAnaType = "lpc";
    } else if (mixer == 768) {
      if (g->mAnaTypeSet && ana[0].mAnaType != "fft") warn(LookupMessage("leccmd:mixcrosslpc"));
      ana[0].mAnaType = "fft";
      if (g->mAnaTypeSet2 && ana[1].mAnaType != "fft") {
        if (ana[1].mAnaType == "lpc") {
          warn(LookupMessage("leccmd:mixcrosslpc2"));
          // A typed "lpc" stays in place here, but the second pair of mixing coefficients is
          // cleared. Other typed kinds also stay, with only a warning.
          params.mMixCoefX2 = params.mMixCoefY2 = 0;
        } else {
          warn(LookupMessage("leccmd:mixcrosslpc3"));
        }
      } else {
        ana[1].mAnaType = "fft";
      }
    } else if (mixer == 769) {
      if ((g->mAnaTypeSet && ana[0].mAnaType != "fft") || (g->mAnaTypeSet2 && ana[1].mAnaType != "fft"))
        warn(LookupMessage("leccmd:mixaddlpc"));
      ana[0].mAnaType = ana[1].mAnaType = "fft";
    } else {
      refuse(LookupMessage("leccmd:badmixtype"));
    }
  }
  // 27: a pass-through input steps by whole windows.
  bool const sources[2] = {source0, source1};
  // This replaces any typed or default step, including the one the second input took from the
  // first input's window, with the input's own window. It must follow rule 9, which refuses typed
  // steps as long as the window.
  for (int k = 0; k < 2; ++k) {
    if (sources[k]) continue;
    canal[k].mStepSamples = canal[k].mWinSamples;
    canal[k].mStepSeconds = canal[k].mWinSeconds;
    canal[k].mStepDefault = false;
    canal[k].mCentredWindow = false;
  }
  // 28, 29
  if (!synthesis && params.mDilate && !g->mFullFrameOut) refuse(LookupMessage("leccmd:dilimpossible"));
  // For an analysed input 0, "mask" has become "fft" by now, through rule 12 or the mixing rule.
  // It can still arrive here with an input that carries data.
  if (synthesis && oneOf(ana[0].mAnaType, {"pic", "mask", "f0"})) refuse(LookupMessage("leccmd:synthesimp"));
  // 30, 31
  if (ana[0].mAnaType == "mask" && !ana[0].mNs) {
    warn(LookupMessage("leccmd:normalistionexpected"));
    ana[0].mNs = ana[1].mNs = true;
  }
  // Comes after the "mask" correction on purpose: a transient output switches mNs off for both
  // inputs even where the lines above have just switched it on.
  if (g->mTransientOutMode != 0) ana[0].mNs = ana[1].mNs = false;
  // 32
  if (g->mFullFrameOut && g->mDataOutMVariant > 0) refuseText(LookupMessage("leccmd:framenoaverage"));
}

QLN_END_NAMESPACE
