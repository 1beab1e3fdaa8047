// Making the memory sound input channel from its channel record, its settings report, its
// factory, and the displacement of each step.
#include "qln/modules/icanal/Canal_Num_Mem.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "qln/core/Globals.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/icanal/ModulationState.h"
#include "qln/modules/icanal/input_defaults.h"
#include "qln/modules/icanal/Module_Horloge.h"

QLN_BEGIN_NAMESPACE

namespace {
constexpr double kEps = std::numeric_limits<double>::epsilon();  // 2^-52
// An input whose rate nobody gave (memory input without "-R"); what the host layer passes.
constexpr double kDefaultRate = 44100.0;
}  // namespace

Canal_Num_Mem::Canal_Num_Mem(Globals* g, ParametresCanal* p, int channel, int canal)
    : Module_Canal(g, channel, canal, static_cast<ModuleTypesE>(3), p->mSubSegments) {
  mAutoStep = p->mStepDefault;
  mSyncParamChange = p->mSyncPc;
  if (mSyncParamChange && !mAutoStep)
    throw ParameterError("Canal_Num_Mem::Canal_Num_Mem",
                         "Parameter change locking '-sync_pc' cannot be combined with a fixed analysis step '-I'", -1);
  mOverrunAllowed = true;

  mCentredWindow = p->mCentredWindow;
  mProcessOneChannel = p->mChanSelected;
  mKeepMulti = p->mKeepChannels;
  mExactStart = p->mExactStart;
  mCentreOnStart = p->mCentreOnStart;
  mSampleRate = p->mSampleRate > 0.0 ? p->mSampleRate : kDefaultRate;

  if (mProcessOneChannel) {
    mProcessChannel = static_cast<int16_t>(mKeepMulti ? mTrack : p->mChannelSel);
    mIdleChannel = mProcessChannel != p->mChannelSel;
  } else {
    mProcessChannel = static_cast<int16_t>(mTrack);
    mIdleChannel = false;
  }
  if (canal != p->mInputIndex)
    MessageDie("bug in Canal_Num_Mem::Canal_Num_Mem track numbers track %d mTrack %d params->mTrack %d does not match\n",
               canal, mCanal, p->mInputIndex);
  mFirstStep = true;
  mAtBpfTime = false;
  mDuration = kUnknownSample;

  // Window lengths: a length in samples becomes the track's constant window function here,
  // before any module of the patch connects and reads it.
  int largest = std::max({p->mMaxWinSamples, p->mWinSamples, static_cast<int>(std::lrint(p->mMaxWinSeconds * mSampleRate))});
  if (p->mWinSamples >= 1) g->mBreakPoints.initBP(mWindowBpfType, p->mWinSamples / mSampleRate);
  g->initWindows(canal, mSampleRate);
  largest = std::max(largest, g->mMaxWindowSize[canal]);

  if (p->mStepSeconds > 0.0) {
    mIncrement = p->mStepSeconds * mSampleRate;
    p->mStepSamples = mIncrement;
  } else {
    mIncrement = p->mStepSamples;
  }
  if (!mAutoStep) g->mOversamp = g->mMaxWindowSize[canal] / mIncrement;

  if (mCentredWindow) growFftSize(g->mAnalyse[canal], largest);
  bool const one = mProcessOneChannel && !mKeepMulti;
  setDefaultOutputSound(*g, one);
  p->mChannelCount = one ? 1 : std::max(1, g->mNumChannels);

  if (!p->mVuf.empty()) mVufFile = p->mVuf.c_str();
  applyVufSetting(*g, mTrack, canal, *p);
  if (!p->mF0File.empty()) mF0File = p->mF0File.c_str();
  applyF0Setting(*g, mTrack, canal, *p);

  mStartTime = 0.0;
  mStartSample = 0;
  mEndTime = kUnknownTime;
  mEndSample = kUnknownSample;
  mEffDuration = kUnknownSample;
  if (mTrack == 0) {
    g->mBreakPoints.mRangeStart = 0.0;
    g->mBreakPoints.mRangeEnd = kUnknownTime;
  }

  mSampleFormat = 0;
  mSampleBytes = 4;
  mNumChannels = std::max(1, g->mNumChannels);
  mName = "module icanal num-mem";

  // Every frame fits: the largest window, and a fixed step's worth of samples.
  mRingFrames = std::max({largest, static_cast<int>(std::ceil(mIncrement)), 1});
  mOutput = new_connexion(mRingFrames, 4096, true);
  mOutput->mWriter = this;
  mOutput->fhead.mSampleRate = mSampleRate;
  mOutput->mIsZero = false;
  // The header's segment points and every real-time slot the host can set, so that the first
  // frames fill them without allocating.
  FrameHeader& h = mOutput->fhead;
  for (auto* v : {&h.origTimes, &h.mDilation, &h.mTransposition}) v->reserve(mSubSegments + 1);
  h.mRtParamIndex.reserve(P_handle::kRtParamCapacity);
  h.mRtParamVectors.reserveLike(g->mEnvWarpArrays);
  mSex = male;
  mConnected = 1;
  if (mTrack == 0) g->mInputActive[canal] = true;

  if (p->mProgressInterval != 0.0 && canal == 0) {
    bool const owner = mKeepMulti && mProcessOneChannel ? !mIdleChannel : isLastChannel();
    if (owner) mClock = new_horloge(mStartTime, mEffDuration / mSampleRate, 0, p->mProgressInterval);
  }
  reset();
  // Listed, counted and published last, so that a construction that fails leaves nothing behind.
  if (p->mInputVector) p->mInputVector->push_back(this);
  ++g->mSoundInputCount;
  if (mTrack == 0 && canal == 0) g->mStartSample = &mStartSample;
}

