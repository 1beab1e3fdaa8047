// Input channels of frames handed in by the host: complete FFT frames for the analyses, or
// analysis frames (a preceding instance's whole-frame records) prepared for synthesis.
#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "lorvek/lorvek_basic_ops.h"
#include "qln/core/Globals.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/frames/FftFrame.h"
#include "qln/modules/frames/vector_copy.h"
#include "qln/modules/icanal/Module_Canal_Base.h"
#include "qln/modules/icanal/icanal_factories.h"
#include "qln/modules/icanal/input_defaults.h"

QLN_BEGIN_NAMESPACE

namespace {

constexpr double kUnknownTime = 4611686018427387904.0;  // 2^62: not known
constexpr int64_t kUnknownSample = int64_t(1) << 62;
constexpr double kDefaultRate = 44100.0;  // an input whose rate nobody gave
constexpr int kFftFrameType = 6;
constexpr int kDataFrameType = 7;

class ICanalSpecData : public Module_Canal_Base {
 public:
  ICanalSpecData(Globals* g, int channel, int canal, ParametresCanal& p, ModuleTypesE type, int code);
  ~ICanalSpecData() override;

  int32_t run(bool newInput) override;
  DataFrame* connect(DataFrame* in) override;
  void reset() override;
  bool is_forward() const override { return false; }

 protected:
  // Copies the channel's waiting frame into the output frame.
  virtual void copyFrame() = 0;
  // The output frame takes `in`'s content; it stays this module's frame, read by its readers.
  void assignInput(DataFrame const& in);
  // Makes the output frame, written by this module at the channel's rate.
  void setOutput(DataFrame* frame);

  double mSampleRate = 0.0;
  double mStartTime = 0.0;
  int64_t mStartSample = 0;
  double mEndTime = kUnknownTime;
  int64_t mEndSample = kUnknownSample;

 private:
  std::vector<Module*, lorvek::aligned_allocator<Module*>> mForeignReaders;  // scratch of assignInput
};

ICanalSpecData::ICanalSpecData(Globals* g, int channel, int canal, ParametresCanal& p, ModuleTypesE type, int code) {
  setHead(g, type, channel, canal);
  mSampleRate = p.mSampleRate > 0.0 ? p.mSampleRate : kDefaultRate;
  mOutCode = code;

  // The FFT holds the largest window the input can ask for, as with the sound input.
  int const W = std::max({p.mMaxWinSamples, p.mWinSamples, static_cast<int>(std::lrint(p.mMaxWinSeconds * mSampleRate)),
                          static_cast<int>(std::lrint(p.mWinSeconds * mSampleRate))});
  if (p.mWinSamples >= 1) g->mBreakPoints.initBP(canal == 0 ? BPT_WINSIZE0 : BPT_WINSIZE1, p.mWinSamples / mSampleRate);
  growFftSize(g->mAnalyse[canal], W);
  setDefaultOutputSound(*g, p.mChanSelected && !p.mKeepChannels);

  if (channel == 0) {
    g->mBreakPoints.mRangeStart = 0.0;
    g->mBreakPoints.mRangeEnd = kUnknownTime;
    if (canal == 0) g->mStartSample = &mStartSample;
  }
}

ICanalSpecData::~ICanalSpecData() {
  if (mGlobals->mStartSample == &mStartSample) mGlobals->mStartSample = nullptr;
}

void ICanalSpecData::setOutput(DataFrame* frame) {
  mOutput = frame;
  mOutput->mWriter = this;
  mOutput->mCode = mOutCode;
  mOutput->mModuleType = mType;
  mOutput->fhead.mSampleRate = mSampleRate;
  // Room for the host's warp lists, which every frame copies.
  if (mOutput->fhead.mHasExt) mOutput->fhead.mRtParamVectors.reserveLike(mGlobals->mEnvWarpArrays);
}

int32_t ICanalSpecData::run(bool) {
  Globals& g = *mGlobals;
  LorvekVector<DataFrame const*>& slots = g.mInputFrames;
  if (mTrack < slots.size() && slots[mTrack]) {
    copyFrame();
    slots[mTrack] = nullptr;
    mOutput->fhead.mEndOfInput = false;
    return ISZERO;
  }
  if (g.mEndOfInput) {
    mOutput->fhead.mEndOfInput = true;
    return ISEOF;
  }
  return ISACTIV;
}

DataFrame* ICanalSpecData::connect(DataFrame*) {
  throw InternalError("ICanalSpecData::connect", " connect should never be called for an input module", -1);
}

void ICanalSpecData::reset() { mGlobals->mWritePos = 0; }

void ICanalSpecData::assignInput(DataFrame const& in) {
  // The handed-in frame belongs to its caller (often another instance); only its content is
  // taken, so that the readers of this frame stay registered and nobody follows a writer
  // that may be gone.
  Module* const writer = mOutput->mWriter;
  int const type = mOutput->mModuleType;
  mForeignReaders.swap(mOutput->mReaders);
  mOutput->assignTo(in);
  mOutput->mReaders.swap(mForeignReaders);
  mOutput->mWriter = writer;
  mOutput->mModuleType = type;
}

class ICanalFftFrame : public ICanalSpecData {
 public:
  ICanalFftFrame(Globals* g, int channel, int canal, ParametresCanal& p)
      : ICanalSpecData(g, channel, canal, p, static_cast<ModuleTypesE>(kFftFrameType), eMULTI_REP) {
    mName = "spectral data memory input module";
    setOutput(new FftFrame(g->mAnalyse[canal].mFftSize + 2));
  }

