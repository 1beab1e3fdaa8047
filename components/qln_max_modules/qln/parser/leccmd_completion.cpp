// The completion after the argument loop.

#include "qln/parser/leccmd_completion.h"

#include <algorithm>

// Settles what no single flag could decide, changing Globals in place from the choices recorded in
// ParseSwitches. The order matters: position stepping is settled before the frame codes that read
// it, and the frame codes see the dilation setting before transposition mode 2 may clear it. Full
// frame output comes late because it overrides flags that earlier steps have read. The combination
// checks come last and throw, leaving the completed values in Globals.
QLN_BEGIN_NAMESPACE

namespace {

bool isFreeze(std::string const& type) { return type == "freeze" || type == "newfreeze"; }

void envelopeScalingDefaults(ParseState& s) {
  if (s.sw.envScal == ParseSwitches::eNoChoice) return;
  bool const scale = s.sw.envScal == ParseSwitches::eScale;
  for (int k = 0; k < 2; ++k) {
    std::string& second = s.g->mAnalyse[k].mEnvScalPar2;
    // Only an empty value is filled: "1" where the channel's envelope analysis differs from the
    // choice, else "0". With eScale, a channel without envelope analysis gets "1".
    if (second.empty()) second = (s.sw.envAnalysis[k] != scale) ? "1" : "0";
  }
}

void frameCodes(ParseState& s) {
  Globals& g = *s.g;
  ParametresAnalyseur& a0 = g.mAnalyse[0];
  ParametresAnalyseur& a1 = g.mAnalyse[1];
  bool const D = g.mParams.mDilate;
  bool const cross = g.flag.mFlagInput2 && g.mParams.mMixerType == 768;
  int const P = s.sw.phaseMode[0], p = s.sw.phaseMode[1];
  // Within this group a negative P gives 1024 and a positive one 2048. P at 0 gives 2048, except
  // in the cross case without dilation, which gives 1024. Outside the group, and outside data
  // output in mode 4, the code stays as it was.
  bool const groupA = D || g.mCanal[0].mPosStepSynth || !a0.mVuRemix.empty() || g.mParams.mRndForce ||
                      isFreeze(a0.mAnaType) || cross || (a0.mOutIsData && g.mGabaritMode == 7);
  if (groupA)
    a0.mAnaCode = P < 0 ? 1024 : P > 0 ? 2048 : (cross && !D) ? 1024 : 2048;
  else if (a0.mOutIsData && g.mGabaritMode == 4)
    a0.mAnaCode = P > 0 ? 2048 : 1024;
  // Has to follow the first channel's code, which it reads. A negative p still gives 2048 in the
  // cross case if the first code is 2048 once its low eight bits are masked off: 2049 would pass,
  // 1024 would not.
  if (isFreeze(a1.mAnaType) || cross)
    a1.mAnaCode = p >= 0 ? 2048 : (cross && (a0.mAnaCode & 0x1F00) == 2048) ? 2048 : 1024;
  if (g.mParams.mMixerType == 768 && P >= 0 && p == 0) a1.mPhaseModeOn = a0.mPhaseModeOn;
}

// Window sizes given in samples or seconds become constant window-size functions. A window
// in samples leaves the function at 0 seconds: the input channel rewrites it from the
// samples once the sample rate is known, and nothing reads it before.
void windowSizes(ParseState& s) {
  Globals& g = *s.g;
  ParametresCanal* canal = g.mCanal;
  if (!s.sw.winFromFile[1]) g.mBreakPoints.initBP(BPT_WINSIZE1, canal[1].mWinSeconds);
  if (!s.sw.winFromFile[0]) g.mBreakPoints.initBP(BPT_WINSIZE0, canal[0].mWinSeconds);
  double const max0 = g.mBreakPoints.readBPmaxval(BPT_WINSIZE0);
  double const max1 = g.mBreakPoints.readBPmaxval(BPT_WINSIZE1);
  // A window function with a positive maximum wins over a size in samples.
  if (max0 > 0) canal[0].mWinSamples = 0;
  if (max1 > 0) canal[1].mWinSamples = 0;
  canal[0].mMaxWinSamples = canal[1].mMaxWinSamples = std::max(canal[0].mWinSamples, canal[1].mWinSamples);
  canal[0].mMaxWinSeconds = canal[1].mMaxWinSeconds = std::max(max0, max1);
  // Copied after the maxima, which already count the first channel's samples: with 1024 and 0,
  // both maxima are 1024 before and after the copy.
  if (g.mAnalyse[1].mAnaOn && canal[1].mWinSamples == 0 && canal[1].mWinSeconds == 0) {
    canal[1].mWinSamples = canal[0].mWinSamples;
    canal[1].mWinSeconds = canal[0].mWinSeconds;
  }
}

void averaging(ParseState& s) {
  ParseSwitches const& sw = s.sw;
  for (auto& list : s.g->mFilters)
    for (ParametresFiltre& f : list) {
      if (sw.avSFac) f.mAvSFac = sw.avSFac;
      if (sw.avAlpha) f.mAvAlpha = sw.avAlpha;
      if (sw.avBeta) f.mAvBeta = sw.avBeta;
      if (sw.avDet) f.mAvDet = sw.avDet;
      if (sw.avRelax) f.mAvRelax = sw.avRelax;
      // The switches above replace a filter's value only when they are nonzero; gamma is copied
      // regardless, so a 0 overwrites too.
      f.mAvGamma = sw.avGamma;
    }
}

void checks(Globals& g) {
  if (g.mDataOutFormat == 10) {
    if (g.mCanal[0].mF0File.empty()) refuseText("f0 file is necessary for any glottis analysis");
    if (g.mAnalyse[0].mEnvGlMrk && !g.mAnalyse[0].mTrueEnv) refuseText("True-env analysis is necessary for GCI detection");
  }
  for (ParametresCanal const& canal : g.mCanal)
    if (canal.mNeedsF0 && canal.mF0File.empty()) refuseText("f0 file is necessary for dap analysis");
}

}  // namespace

