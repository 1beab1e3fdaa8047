// The synthesis module's step: the first grain (centred on the start, or after silent
// pre-roll grains), then per step the frame's insertion and the block of output it completes.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "libfft/spectrum_conversions.h"
#include "qln/core/Globals.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/frames/FrameCodes.h"
#include "qln/modules/module/RunStatus.h"
#include "qln/modules/synthese/Module_Synthese.h"
#include "qln/modules/frames/transposition_means.h"

// Drives the module from its first frame to the end of its output. firstRun queues the opening
// grains and returns an empty block; later calls of run insert a frame and emit what it completes,
// and once the input has ended they go on until the segment queue is empty. Data passes from the
// input frame into mFrameQueue and mSegQueue, then through overlapAdd and normalise into mOutput.
// A return of ISSYNC leaves before any output is made, so the block comes from a later call.
QLN_BEGIN_NAMESPACE

namespace {
constexpr double kFar = 4611686018427387904.0;  // 2^62
constexpr float kRampEpsilon = 1.1920929e-7f;   // 2^-23

void checkTimeVector(FrameHeaderBase const& h, char const* loc) {
  if (h.origTimes.empty() || h.mTransposition.empty()) throw InternalError(std::string(loc) + "Empty time vector\n", -1);
}

void emptyTimeMap(FrameHeaderBase& h) {
  h.mDilation.resize(0);
  h.mTransposition.resize(0);
  h.origTimes.resize(0);
}
}  // namespace

int32_t Module_Synthese::run(bool newInput) {
  mInFrame = mInput;
  DataFrame* in = mInFrame;
  if (newInput) {
    if (mShapeInv != 0) {
      mShapeDelayInfo.noEstimate = mShapeDelayInfo.valid = mShapeDelayInfo.found = mShapeDelayInfo.twoPeaks = false;
      mShapeDelayPending = false;
    }
    if (in->fhead.mEndOfInput) {
      mInputEnded = true;
      if (mFirstRun) {
        mOutput->fhead.mEndOfInput = true;
        return ISEOF;
      }
    }
  }
  if (mFirstRun) return firstRun(newInput);

  // These stand for before and after any real sample position, so the ISSKIP test at the end can
  // succeed only once the input has ended.
  double const limit = mInputEnded ? kFar : -kFar;
  if (!mInputEnded && (newInput || mShapeDelayPending)) {
    if (insert(in->mIsZero, newInput) == ISSYNC) return ISSYNC;
    // The grain is still polar because its phases may depend on another channel. The last track
    // decodes for all, which relies on the others having queued their grains. A later call without
    // new input, and with no delay pending, skips insertion and goes on to the output.
    if (mICPSNumBins > 0 && !mFrameQueue.empty() && (mFrameQueue.back()->mCode & eMULTI_REP) == eLinAmpPhase) {
      if (mGlobals->mNumChannels == mTrack + 1) newsyncMCPhaseDecode();
      return ISSYNC;
    }
  }

  int const d = blockLength(limit);
  if (d > 0) overlapAdd(d);
  FrameHeader& out = mOutput->fhead;
  if (d < 0) {
    if (!mSegQueue.empty() || !mInputEnded) return ISACTIV;
    out.mInTime = out.mOriTime = 0.0;
    emptyTimeMap(out);
    out.mvOriToVSegFactors.clear();
    out.mvNumOriToVSegFactors.clear();
    out.mEndOfInput = true;
    mOutput->resize(0, false);
    return ISEOF;
  }
  out.mSampleRate = mSampleRate;
  normalise(d);
  writeOutputHeader(d);

  // Holds only while the step is still the rising one; the negative step set here fails this test
  // on later calls.
  if (mRamp && mInputEnded && mRampStep > kRampEpsilon && !mSegQueue.empty()) {
    // Down from the current gain to 0 over the queued output; with none left, at once.
    double const left = static_cast<double>(std::llrint(mSegQueue.back()->mEnd) - mOutStart);
    // The 1.01 ends the fade slightly early: with 1000 samples left the step is -0.00101, which
    // takes a gain of 1 to 0 in about 990.
    mRampStep = left > 0.0 ? static_cast<float>(-1.01 / left) : -1.01f;
    if (left <= 0.0) mRampPos = 0.0f;
  }

  if (out.mEndOfInput) return ISEOF;
  if (mSegQueue.empty()) return ISZERO;
  if (limit >= static_cast<double>(std::llrint(mSegQueue.front()->mEnd))) return ISSKIP;
  return ISZERO;
}

