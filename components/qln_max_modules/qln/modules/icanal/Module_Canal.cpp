// The sound input channel's base: construction, type matching, the settings report, the
// start state, and the small rules the steps share (frame position, window length, factors).
#include "qln/modules/icanal/Module_Canal.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "qln/core/Globals.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/frames/mean_dilation.h"
#include "qln/modules/icanal/ModulationState.h"
#include "qln/modules/icanal/Module_Horloge.h"

// Keeps two positions in step: mReadPos advances through the input by the segment's displacement,
// mFramePos marks the frame to cut and moves by whole samples. reset() places both from the start
// sample, lets the derived class's get_depl() build the first segment, applies it through
// updatePosAndDis() and then states how many input frames are needed. Window lengths come from a
// breakpoint function in seconds and are snapped to the listed sizes. Channels of one input share
// its ring and required-frame count; channel 0 clears both, so it has to be reset before the
// others.
QLN_BEGIN_NAMESPACE

ModuleID const Module_Canal::mCanalID;

Module_Canal::Module_Canal(Globals* g, int channel, int canal, ModuleTypesE type, int subSegments)
    : mSubSegments(subSegments > 0 ? subSegments : 1), mSeg(mSubSegments + 1) {
  mGlobals = g;
  mType = type;
  mOutCode = 4096;
  mName = "module icanal num-mem";
  mSex = male;
  mConnected = 1;
  mTrack = channel;
  mCanal = canal;
  mWindowBpfType = canal == 0 ? BPT_WINSIZE0 : BPT_WINSIZE1;
  mF0Bpf = &g->mMbpfA[canal];
  mVufBpf = &g->mVufBpf[canal];
  mPointTransp2.reserve(mSubSegments + 1);
  mPointDilation.reserve(mSubSegments + 1);
  // Neutral two-point values: factor 1 leaves pitch, envelope and stretch unchanged until a step
  // fills in real ones.
  setPair(mSeg.mTimes, 0.0, 0.0);
  setPair(mSeg.mTransp, 1.0, 1.0);
  setPair(mSeg.mPointEnvFactor, 1.0, 1.0);
  setPair(mPointTransp2, 1.0, 1.0);
  setPair(mPointDilation, 1.0, 1.0);
  mSeg.mSubDilation.resize(1);
  mSeg.mSubDilation[0] = 1.0;
  // Stays null unless the parameters ask for modulation, so each use tests the pointer first.
  if (ModulationState::requested(g->mParams)) mModulation = std::make_unique<ModulationState>(g->mParams);
  // Cursor k belongs to function kCursorTypes[k]; getNextBPFTime() relies on the same pairing.
  for (int k = 0; k < 4; ++k) mBpfCursors[k] = g->mBreakPoints[kCursorTypes[k]].registerCursor();
}

// Defined here because the unique_ptr needs the complete ModulationState to delete it; the clock
// is a raw owned pointer and is released by hand.
Module_Canal::~Module_Canal() { delete_horloge(mClock); }

Module* Module_Canal::matchesType(ModuleID const& id) {
  // IDs are compared by address, so each one must remain a single static object.
  return &id == &mCanalID || &id == &mCanalBaseID ? this : nullptr;
}

bool Module_Canal::isLastChannel() const { return mTrack == mNumChannels - 1; }

int32_t& Module_Canal::requiredFrames() const { return mGlobals->mRequiredFrames[mCanal]; }

double Module_Canal::toFramePos(double readPos) const {
  // An even window has its middle between two samples. With length 1024, read position 1000.3
  // gives 1000.5, and frameStartAt() then gets the whole number 1000.5 - 511.5 = 489.
  double const r = std::rint(readPos);
  return centred() && mWindowLength % 2 == 0 ? r + 0.5 : r;
}

int Module_Canal::nearestWindow(int length) const {
  return mGlobals->mWindowSizes[mCanal][mGlobals->getWindowIndex(mCanal, length)];
}

int Module_Canal::getWindowLength(double time) const {
  double const w = mGlobals->mBreakPoints[mWindowBpfType](time, true);
  return nearestWindow(static_cast<int>(std::lrint(w * mSampleRate)));
}

double Module_Canal::factorAt(BPTypeE type, double t, bool left) const {
  // 1200 cents double the factor: 1200 gives 2, -1200 gives 0.5, 0 gives 1.
  return std::exp2(mGlobals->mBreakPoints[type](t, left) / 1200.0);
}

double Module_Canal::dilationAt(double t, bool left) const { return mGlobals->mBreakPoints[BPT_DILATION](t, left); }

double Module_Canal::compensated(double dilation, double T0, double T1) const {
  int const mode = mGlobals->mAnalyse[0].mTransMode;
  // Dividing by this multiplies by the mean factor: T0 = T1 = 0.5 gives 2, so a dilation of 1
  // becomes 0.5. In mode 1, factors of 2 give 0.5, below the threshold, and the dilation is
  // returned as it is.
  double const meanInverse = 2.0 / (T0 + T1);
  if (mode == 0 || (mode == 1 && meanInverse > 0.9999998807907104)) return dilation / meanInverse;
  return dilation;
}

void Module_Canal::updatePosAndDis(double depl, double displ) {
  // The frame position moves first, since a centred window's length is read at the new position.
  mFramePos += depl;
  mLastDepl = depl;
  // A frame that is not a centred window carries the samples the frame position moved over;
  // a backward move carries none.
  mWindowLength = centred() ? getWindowLength(mFramePos / mSampleRate) : std::max(0, static_cast<int>(std::lrint(depl)));
  mReadPos += displ;
}

