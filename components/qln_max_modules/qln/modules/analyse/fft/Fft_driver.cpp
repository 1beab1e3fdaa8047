// One step of the FFT analysis through its frame store, in direct and look-ahead mode: the
// stages in their order, the hand-out of finished frames, recycling, and the reset.
#include <algorithm>
#include <iterator>

#include "qln/core/Globals.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/frames/FftFrame.h"
#include "qln/modules/module/Module_Analyseur.h"
#include "qln/modules/peaks/PeakProcessor.h"

// Moves analysed frames through a list, where each stage keeps its own position, and hands out at
// most one finished frame per call. In direct mode the output frame itself passes through the list
// and leaves it within the same call. With look-ahead, a new frame is appended, the stages advance
// as far as they can, and the output position follows behind the peak stage. Frames are dropped
// from the front once the output has passed them and no stage holds them. After the end of input,
// calls return ISEOF until reset.
QLN_BEGIN_NAMESPACE

namespace {
// Marks a time as not set. The connection code fills the same mTransTimes with a constant of equal
// value, so the two must stay the same.
constexpr double kNoTime = -4611686018427387904.0;  // -2^62
}  // namespace

// Positions that had run off the end are set to the last stored frame, so those stages take up the
// newly added one. The store must not be empty, since the last frame is reached by stepping back
// from the end.
void Fft::fixFrameIteratorsFromEnd() {
  StorePos const end = mFrameStore->end();
  StorePos last = end;
  --last;
  for (int p = 0; p < kPositions; ++p)
    if (p != eRdSegmentStart && mFrameIt[p] == end) mFrameIt[p] = last;
}

