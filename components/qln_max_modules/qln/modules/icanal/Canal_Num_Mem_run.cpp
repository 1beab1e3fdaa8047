// One analysis step of the memory sound input channel: the end of the input, the frame's
// samples out of the input ring, its header, and the displacement to the next step.
#include <algorithm>
#include <cmath>

#include "qln/core/Globals.h"
#include "qln/foundations/MBPF.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/frames/vector_copy.h"
#include "qln/modules/icanal/Canal_Num_Mem.h"

QLN_BEGIN_NAMESPACE

int32_t Canal_Num_Mem::run(bool) {
  Globals& g = *mGlobals;
  DataFrame& f = *mOutput;
  FrameHeader& h = f.fhead;
  double const rate = mSampleRate;

  if (g.mEndOfInput) {
    // The input ends after the frames stored so far; channel 0 then stores the zeros that
    // the last windows read.
    if (mEndSample == kUnknownSample) markInputEnd();
    if (mTrack == 0) storeZeros(requiredFrames());
    if (isLastChannel()) requiredFrames() = 0;
    if (mReadPos > static_cast<double>(mEndSample)) {
      if (!mOverrunAllowed) {
        f.resize(0, false);
        f.mIsZero = true;
        h.mEndOfInput = true;
        h.mWinLength = 0;
        h.mWindowSize = 0;
        return ISEOF;
      }
      mOverrunAllowed = false;
    }
  }

  // A frame never exceeds the ring: what a step moves over beyond it is lost either way.
  int const N = std::min(mWindowLength, mRingFrames);
  f.resize(N, false);
  float* const out = f.mBD.data();
  if (g.mInputSilent[mCanal]) {
    std::fill_n(out, N, 0.0f);
    f.mIsZero = true;
  } else {
    if (g.mFrameMode[mCanal]) copyFromBlock(N, out);
    else
      copyFromRing(frameStart(), N, out);
    f.mIsZero = std::all_of(out, out + N, [](float x) { return x == 0.0f; });
  }

  if (g.mRepositionRequested[mCanal]) {
    // The jump counts as this frame's displacement from the previous frame.
    double const previous = mFramePos - std::rint(2.0 * mLastDepl) * 0.5;
    mFramePos = g.mRepositionFramePos[mCanal];
    mLastDepl = mFramePos - previous;
  }
  // A frame placed by the host brings the input to the end its window has where a stream
  // would have cut it, at the read position: the output's source times run on it whatever
  // times the host gives, so the delay counts the frames inside the chain as for a stream.
  if (g.mFrameMode[mCanal] && mCanal == 0 && mTrack == 0)
    g.mWritePos = frameStartAt(toFramePos(mReadPos)) + mWindowLength;

  copyVector(h.mRtParamIndex, g.mRtParams);
  // The envelope-warp points and their index ranges; the storage is reused while sizes hold.
  h.mRtParamVectors = g.mEnvWarpArrays;
  h.mEndOfInput = false;
  h.mInTime = mFramePos / rate;
  h.mWinLength = N;
  h.mWindowSize = N;
  if (N > 0)
    mPrevWindowLength = N;
  else if (f.mIsZero)
    mPrevWindowLength = INT32_MAX;
  for (int i = 0; i < h.mRtParamIndex.size() && i < static_cast<int>(g.mRtParamBpfs.size()); ++i) {
    BPF const* bpf = g.mRtParamBpfs[i].get();
    if (bpf && !bpf->empty()) h.mRtParamIndex[i] = (*bpf)(h.mInTime, true);
  }

  writeControls();
  // No step ended before the first one: its frame carries the values as they stand now.
  if (mFirstStep) copyVector(mUserData, g.mUserData);
  copyVector(h.mUserData, mUserData);
  if (mF0Bpf->rows() > 0 && mF0Bpf->times(0).size() > 0) h.mF0 = mF0Bpf->getVal(mF0Bpf->rowOfChannel(mTrack), h.mInTime);
  if (mVufBpf->rows() > 0 && mVufBpf->times(0).size() > 0)
    h.mVUF = mVufBpf->getVal(mVufBpf->rowOfChannel(mTrack), h.mInTime);

  int const points = mSeg.mTimes.size();
  h.origTimes.resize(points);
  for (int i = 0; i < points; ++i) h.origTimes[i] = std::min(mSeg.mTimes[i] / rate, mEndTime);
  if (mFirstStep) {
    h.mFrameStep = h.mInFrameStep = N * 0.125;
    h.mOriTime = points > 0 ? h.origTimes[points - 1] : 0.0;
  } else {
    h.mFrameStep = mSeg.mDispl;
    h.mInFrameStep = mLastDepl;
    h.mOriTime = std::min(mEndTime, h.mOriTime + mSeg.mDispl / rate);
  }
  h.mSmallBackStep = h.mInFrameStep < 0.0 && h.mInFrameStep > -static_cast<double>(N / 3);
  mFirstStep = false;

  double depl = 0.0;
  get_depl(depl);
  updatePosAndDis(depl, mSeg.mDispl);
  // The next frame carries the user data as it stands at the end of this step.
  copyVector(mUserData, g.mUserData);

  if (mTrack == 0) requiredFrames() = 0;
  requireNextFrame();
  return ISZERO;
}

void Canal_Num_Mem::writeControls() {
  // The first step's segment holds the factors at the start (get_depl built it at reset).
  FrameHeader& h = mOutput->fhead;
  copyVector(h.mDilation, mSeg.mSubDilation);
  copyVector(h.mTransposition, mSeg.mTransp);
  h.mEnvTransFactor = 1.0 / getMeanDilate(mSeg.mTimes, mSeg.mPointEnvFactor);
}

QLN_END_NAMESPACE