  void print() override { ComplexMessage("\n%s\n", LookupMessage("ica-dataspec:moduletype")); }

 private:
  void copyFrame() override {
    Globals& g = *mGlobals;
    DataFrame const* const f = g.mInputFrames[mTrack];
    if (!f) throw InternalError("ICanalFftFrame::copyFrame input pointer is zero", -1);
    if (f->mFrameTag != eTagFftFrame) {
      std::string text;
      throw InternalError(
          CreateMessageString(text, "ICanalFftFrame::copyFrame input pointer with frame tag not supported %d\n", f->mFrameTag),
          -1);
    }
    assignInput(*f);
    g.mInputFrames[mTrack] = nullptr;
    if (g.mFixedFrameStep >= 0.0) mOutput->fhead.mFrameStep = g.mFixedFrameStep;
  }
};

class ICanalDataFrame : public ICanalSpecData {
 public:
  ICanalDataFrame(Globals* g, int channel, int canal, ParametresCanal& p)
      : ICanalSpecData(g, channel, canal, p, static_cast<ModuleTypesE>(kDataFrameType), eCodeNotSet) {
    mName = "analysis data memory input module";
    setOutput(new DataFrameAna(g->mAnalyse[canal].mFftSize + 2, eCodeNotSet));
    if (!g->mWindowsReady[canal].load(std::memory_order_acquire)) g->initWindows(canal, mSampleRate);
  }

  void print() override { ComplexMessage("\n%s\n", LookupMessage("ica-dataframe:moduletype")); }

  void reset() override {
    ICanalSpecData::reset();
    mSegEndClock = 0.0;
    mLastInTime = 0.0;
    mFirstFrame = true;
  }

 private:
  void copyFrame() override;
  // Frames of this channel older than the newest, handed in with it: folded into the output.
  void mergeOlder(DataFrame const& newest, bool wasZero);
  // This instance's transposition and stretch at the frame's segment.
  void transformHeader();
  // A frame delivered without merging its predecessors restarts the phases of every bin.
  void markRestart(DataFrame const& newest);