Canal_Num_Mem::~Canal_Num_Mem() {
  mGlobals->mSoundInputCount = 0;
  // Nobody may read the start of a channel that is gone.
  if (mGlobals->mStartSample == &mStartSample) mGlobals->mStartSample = nullptr;
}

int Canal_Num_Mem::get_depl(double& out) {
  double const rate = mSampleRate;
  if (mFirstStep) {
    double const t = mReadPos / rate;
    firstStepSegment(t);
    if (mSyncParamChange) {
      mNextBpfTime = getNextBPFTime(t, true, isLastChannel());
      mAtBpfTime = std::fabs(mNextBpfTime - t) <= t * kEps;
    }
    out = 0.0;
    return 0;
  }

  double const pos = mReadPos;
  double const e = toFramePos(pos) - mFramePos;
  double const t = pos / rate;
  bool const aligned = std::fabs(e) <= 0.5;
  double const g = aligned ? t : t - e / rate;

  if (!mAutoStep) {
    fixedStepSegment(g, mIncrement);
    out = toFramePos(pos + mIncrement) - mFramePos;
    return 0;
  }

  if (mCanal == 1) {
    if (Module_Canal* leader = firstChannelOf(0)) {
      bool const multiply = (mGlobals->mParams.mMixerType & 0xF0F) == 0x302;
      followSegment(*leader, multiply);
      out = toFramePos(pos + mSeg.mDispl) - mFramePos;
      return 0;
    }
  }
  Module_Canal* partner = mCanal == 0 ? firstChannelOf(1) : nullptr;

  if (mSyncParamChange) {
    double const after = (1.0 + kEps) * mNextBpfTime;
    double const u = mAtBpfTime ? after : t;
    double const V = getNextBPFTime(u, true, isLastChannel());
    adapt_segdisplacement(mSeg, mPrevWindowLength, partner, mAtBpfTime ? after : t, forward, V);
    double const end = mSeg.mTimes[mSeg.mTimes.size() - 1];
    mSeg.mDispl = end - pos;
    mNextBpfTime = V;
    mAtBpfTime = std::fabs(V - end / rate) <= kEps * V;
    out = toFramePos(pos + mSeg.mDispl) - mFramePos;
    return 0;
  }

  adapt_segdisplacement(mSeg, mPrevWindowLength, partner, g, forward, kUnknownTime);
  if (aligned) {
    out = toFramePos(pos + mSeg.mDispl) - mFramePos;
  } else {
    // The frame position was moved off the read position (a window parity change): the
    // segment starts at the frame position, and its times move with it.
    out = toFramePos(mSeg.mDispl + g * rate) - mFramePos;
    for (int i = 0; i < mSeg.mTimes.size(); ++i) mSeg.mTimes[i] += e;
  }
  return 0;
}

void Canal_Num_Mem::print() {
  Globals& g = *mGlobals;
  ComplexMessage("\n%s\n", LookupMessage(mCanal != 0 ? "ica-num-mem:moduletype-slave" : "ica-num-mem:moduletype"));
  if (mAutoStep) {
    ComplexParamMess(LookupMessage("ica-num-mem:oversampling_ana"), g.mOversamp);
    ComplexParamMess(LookupMessage("ica-num-mem:oversampling_synth_skip"), g.mSyntSkip);
    ComplexParamMess(LookupMessage("ica-num-mem:increment-auto"), static_cast<double>(mWindowLength) / g.mOversamp);
  } else {
    ComplexParamMess(LookupMessage("ica-num-num:increment"), mIncrement);
  }
  Module_Canal::print();
}


QLN_END_NAMESPACE
