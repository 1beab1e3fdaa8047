// The multi-channel step of the FFT analysis: the last channel of an input detects the
// transients of all channels in lock-step, merges their states so that an attack starts in
// every channel at the same frame, moves them together and synchronises every channel's phases.
#include <algorithm>
#include <iterator>
#include <vector>

#include "qln/core/Globals.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/analyse/fft/Fft.h"

// Runs transient detection and phase synchronisation for all channels from one call, made by the
// last channel. Each channel keeps its frames in its own store, with positions that mark how far
// each stage has come. afpSyncAllChannels detects in every channel, gathers the frames at the same
// step, lets mergeTransientStates reconcile their flags and ranges, then advances and moves them
// together. Phase synchronisation follows once frames have been moved. Channel 0's positions steer
// the loops, so the channels must advance in step.
QLN_BEGIN_NAMESPACE

namespace {
// Marks an open bound: a start of -kFar or an end of kFar means none is set. As a power of two it
// is exact in a double, so comparing against it is reliable.
constexpr double kFar = 4611686018427387904.0;  // 2^62
using StorePos = Fft::StorePos;

// A frame counts as ready if it attacks now or carries mTransFlag2, the mark given below to an
// attack that has to wait.
bool ready(AnaFrame const* f) { return f->mAttack || f->mTransFlag2; }
}  // namespace

// The vectors run in parallel, one entry per channel. An entry of next may be null when the
// channel has no later frame, but those of current may not.
void mergeTransientStates(std::vector<AnaFrame*> const& current, std::vector<AnaFrame*> const& next,
                          lorvek::Range<int> const& band) {
  // m counts the attacking frames, l those with mTransFlag0, and k those with both, so k > 0
  // implies m > 0 and l > 0.
  int m = 0, k = 0, l = 0;
  bool all = true;
  double S = kFar, E = -kFar;
  for (AnaFrame const* F : current) {
    m += F->mAttack;
    k += F->mAttack && F->mTransFlag0;
    l += F->mTransFlag0;
    if (!ready(F)) {
      all = false;
      continue;
    }
    // Open bounds are left out of the common range. Starts 100 and 120 with ends 300 and 260 give
    // 100 to 300.
    if (F->mTransStart > -kFar) S = std::min(S, F->mTransStart);
    if (F->mTransEnd < kFar) E = std::max(E, F->mTransEnd);
  }
  size_t const n = current.size();
  if (all && m > 0) {
    // Every channel is ready and one attacks: all attack here, from the earliest start to the
    // latest end.
    for (size_t c = 0; c < n; ++c) {
      AnaFrame* F = current[c];
      AnaFrame* N = next[c];
      F->mTransStart = S;
      F->mTransEnd = E;
      if (k == 0 && !F->mAttack) F->mTransFlag0 = false;
      if (!N) continue;
      if (k > 0 && N->mTransFlag0) {
        // The position is saved across the clear because the restarted transient goes on from it.
        // The rest is set anew: it starts at the next frame's own time, with an open end and a
        // copy of that frame's mask.
        double const keep = N->mTransPos;
        N->clearTransientState();
        N->mTransStart = N->fhead.mOriTime;
        N->mTransPos = keep;
        N->mTransEnd = kFar;
        N->mTransientMask.resize(N->mTransMask.size());
        std::copy(N->mTransMask.begin(), N->mTransMask.end(), N->mTransientMask.begin());
        N->mTransientMask.set_column(N->mTransMask.is_column());
        N->mTransFlag0 = true;
        N->mTransFlag4 = false;
      } else {
        N->clearTransientState();
      }
      F->mTransFlag2 = false;
      F->mAttack = true;
    }
  } else if (k > 0) {
    // A restart somewhere while others are not ready: they attack now, the restart goes on.
    for (size_t c = 0; c < n; ++c) {
      AnaFrame* F = current[c];
      AnaFrame* N = next[c];
      // Every frame must be running, waiting or attacking here; an idle one contradicts the
      // restart found in another channel.
      if (!F->mTransFlag0 && !F->mTransFlag2 && !F->mAttack)
        throw InternalError(
            "Fft::afpSyncAllChannels::The impossible happended -- detected AttackAndRestartwith out a valid restart",
            -1);
      if (F->mAttack) {
        if (N) {
          // A frame that attacks and restarts leaves its successor's transient running and drops
          // only the waiting mark; a plain attack ends there.
          if (F->mTransFlag0) N->mTransFlag2 = false;
          else
            N->clearTransientState();
        }
      } else if (F->mTransFlag2) {
        F->mTransFlag2 = false;
        F->mAttack = true;
        if (N) N->clearTransientState();
      } else {
        F->mRestart = true;
      }
    }
  } else if (l > 0) {
    // A transient runs somewhere and nobody restarts: attacks wait for it.
    for (size_t c = 0; c < n; ++c) {
      AnaFrame* F = current[c];
      AnaFrame* N = next[c];
      if (F->mAttack) {
        if (F->mTransFlag0)
          throw InternalError("Fft::afpSyncAllChannels",
                              "the impossible happened currFrame is attack/restart frame and numAttackAndRestart is == 0?",
                              -1);
        // The attack becomes a waiting one and its state is carried into the next frame, so it can
        // start once no channel holds it back.
        F->mTransFlag2 = true;
        F->mAttack = false;
        F->mRestart = false;
        if (N) N->extendState(F, band, false);
      } else if (!F->mTransFlag0 && !F->mTransFlag2) {
        // An idle channel is set to waiting with both bounds open. It then counts as ready without
        // affecting the common range, and its empty mask selects nothing.
        F->mTransEnd = kFar;
        F->mTransPos = -kFar;
        F->mTransStart = -kFar;
        F->mTransFlag4 = false;
        F->mTransFlag0 = false;
        F->mTransFlag2 = true;
        if (N) {
          N->copyTransientState(F);
          N->mTransientMask.fill(0);
        }
      }
    }
  }
}