  double mSegEndClock = 0.0;  // segment end time of the last frame delivered, seconds
  double mLastInTime = 0.0;   // input time of the last frame delivered, seconds
  bool mFirstFrame = true;
};

void ICanalDataFrame::copyFrame() {
  Globals& g = *mGlobals;
  LorvekVector<DataFrame const*> const& slots = g.mInputFrames;
  int const C = slots.size();
  int const newestIndex = C - g.mNumChannels + mTrack;
  DataFrame const* const L = newestIndex >= 0 && newestIndex < C ? slots[newestIndex] : nullptr;
  if (!L) throw InternalError("ICanalDataFrame::copyFrame input pointer is zero", -1);
  bool const wasZero = mOutput->mIsZero;
  assignInput(*L);
  g.mInputFrames[newestIndex] = nullptr;  // delivered once, whichever group it stood in
  if (C > g.mNumChannels) mergeOlder(*L, wasZero);
  if (g.mTransformFrames && !g.mKeepFrameHeader) transformHeader();

  FrameHeader& h = mOutput->fhead;
  copyVector(h.mRtParamIndex, g.mRtParams);
  FrameHeaderExt& ext = mOutput->getHeaderExt("ICanalDataFrame::copyFrame");
  // The host's envelope-warp points: the values and the ranges that cut them into arrays.
  RtParamVectors& warp = ext.mRtParamVectors;
  for (int i = 0; i < g.mEnvWarpArrays.size(); ++i) {
    int const n = g.mEnvWarpArrays.length(i);
    warp.init(i, n);
    auto const from = g.mEnvWarpArrays[i];
    auto to = warp[i];
    for (int k = 0; k < n; ++k) to[k] = from[k];
  }
  for (int i = g.mEnvWarpArrays.size(); i < warp.size(); ++i) warp.init(i, 0);

  double v = 0.0;
  if (mFirstFrame)
    mFirstFrame = false;
  else
    v = h.mFrameStep / mSampleRate + mSegEndClock;
  mSegEndClock = v;
  mLastInTime = h.mInTime;
  h.mOriTime = v;
}

void ICanalDataFrame::mergeOlder(DataFrame const& newest, bool wasZero) {
  Globals& g = *mGlobals;
  LorvekVector<DataFrame const*>& slots = g.mInputFrames;
  int const K = g.mNumChannels;
  int const end = slots.size() - K;  // the newest group starts here
  DataFrame& out = *mOutput;
  FrameHeader& h = out.fhead;
  LorvekVectorDC<float>& fre = out.mFre;
  int const n = fre.size();
  double const R = mSampleRate;
  double const U = R * 0.5 - 0.001;

  if (n == 0 || out.mIsZero) {
    for (int j = mTrack; j < end; j += K) {
      if (slots[j]) h.mInFrameStep += slots[j]->fhead.mInFrameStep;
      slots[j] = nullptr;
    }
    return;
  }
  bool olderZero = false;
  for (int j = mTrack; j < end; j += K) olderZero = olderZero || (slots[j] && slots[j]->mIsZero);
  if (olderZero || mFirstFrame || wasZero) {
    if ((out.mCode & eMULTI_REP) == eLinAmpFreqPS) markRestart(newest);
    return;
  }

  // The phase advance of each bin over all the frames' steps, as a frequency.
  double s = h.mInFrameStep;
  bool flag = fre[n - 1] < U;
  for (int i = 0; i < n; ++i) fre[i] = static_cast<float>(fre[i] * s);
  for (int j = mTrack; j < end; j += K) {
    DataFrame const* const e = slots[j];
    slots[j] = nullptr;
    // A frame whose frequencies do not cover the same bins has no advance to add.
    if (!e || e->mFre.size() != n) continue;
    if (U > e->mFre[n - 1]) flag = !flag;
    double const step = e->fhead.mInFrameStep;
    if (step == 0.0) continue;
    for (int i = 0; i < n; ++i) fre[i] = static_cast<float>(fre[i] + step * e->mFre[i]);
    s += step;
  }
  h.mInFrameStep = s;
  if (s <= 0.0) {
    copyVector(fre, newest.mFre);
    return;
  }
  int const N2 = 2 * n - 2;
  for (int i = 0; i < n; ++i) {
    double const centre = i * s / N2;  // cycles a bin's centre frequency advances over s
    double const x = fre[i] / R - centre;
    fre[i] = static_cast<float>((x - std::round(x) + centre) * R / s);
  }
  fre[n - 1] = static_cast<float>(flag ? R * 0.5 - 0.1 : R * 0.5);
  if (!mFirstFrame && isAnalysisTag(newest.mFrameTag)) static_cast<DataFrameAna&>(out).unwrapFreqs(N2);
}

void ICanalDataFrame::transformHeader() {
  Globals& g = *mGlobals;
  FrameHeader& h = mOutput->fhead;
  if (g.mFixedFrameStep >= 0.0) h.mFrameStep = g.mFixedFrameStep;
  double const t0 = mSegEndClock;
  double const t1 = t0 + h.mFrameStep / mSampleRate;
  BreakPointDesc& bp = g.mBreakPoints;
  auto factor = [&](BPTypeE type, double t, bool left) { return std::exp2(bp[type](t, left) / 1200.0); };

  h.mDilation.resize(1);
  h.mDilation[0] = (bp[BPT_DILATION](t0, false) + bp[BPT_DILATION](t1, true)) / 2.0;
  h.mTransposition.resize(2);
  h.mTransposition[0] = factor(BPT_TRANS, t0, false);
  h.mTransposition[1] = factor(BPT_TRANS, t1, true);
  double const V0 = factor(BPT_TRANSKE, t0, false);
  double const V1 = factor(BPT_TRANSKE, t1, true);
  h.mEnvTransFactor = 1.0 / (2.0 / (V0 + V1));

  // Resampling keeps the duration by stretching with the transposition; the automatic mode
  // does so only for a mean transposition that is not upward.
  double const a = 2.0 / (h.mTransposition[0] + h.mTransposition[1]);
  int const mode = g.mAnalyse[0].mTransMode;
  if (mode == 0 || (mode == 1 && a > 0.9999998807907104)) h.mDilation[0] /= a;
}

void ICanalDataFrame::markRestart(DataFrame const& newest) {
  DataFrame& out = *mOutput;
  out.mTransientBins.resize(out.mAmp.size());
  out.mTransientBins.fill(BoolEl(true));
  FrameHeaderExt& ext = out.getHeaderExt("ICanalDataFrame::copyFrame");
  if (ext.mTransDetState == 1 && ext.mSpecInfo.size() > 3) return;
  // The amplitude scale of a frame is twice its window's normalisation factor.
  float const peak = lorvek::max_elem(out.mAmp) * 2.0f * ext.mWinNormFact;
  float const time = static_cast<float>(newest.fhead.mOriTime);
  ext.mTransDetState = 1;
  ext.mSpecInfo.resize(4);
  ext.mSpecInfo[0] = time;
  ext.mSpecInfo[1] = time;
  ext.mSpecInfo[2] = 1.0f;
  ext.mSpecInfo[3] = peak;
}

}  // namespace

Module* new_canal_specdata(Globals* g, int channel, int canal, ParametresCanal* p) {
  try {
    auto* m = new ICanalFftFrame(g, channel, canal, *p);
    applyVufSetting(*g, channel, canal, *p);
    return m;
  } catch (std::bad_alloc const& e) {
    MessageDie(LookupMessage("general:bad_alloc"), "new_canal_specdata", e.what());
  }
}

Module* new_canal_analysisdata(Globals* g, int channel, int canal, ParametresCanal* p) {
  try {
    return new ICanalDataFrame(g, channel, canal, *p);
  } catch (std::bad_alloc const& e) {
    MessageDie(LookupMessage("general:bad_alloc"), "new_canal_analysisdata", e.what());
  }
}

QLN_END_NAMESPACE