int32_t Module_Synthese::firstRun(bool newInput) {
  DataFrame* in = mInFrame;
  FrameHeader& h = in->fhead;
  FrameHeaderExt const& ext = in->getHeaderExt("Module_Synthese::run");
  int const winSize = ext.mWindowSize;
  int const winIdx = newInput ? getWindowIndex(this, winSize) : 0;
  checkTimeVector(h, "<<Module_Synthese::run()>>\n");
  if (mSynTrans) {
    if (!isAnalysisTag(in->mFrameTag)) throwNotAnalysisFrame("Module_Synthese::run", in);
    sfpProcessPeaks(static_cast<DataFrameAna*>(in));
  }

  mOutStart = mStartPos;
  int const encoding = in->mCode & eMULTI_REP;
  if (encoding == eLinAmpFreq || encoding == eLinAmpFreqPS) {
    mPhases.resize(mFFTSize / 2 + 1);
    mPhases = 0.0f;
  }
  if (mRamp) {
    // At transposition 1 a window of 1024 gives 2 / 1024 per sample, so the ramp reaches 1 after
    // 512 samples, half the window.
    mRampStep = static_cast<float>(2.0 * h.mTransposition[0] / winSize);
    mRampPos = 0.0f;
  }
  mLastInTime = h.mOriTime;
  // An even window has its centre between two samples: 1024 samples centred on 0.5 start at -511.
  double const e = winSize % 2 == 0 ? 1.0 : 0.0;
  bool const phaseOnly = interChannelSyncApplies(in);
  // A grain starting at -511 with output from 0 gets 511, the samples that lie before the output;
  // one starting later gets 0.
  auto readFrom = [this](SynthFrame* g) { g->mAddedCount = static_cast<int32_t>(std::max(0LL, mOutStart - g->mStartPos)); };

  if (mSynFromStart) {
    SynthFrame* g = queueGrain(winSize, h.mWinLength);
    double const p = mStartPos;
    mOutTime = p;
    mLastCentre = static_cast<double>(std::llrint(p)) + 0.5 * e;
    // winSize - 1 - e is even, so the grain is centred on mLastCentre exactly.
    long long const start = std::llrint(p) + static_cast<long long>(e - winSize + 1) / 2;
    decodeGrain(g, in, start, phaseOnly, true, h.mFrameStep);
    readFrom(g);
  } else {
    double const SR = mSampleRate;
    double const W = getMeanPC(h.origTimes, h.mDilation);
    double const X = winSize / mGlobals->mOversamp;
    // Neither step exceeds X, and their ratio is W: with X = 512, W = 2 gives 512 out for 256 in,
    // and W = 0.5 gives 256 out for 512 in.
    double const outStep = W < 1.0 ? W * X : X;
    double const srcStep = W < 1.0 ? X : X / W;
    double oPos = mStartPos, sPos = mStartPos;
    double const last = h.origTimes[h.origTimes.size() - 1] * SR;
    double const half = (winSize - 1) * 0.5;
    // The 1.1 keeps the last piece from becoming a sliver: after a pass more than 0.1 srcStep
    // remains. With srcStep 256, a start at 0 and last at 600, passes run at 0 and 256 and leave
    // 88 samples.
    while (last > sPos + 1.1 * srcStep) {
      SegInfo* s = queueSegment(oPos, oPos + outStep, 1.0, h);
      FrameHeaderBase& sh = s->mHeader;
      sh.origTimes.resize(2);
      sh.origTimes[0] = sPos / SR;
      sh.origTimes[1] = (sPos + srcStep) / SR;
      sh.mTransposition.resize(2);
      sh.mTransposition = 1.0 / getMeanDilate(h.origTimes, h.mTransposition);
      sh.mOriTime = sh.origTimes[1];
      sh.mDilation.resize(1);
      sh.mDilation[0] = W;
      sh.mInTime = (static_cast<double>(std::llrint(sh.origTimes[1] * SR)) + 0.5 * e) / SR;

      SynthFrame* g = queueGrain(winSize, winSize);
      // The qualified call assigns only the FrameHeaderBase part of h and leaves the rest of the
      // grain's header as it was.
      g->fhead.FrameHeaderBase::operator=(h);
      g->resize(winSize, true);
      std::fill(g->mBD.data(), g->mBD.data() + winSize, 0.0f);
      g->mStartPos = std::llrint(oPos - half);
      readFrom(g);
      g->mIsZero = true;
      g->mCode = eTimeSignal;
      g->fhead.mInTime = g->fhead.mOriTime = (sPos + srcStep) / SR;
      oPos += outStep;
      sPos += srcStep;
    }
    SynthFrame* g = queueGrain(winSize, h.mWinLength);
    // In the example above with W = 2 and a step of 512 out, oPos is 1024 and the remaining 88
    // samples put this grain at 1200, twice 600.
    mOutTime = oPos + W * (last - sPos);
    mLastCentre = static_cast<double>(std::llrint(mOutTime)) + 0.5 * (g->mWinSize % 2 == 0 ? 1.0 : 0.0);
    SegInfo* s = queueSegment(oPos, mOutTime, 1.0, h);
    FrameHeaderBase& sh = s->mHeader;
    sh.origTimes.resize(2);
    sh.origTimes[0] = sPos / SR;
    sh.origTimes[1] = h.origTimes[h.origTimes.size() - 1];
    sh.mTransposition.resize(2);
    sh.mTransposition = 1.0 / getMeanDilate(h.origTimes * SR, h.mTransposition);
    sh.mDilation.resize(1);
    sh.mDilation[0] = W;
    decodeGrain(g, in, std::llrint(mOutTime - half), phaseOnly, true, h.mFrameStep);
    readFrom(g);
  }

  SynthFrame const* newest = mFrameQueue.back();
  if (newest->mVuf >= 0.0 && mTrack == 0) ensureVufCompensation(mGlobals->mWindows[mCanal][winIdx].name());
  if (mRndForce && newest->mVuf < 0.0)
    throw InternalError("synthese::connect", "cannot force randomization without vuf\n", -1);

  if (mShapeInv != 0 || mRndForce) {
    int const b = getLastSinBin(in, mShapeInv == 0);
    if (b <= 0) {
      mLastSinCplx.clear();
      mShapePrevAmps.clear();
    } else {
      LorvekVectorDC<cplx<float>> const& m =
          mappedSinCplx(ext.mBinOffsets, ext.mPeakCplx, winSize, b, h.mOriTime, ext.mPeakCplxValid);
      // The copy ends at the mapped place of bin b: b = 40 with offset -1 gives 40 entries, 0 to
      // 39.
      int const count = std::min(m.size(), b + (ext.mBinOffsets.empty() ? 0 : ext.mBinOffsets[b]) + 1);
      mLastSinCplx.set_column(m.is_column());
      mLastSinCplx.resize(std::max(count, 1));
      for (int i = 0; i < count; ++i) mLastSinCplx[i] = m[i];
      mLastSinCplx[0] = cplx<float>(0.0f, 0.0f);
      if (mShapeInv != 0 &&
          (mShapeOverlapMethod == 1 || mShapeOverlapMethod == 3 || (mShapeOverlapMethod == 2 && mTransMode != 0))) {
        mShapePrevAmps.resize(b + 1);
        carToAmpNP(b + 1, reinterpret_cast<float const*>(ext.mPeakCplx.data()), mShapePrevAmps.data(), useSimd());
      }
    }
    mLastSinBin = b;
  }
  // Must come before mFirstRun is cleared, as newsyncMCPhaseDecode reads it to leave the values
  // just stored in mLastSinCplx unturned.
  if (mICPSNumBins > 0 && mGlobals->mNumChannels == mTrack + 1) newsyncMCPhaseDecode();

  FrameHeader& out = mOutput->fhead;
  out.mInTime = h.mInTime;
  out.mOriTime = h.mOriTime;
  emptyTimeMap(out);
  out.mWinLength = 0;
  out.mEndOfInput = false;
  mOutput->resize(0, false);
  out.mSampleRate = mSampleRate;
  mFirstRun = false;
  return ISZERO;
}

QLN_END_NAMESPACE