// A null inFrame adds no frame and only lets the stages and the hand-out go on. ISLOOP says that
// more finished frames are waiting, ISACTIV that this was the last one ready, ISSKIP that none
// was.
int32_t Fft::run_analysis(DataFrame* inFrame, DataFrame* outFrame) {
  AnaFrame* out = static_cast<AnaFrame*>(outFrame);
  if (mEOFReached) {
    out->fhead.mEndOfInput = true;
    return ISEOF;
  }
  FrameStore& store = *mFrameStore;
  Globals& g = globals();
  if (inFrame) {
    FftFrame* in = static_cast<FftFrame*>(inFrame);
    if (in->fhead.mWindowSize > mFftSize)
      MessageDie(LookupMessage("analyse-fft:windowtoobig"), in->fhead.mWindowSize, mFftSize);
    if (!mLookAhead) {
      int const rc = InitProcessing(in, out);
      if (rc == ISEOF) {
        mEOFReached = true;
        return ISEOF;
      }
      // The stages work from store positions, so the output frame is put in the store for the
      // length of this step and taken out again before returning.
      store.push_back(out);
      pos(eClassSin) = store.begin();
      afpClassifySinusoids();
      // The classification's position is withdrawn before the next stages run; each of them then
      // gets its own position on this single frame.
      for (int p = 0; p < kPositions; ++p)
        if (p != eRdSegmentStart) mFrameIt[p] = store.end();
      if ((mCode & 0x1f00) == 0x800) {
        pos(ePhaseSync) = store.begin();
        afpPhaseSync();
        pos(ePhaseSyncDone) = pos(ePhaseSync);
      }
      if (!out->mEnv.mData.empty()) {
        pos(eModEnvEstim) = pos(eModEnvApply) = store.begin();
        afpModifyEnv();
      }
      pos(ePeakProc) = store.begin();
      afpProcessPeaks();
      store.pop_front();
      if (out->fhead.mEndOfInput) {
        mEOFReached = true;
        return ISEOF;
      }
      return rc;
    }

    bool recycled = false;
    AnaFrame* f = store.getRecycled();
    if (f) recycled = true;
    else
      f = new AnaFrame(mFftSize + 2, mCode, mDetectTrans || mPreserveTrans);
    if (f->size() != out->size()) f->resize(out->size(), true);
    f->mModuleType = out->mModuleType;
    f->mWriter = out->mWriter;
    f->mReaders = out->mReaders;
    if (mDemodInput) mDemodInput->assignTo(*in);
    int const rc = InitProcessing(in, f);
    if (rc == ISEOF && !store.empty() && store.back()->fhead.mEndOfInput) {
      // One end-of-stream frame is stored; a second goes back where it came from.
      if (recycled) {
        // Pushing and then erasing is how a frame gets back into the store's pool. A newly made
        // frame was never in the store, so it is simply deleted.
        store.push_back(f);
        StorePos last = store.end();
        store.erase(--last);
      } else {
        delete f;
      }
    } else {
      store.push_back(f);
    }
    // On the first run every stage starts at the newest frame, behind the empty past frame, and
    // the analysis enters itself in its track's channel table. That table must already have a slot
    // for this channel.
    if (mAnalyseur->mFirstRun) {
      StorePos last = store.end();
      --last;
      for (int p = 0; p < kPositions; ++p)
        if (p != eRdSegmentStart) mFrameIt[p] = last;
      std::vector<Fft*>& table = g.mChannelAnalyses[track()];
      if (mChannel >= static_cast<int>(table.size()))
        MessageDie("fft analysis connect: global transinfo not properly initialized %d >= %d \n", mChannel,
                   static_cast<int>(table.size()));
      table[mChannel] = this;
    } else if (!store.empty()) {
      fixFrameIteratorsFromEnd();
    }
    afpClassifySinusoids();
    afpClassifyTransPeaks();
  }

  ParametresCanal const& c0 = g.mCanal[0];
  ParametresCanal const& c1 = g.mCanal[1];
  StorePos const end = store.end();
  // The channels are handled jointly only if transients are synchronised or inter-channel codes
  // are wanted, several channels take part, and this channel's phase stage rests on a real frame
  // rather than the end of input.
  bool const single = ((mNoTransSync || !mDetectTrans) && mIcpsBins == 0) || c0.mChanSelected ||
                      g.mNumChannels == 1 || pos(ePhaseSync) == end || (*pos(ePhaseSync))->fhead.mEndOfInput ||
                      (track() != 0 && (c1.mChanSelected || c1.mChannelCount == 1));
  // Each stage returns a position it still needs. The end position stands for nothing held, as it
  // never equals the front of a non-empty store.
  StorePos keep[6] = {end, end, end, end, end, end};
  if (single) {
    keep[0] = afpTransdetect(false);
    pos(eTransDetDone) = pos(eTransDet);
    keep[1] = afpMoveCurrFrameTransDet();
    keep[2] = afpPhaseSync();
    pos(ePhaseSyncDone) = pos(ePhaseSync);
  } else {
    StorePos k = end;
    keep[0] = afpSyncAllChannels(k);
    keep[1] = k;
    // In the joint case a call with input stops here without output. The remaining stages run in a
    // later call with a null inFrame.
    if (inFrame) return ISSYNC;
  }
  keep[3] = afpFinalizeVUF();
  keep[4] = afpModifyEnv();
  keep[5] = afpProcessPeaks();

  StorePos& output = pos(eOutput);
  if (output == end) throw InternalError("Fft::run_analysis::error", "output iterator reached end of frame store", -1);
  // Whether the data block and the sinusoidal spectrum of the frame handed out are read no
  // more, though the frame may stay in the store: no stage rests on it, and those resting on
  // the next frame read of it, as their previous one, only header scalars and frequencies
  // (transient detection also reads its amplitudes).
  auto spectraSpent = [&](StorePos at) {
    StorePos const next = std::next(at);
    for (int p = 0; p < kPositions; ++p) {
      if (p == eOutput) continue;
      if (mFrameIt[p] == at) return false;
      bool const readsScalarsBack = p == eVuf || p == eModEnvEstim || p == eModEnvApply || p == eRdSegmentStart ||
                                    p == ePeakProc;
      if (mFrameIt[p] == next && !readsScalarsBack) return false;
    }
    return true;
  };
  int status;
  // The end-of-input frame is not copied out; only its flag is passed on.
  if ((*output)->fhead.mEndOfInput) {
    if (output != pos(ePeakProc)) ++output;
    out->fhead.mEndOfInput = true;
    status = ISEOF;
  } else if (output == pos(ePeakProc)) {
    status = ISSKIP;
  } else {
    if (spectraSpent(output)) out->takeOver(**output);
    else
      out->assignTo(**output);
    ++output;
    status = out->fhead.mEndOfInput ? ISEOF : output == pos(ePeakProc) ? ISACTIV : ISLOOP;
  }

  // Dropping stops at the first held frame, so those behind it stay too, even if no stage named
  // them.
  auto kept = [&](StorePos p) {
    for (StorePos const& k : keep)
      if (k == p) return true;
    return false;
  };
  while (!store.empty() && store.begin() != output && !kept(store.begin())) store.pop_front();
  if (status == ISEOF) mEOFReached = true;
  return status;
}

// Needs a connected analysis, since the store is made there. The positions are set after the
// clear, which removes the frames they rested on. They stay at the end when the past frame is
// pushed, so the next analysed frame picks them up.
void Fft::reset() {
  FrameStore& store = *mFrameStore;
  store.clear();
  mFrameIt.fill(store.end());
  mRdRunFrames = 0;
  if (mLookAhead) pushPastFrame();
  mPhaseSyncAmp.fill(0.0f);
  mTransBins.clear();
  mTransTimes.resize(16);
  mTransTimes.fill(kNoTime);
  mBeatWork = 0;
  mLastTransTime = kNoTime;
  mTransPeaksReady = false;
  mEOFReached = false;
  // The window's constants hold from the connection: a reset in the audio thread neither
  // allocates nor transforms.
  clearTransientHistory();
  mSyncWorkA.clear();
  mSyncWorkB.clear();
  mHeldTrack.reset();
  mStartPending = true;
  mTDEndOfInput = false;
  if (mPeakProc) mPeakProc->reset();
  if (mEnvProc) mEnvProc->resetStream();
}

QLN_END_NAMESPACE