// Returns the phase output position and sets stageEnd to the end of the moved frames, both for the
// calling channel only.
Fft::StorePos Fft::afpSyncAllChannels(StorePos& stageEnd) {
  FrameStore& own = *mFrameStore;
  StorePos phaseOut = pos(ePhaseSync);
  // Steps back one frame, except at the start, at the end or on an end-of-input frame. The end
  // test must come before the dereference.
  if (phaseOut != own.begin() && phaseOut != own.end() && !(*phaseOut)->fhead.mEndOfInput) --phaseOut;
  Globals& g = globals();
  int nch = g.mNumChannels;
  if (track() == 1 && g.mCanal[1].mChannelCount != 0) nch = std::min(nch, g.mCanal[1].mChannelCount);
  // Earlier channels only report their positions; the work waits for the last channel, when the
  // others have had their turn.
  if (mChannel != nch - 1) {
    stageEnd = pos(eMoveTransDone);
    return phaseOut;
  }
  std::vector<Fft*> const& table = g.mChannelAnalyses[track()];
  std::vector<Fft*>& channels = mChannelSlots;
  // These vectors are members so that their capacity is reused from call to call; they are
  // refilled each time.
  channels.clear();
  for (int c = 0; c < nch && c < static_cast<int>(table.size()); ++c) {
    if (!table[c]) throw InternalError("Fft::afpSyncAllChannels", "a channel's analysis is not registered\n", -1);
    channels.push_back(table[c]);
  }
  Fft& first = *channels[0];
  std::vector<AnaFrame*>& current = mSyncCurrent;
  std::vector<AnaFrame*>& next = mSyncNext;

  while (first.pos(eTransDetDone) != first.pos(eClassTrans)) {
    for (Fft* c : channels) c->afpTransdetect(!mNoTransSync);
    // With detection off nothing has to wait, so every transient stage is marked as done up to the
    // end of the store.
    if (!mDetectTrans) {
      for (Fft* c : channels) {
        StorePos const end = c->store().end();
        for (PositionE p : {eClassTrans, eTransDet, eTransDetDone, eMoveTrans, eMoveTransDone}) c->pos(p) = end;
      }
      break;
    }
    // No newly detected frame means no progress is possible, and leaving here keeps the loop from
    // spinning.
    if (first.pos(eTransDetDone) == first.pos(eTransDet)) break;
    // Without synchronisation each channel takes over all its detected frames and moves them
    // alone, skipping the merge.
    if (mNoTransSync) {
      for (Fft* c : channels) {
        c->pos(eTransDetDone) = c->pos(eTransDet);
        c->afpMoveCurrFrameTransDet();
      }
      break;
    }
    // Lock-step: every channel holds its frame of this step.
    bool const allHave = std::all_of(channels.begin(), channels.end(),
                                     [](Fft* c) { return c->pos(eTransDetDone) != c->pos(eTransDet); });
    if (!allHave) break;
    current.clear();
    next.clear();
    for (Fft* c : channels) {
      StorePos const m = c->pos(eTransDetDone);
      StorePos const after = std::next(m);
      current.push_back(*m);
      next.push_back(after == c->store().end() ? nullptr : *after);
    }
    mergeTransientStates(current, next, lorvek::Range<int>(mTdBinRange.low, mTdBinRange.high));
    // The positions advance only after the merge, which works on the frames they pointed to, and
    // before the joint move.
    for (Fft* c : channels) ++c->pos(eTransDetDone);
    moveSyncFrameTransDet(channels);
  }
  stageEnd = pos(eMoveTransDone);

  // No frame is waiting for phase synchronisation, so the position found on entry still holds.
  if (first.pos(ePhaseSyncDone) == first.pos(eMoveTransDone)) return phaseOut;
  for (Fft* c : channels) {
    StorePos const r = c->afpPhaseSync();
    if (c == this) phaseOut = r;
  }
  // Phases between channels are aligned one frame at a time, and only while every channel has one
  // waiting; the rest stays for a later call. Without this alignment all synchronised frames are
  // done at once.
  if (mIcpsBins > 0) {
    auto waiting = [](Fft* c) { return c->pos(ePhaseSyncDone) != c->pos(ePhaseSync); };
    while (waiting(&first) && std::all_of(channels.begin(), channels.end(), waiting)) {
      syncInterChannelStep(channels);
      for (Fft* c : channels) ++c->pos(ePhaseSyncDone);
    }
  } else {
    for (Fft* c : channels) c->pos(ePhaseSyncDone) = c->pos(ePhaseSync);
  }
  return phaseOut;
}

QLN_END_NAMESPACE