void completeParameters(ParseState& s) {
  Globals& g = *s.g;
  ParseSwitches const& sw = s.sw;
  envelopeScalingDefaults(s);

  // Taken before full frame output clears the flag further down.
  bool const synthesis = g.flag.mSynthesis != 0;
  if (g.mCanal[0].mStepKind == "pos" && (synthesis || g.mFullFrameOut)) g.mCanal[0].mPosStepSynth = true;
  if (g.mCanal[1].mStepKind == "pos" && synthesis) g.mCanal[1].mPosStepSynth = true;

  frameCodes(s);

  g.mAnalyse[0].mTransMode = sw.transMode;
  if (sw.transMode == 2) {
    if (!sw.dilationGiven) g.mParams.mDilate = false;
    if (!g.flag.mResampleGiven && !sw.transNcGiven) g.flag.mFlagTrans = false;
  }

  windowSizes(s);

  if (g.flag.mIsData && !sw.fftSizeGiven[0]) g.mAnalyse[0].mFftSize = -1;
  if (g.flag.mIsData2 && !sw.fftSizeGiven[1]) g.mAnalyse[1].mFftSize = -1;

  if (g.flag.mFlagInput2) {
    if (sw.fftSizeGiven[0] && !sw.fftSizeGiven[1]) g.mAnalyse[1].mFftSize = g.mAnalyse[0].mFftSize;
    if (g.mSampleRateSet && !g.mSampleRateSet2 && g.mCanal[1].mStepKind == "mem")
      g.mCanal[1].mSampleRate = g.mCanal[0].mSampleRate;
  }

  for (ParametresCanal& canal : g.mCanal) {
    if (canal.mStepFile.empty()) continue;
    // A step file overrides a begin or end given by flags, so both units are reset; a value left
    // in one of them would still limit the range.
    canal.mBeginSeconds = 0;
    canal.mBeginSamples = 0;
    canal.mEndSeconds = kTimeNotSetSeconds;
    canal.mEndSamples = kTimeNotSetSamples;
  }

  averaging(s);

  // Negative stands for not set; a 0 is kept.
  if (g.mMinSyntOversamp < 0) g.mMinSyntOversamp = g.mParams.mShape > 0 ? 6.0 : 7.0;
  if (g.mSyntSkip < 0) g.mSyntSkip = 10.0;

  // Folded in once; running the completion twice would add it again.
  g.mBreakPoints[BPT_TRANS] += g.mBreakPoints[BPT_TRANSKE];

  if (g.flag.mFlagInput2 && sw.envPGiven && !sw.envPGivenSecond) {
    int const mixer = g.mParams.mMixerType;
    if (mixer == 786)
      g.mAnalyse[1].mEnvP = false;
    else if (mixer == 770 || mixer == 802)
      g.mAnalyse[1].mEnvP = true;
    else
      g.mAnalyse[1].mEnvP = g.mAnalyse[0].mEnvP;
  }

  if (g.mFullFrameOut) {
    // The transposition flag has to be saved here, before the next step clears it.
    if (!g.mAnalyse[0].mSynTr && g.mParams.mTranspGiven) g.mFullFrameTrans = g.flag.mFlagTrans;
    g.flag.mFlagTrans = false;
    g.flag.mSynthesis = 0;
    // The test is for exactly 2048, so a code that no earlier step has set also becomes 1024.
    if (g.mAnalyse[0].mAnaCode != 2048) g.mAnalyse[0].mAnaCode = 1024;
  }

  checks(g);
}

QLN_END_NAMESPACE