void Module_Canal::reset() {
  Globals& g = *mGlobals;
  mFirstStep = true;
  mOverrunAllowed = true;
  int const N = nearestWindow(static_cast<int>(std::lrint(g.mBreakPoints[mWindowBpfType](mStartTime, true) * mSampleRate)));
  g.mWritePos = 0;
  g.mSampleRateIn = mSampleRate;
  // markInputEnd() records an end only while it is unknown, so it must be cleared for a new
  // reading.
  mEndTime = kUnknownTime;
  mEndSample = kUnknownSample;
  mWindowLength = centred() ? N : 0;

  double const h = mWindowLength % 2 == 0 && mWindowLength > 0 ? 0.5 : 0.0;
  if (mExactStart || (!(mCentreOnStart && centred()) && !mIdleChannel)) {
    if (centred()) {
      // The window begins on the start sample: start 0 and length 1024 give frame position 511.5
      // and read position 511, the half sample being kept out of the read position.
      mFramePos = static_cast<double>(mStartSample) + (mWindowLength - 1) / 2.0;
      mReadPos = mFramePos - h;
    } else {
      mFramePos = mReadPos = static_cast<double>(mStartSample + mWindowLength);
    }
  } else {
    // The window is centred on the start sample instead: start 0 and length 1024 give frame
    // position 0.5 and a first frame at -511, before the input begins.
    mReadPos = static_cast<double>(mStartSample);
    mFramePos = std::rint(static_cast<double>(mStartSample)) + (centred() ? h : 0.0);
  }
  if (mTrack == 0) resetRing();
  if (mModulation) mModulation->reset();
  mSeg.mMeanFactor = 1.0;
  // No real window is longer, so as a previous window this puts no limit on a segment.
  mPrevWindowLength = INT32_MAX;

  double depl = 0.0;
  // Needs the positions and ring set above, and fills mSeg, so mDispl may be read only afterwards.
  // It is pure virtual: reset() must not be called from this class's constructor.
  get_depl(depl);
  double const displ = mSeg.mDispl;
  updatePosAndDis(depl, displ);
  if (mOutput) mOutput->fhead.mEndOfInput = false;
  // The frames of the first window that lie in the input; the ring's zeros stand before it.
  requireNextFrame();
}

void Module_Canal::print() {
  Globals& g = *mGlobals;
  ComplexParamMess(LookupMessage("ica:track"), mCanal + 1);
  double const wmin = g.mBreakPoints.readBPminval(mWindowBpfType);
  double const wmax = g.mBreakPoints.readBPmaxval(mWindowBpfType);
  // Equal extremes mean a constant window, reported as one length; otherwise the range and each
  // listed size are printed.
  if (wmin != wmax) {
    ComplexParamMess(LookupMessage("ica:Mminmax"), static_cast<int>(std::lrint(wmin * mSampleRate)),
                     static_cast<int>(std::lrint(wmax * mSampleRate)));
    auto const& sizes = g.mWindowSizes[mCanal];
    for (int i = 0; i < sizes.size(); ++i) ComplexParamMess(LookupMessage("ica:M"), sizes[i]);
  } else {
    ComplexParamMess(LookupMessage("ica:M"), static_cast<int>(std::lrint(wmax * mSampleRate)));
  }
  char const* layout = mNumChannels == 1   ? LookupMessage("ocanal-son:mono")
                       : mNumChannels == 2 ? LookupMessage("ocanal-son:stereo")
                       : mNumChannels == 4 ? LookupMessage("ocanal-son:quad")
                                           : LookupMessage("ocanal-son:many");
  ComplexParamMess(LookupMessage("ocanal-son:nchans"), layout);
  std::string format;
  CreateMessageString(format, mSampleFormat == 0 ? LookupMessage("ocanal-son:float") : LookupMessage("ocanal-son:short"),
                      mSampleBytes * 8);
  ComplexParamMess(LookupMessage("ocanal-son:packingformat"), format.c_str());
  ComplexParamMess(LookupMessage("icanal:samplerate"), mSampleRate / 1000.0);
  if (mDuration == kUnknownSample) {
    ComplexParamMess(LookupMessage("icanal:duration_unknown"));
  } else {
    double const rate = mSampleRate;
    ComplexParamMess(LookupMessage("icanal:duration"), mDuration / rate, static_cast<long>(mDuration));
    ComplexParamMess(LookupMessage("icanal:start"), mStartTime, static_cast<long>(mStartSample));
    // Without a known end the input's duration stands in: 88200 samples from start 44100 at 44100
    // Hz report an end of 2 s and an effective duration of 1 s.
    bool const endKnown = mEndSample != kUnknownSample;
    int64_t const end = endKnown ? mEndSample : mDuration;
    int64_t const eff = endKnown ? mEffDuration : mDuration - mStartSample;
    ComplexParamMess(LookupMessage("icanal:end"), endKnown ? mEndTime : end / rate, static_cast<long>(end));
    ComplexParamMess(LookupMessage("icanal:eduration"), eff / rate, static_cast<long>(eff));
  }
  if (mProcessOneChannel) {
    ComplexParamMess(LookupMessage("icanal:processchan"), mProcessChannel + 1);
    ComplexParamMess(mKeepMulti ? LookupMessage("icanal:keepmultitrue") : LookupMessage("icanal:keepmultifalse"));
  } else {
    ComplexParamMess(LookupMessage("icanal:processall"));
  }
  ComplexParamMess(LookupMessage("icanal:f0file"), mF0File ? mF0File : LookupMessage("general:unset"));
  ComplexParamMess(LookupMessage("icanal:vuffile"), mVufFile ? mVufFile : LookupMessage("general:unset"));
  if (mModulation) mModulation->print();
}

QLN_END_NAMESPACE
