// Phase locking at synthesis: dependent bins follow their peak, transient bins their
// analysed phase, bins of one channel the same bin of a master channel; and the last grain's
// sinusoidal values follow the synthesis phases.
#include <algorithm>
#include <cstddef>
#include <cmath>
#include <vector>

#include "libfft/fft_vector_transforms.h"
#include "qln/core/Globals.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/modules/frames/SynthFrame.h"
#include "qln/modules/frames/vector_copy.h"
#include "qln/modules/synthese/Module_Synthese.h"
#include "qln/modules/synthese/master_locks.h"
#include "qln/modules/frames/phase_wrap.h"
#include "qln/modules/synthese/phase_wrap_block.h"
#include "qln/foundations/lane_gather.h"

// Turns an analysis frame's phase codes into synthesis phases, in two stages when channels are
// coded against each other. syncPhasesInFrame settles what one frame can settle alone and, with
// phaseOnly, leaves the grain polar with its codes and mIcpsData kept. newsyncMCPhaseDecode then
// links the newest grains of the channels, has decodeIntraPSAfterInterPS move dependent bins
// along, and converts the grains from polar form. The second stage needs the newest grain of each
// listed channel to be queued already.
QLN_BEGIN_NAMESPACE

namespace {
// Codes are signed bytes: an intra-frame code is a bin offset, an inter-channel code a
// channel offset.
inline int icCode(LorvekVector<unsigned char> const& codes, int k) {
  // A stored 255 reads as -1; a bin past the codes reads as 0, which the callers take as no
  // master.
  return k < codes.size() ? static_cast<signed char>(codes[k]) : 0;
}

using master_locks::forEachMarked;

constexpr char const* kNoIntra = "InterChannel sync without intra channel sync is not supported\n";
}  // namespace

void SynthFrame::syncPhasesInFrame(DataFrame const& in, LorvekVector<float>& phases, bool phaseOnly, bool intraOnly) {
  int const n = in.mPhaseSyncMarks.size();
  int const b = in.mInterChannelMarks.size();
  float const s = in.fhead.mSmallBackStep ? -1.0f : 1.0f;
  int const top = std::min(phases.size(), in.mPha.size());
  int c = 0;
  if (b > 0 && !intraOnly) {
    if (n == 0) MessageDie(kNoIntra);
    c = prepareInterChannelPS(in, phases);
  }
  signed char const* const marks = in.mPhaseSyncMarks.data();
  // Starts at c because prepareInterChannelPS has dealt with the bins below it; without
  // inter-channel codes c is 0.
  master_locks::lock(phases.data(), in.mPha.data(), in.mPha.stride(), marks, c, std::min(n, top), top, s,
                     master_locks::kLocksAvx2);
  // Runs after the lock so that a transient bin's analysed phase overrides whatever the lock gave
  // it.
  for (int i = 0; i < in.mTransientBins.size() && i < top; ++i)
    if (in.mTransientBins[i]) phases[i] = in.mPha[i];
  if (!phaseOnly) {
    mapAndPolToCarPac(in, phases, mOwner->mShapePhases);
    return;
  }
  if (intraOnly) return;
  // newsyncMCPhaseDecode reads the codes from the grain. They are copied even when empty, since
  // size 0 makes it pass over the channel pair.
  copyVector(mInterChannelMarks, in.mInterChannelMarks);
  if (b == 0) return;
  if (c < 1) {
    mPhaseSyncMarks.resize(0);
  } else {
    int const k = std::min(c, n);
    mPhaseSyncMarks.resize(k);
    std::copy(marks, marks + k, mPhaseSyncMarks.data());
  }
  mPhaseSyncMarks.set_column(in.mPhaseSyncMarks.is_column());
}

// Returns the first bin the caller still has to lock; the phases of bins before it may yet change
// with a master channel.
int SynthFrame::prepareInterChannelPS(DataFrame const& in, LorvekVector<float>& phases) {
  int const n = in.mPhaseSyncMarks.size();
  int const b = std::min(in.mInterChannelMarks.size(), in.mPha.size());
  float const s = in.fhead.mSmallBackStep ? -1.0f : 1.0f;
  int const top = std::min(phases.size(), in.mPha.size());
  if (mIcpsData.size() != b) mIcpsData.resize(b);
  mIcpsData.set_column(in.mPha.is_column());
  float const* const pha = in.mPha.data();
  std::ptrdiff_t const stride = in.mPha.stride();
  if (b > 0) gatherLane(pha, stride, b, mIcpsData.data());
  // Bins past the codes follow no master.
  signed char const* const marks = in.mPhaseSyncMarks.data();
  float* const ph = phases.data();
  float* const icps = mIcpsData.data();
  master_locks::split(ph, icps, pha, stride, marks, in.mInterChannelMarks.data(), b, 0, std::min({b, top, n}), top, s,
                      master_locks::kLocksAvx2);
  int i = b;
  // Goes on past the inter-channel codes while bins point down to a bin with a master. With b =
  // 10, a code of -2 at bin 10 names bin 8; if that has a master, bin 10 stores its signed offset
  // from it and the result grows to 11.
  while (i < n && i < top) {
    int const d = in.mPhaseSyncMarks[i];
    int const m = i + d;
    if (d >= 0 || m < 0 || icCode(in.mInterChannelMarks, m) == 0) break;
    if (mIcpsData.size() < i + 1) mIcpsData.resize(i + 1, 0.0f);
    mIcpsData[i] = s * (in.mPha[i] - in.mPha[m]);
    phases[i] = in.mPha[i];
    ++i;
  }
  return i;
}

// Moves dependent bins after their peak took its phase from another channel: stored offset plus
// the peak's new phase, wrapped. Bins whose peak has no master are left alone.
void Module_Synthese::decodeIntraPSAfterInterPS(SynthFrame& frame) {
  LorvekVector<float>& ph = frame.mOwner->mPhases;
  LorvekVector<unsigned char> const& ic = frame.mInterChannelMarks;
  LorvekVector<signed char> const& intra = frame.mPhaseSyncMarks;
  LorvekVector<float> const& d = frame.mIcpsData;
  int const top = std::min(ph.size(), d.size());
  int const b = ic.size(), c = intra.size();
  signed char const* const marks = intra.data();
  forEachMarked(marks, 0, std::min({b, top, c}), [&](int k) {
    int const m = k + marks[k];
    if (m >= 0 && m < b && m < ph.size() && icCode(ic, m) != 0) ph[k] = wrapPhase(d[k] + ph[m]);
  });
  for (int k = b; k < c && k < top; ++k) {
    int const e = intra[k];
    if (e >= 0) break;
    int const m = k + e;
    if (m >= 0 && icCode(ic, m) != 0) ph[k] = wrapPhase(d[k] + ph[m]);
  }
}

void Module_Synthese::newsyncMCPhaseDecode() {
  std::vector<Module_Synthese*> const& S = mGlobals->mSynthModules;
  int const m = mICPSChannels.size();
  auto newest = [&](int ch) -> SynthFrame& {
    if (ch < 0 || ch >= static_cast<int>(S.size()) || S[ch]->mFrameQueue.empty())
      MessageDie("syncMCPhaseDecode:: this is a bug, wrong coding for inter channel phase syncing\n");
    return *S[ch]->mFrameQueue.back();
  };
  for (int p = 0; p < m; ++p) {
    int const A = mICPSChannels[p];
    SynthFrame& gA = newest(A);
    LorvekVector<float>& phA = S[A]->mPhases;
    for (int q = p + 1; q < m; ++q) {
      int const C = mICPSChannels[q];
      SynthFrame& gC = newest(C);
      if (gA.mCode != eLinAmpPhase || gC.mCode != eLinAmpPhase)
        MessageDie("syncMCPhaseDecode:: this is a bug, wrong coding for inter channel phase syncing\n");
      int const bA = gA.mInterChannelMarks.size(), bC = gC.mInterChannelMarks.size();
      if (bA == 0 || bC == 0) continue;
      if (gA.mPhaseSyncMarks.empty() || gC.mPhaseSyncMarks.empty()) MessageDie(kNoIntra);
      LorvekVector<float>& phC = S[C]->mPhases;
      int const top = std::min({bA, bC, phA.size(), phC.size(), gA.mIcpsData.size(), gC.mIcpsData.size()});
      LorvekVector<float> const &dA = gA.mIcpsData, &dC = gC.mIcpsData;
      for (int k = 0; k < top; ++k) {
        // A code is the distance to the master channel: with A = 0 and C = 1, a 1 in A makes A
        // follow C, and a -1 in C makes C follow A. The follower keeps its stored offset from the
        // master.
        if (icCode(gA.mInterChannelMarks, k) == C - A) phA[k] = wrapPhase(phC[k] + (dA[k] - dC[k]));
        if (icCode(gC.mInterChannelMarks, k) == A - C) phC[k] = wrapPhase(phA[k] + (dC[k] - dA[k]));
      }
    }
    // Only now has A met each partner, the earlier ones in previous rounds of p, so its own peaks
    // no longer change.
    decodeIntraPSAfterInterPS(gA);
  }
  for (Module_Synthese* M : S) {
    if (M->mFrameQueue.empty()) continue;
    SynthFrame& g = *M->mFrameQueue.back();
    g.mapAndPolToCarPac(g, M->mPhases, M->mShapePhases);
    g.mCode = eComplex;
    // The calling module's flag is read, not M's: firstRun clears a module's flag on its way out,
    // so a channel started before the caller would already read false.
    if (!mFirstRun) M->updateLastSinPhase();
    if (!g.mIsZero && g.mAddsToOutput) {
      libfft::realifft_vec(g.mBD, g.mBD.size() - 2, M->mFftList);
      mGlobals->mWindows[M->mCanal][g.mWinIndex].apply(g.mBD.data());
    }
    if (g.mAddsToOutput) g.mCode = eTimeSignal;
  }
}

void Module_Synthese::updateLastSinPhase(bool fromInsertion) {
  if (mShapeInv == 0 || mLastSinCplx.empty()) return;
  if (!fromInsertion && (mShapeOverlapMethod == 1 || mShapeOverlapMethod == 3 ||
                         (mShapeOverlapMethod == 2 && mTransMode != 0)))
    return;
  LorvekVector<float> const& phi = mShapePhases.empty() ? mPhases : mShapePhases;
  if (mInFrame == nullptr || !mInFrame->fhead.mHasExt)
    FrameHeader(false).throwError("Module_Synthese::updateLastSinPhase", "cannot retrieve extended header info\n");
  LorvekVectorDC<int> const& map = mInFrame->fhead.mBinOffsets;
  int const n = mLastSinCplx.size();
  auto turn = [&](int t, int k) {
    cplx<float>& z = mLastSinCplx[t];
    if (z.real() == 0.0f && z.imag() == 0.0f) return;
    // The magnitude without overflow, as the delay estimation reads it.
    float const x = std::fabs(z.real()), y = std::fabs(z.imag());
    float const u = std::max(x, y), v = std::min(x, y);
    // Dividing by the larger part keeps the square at most 1: parts 3 and 4 give 4 * sqrt(1 +
    // 0.5625) = 5.
    float const r = y == 0.0f ? x : u * std::sqrt(1.0f + (v / u) * (v / u));
    z = cplx<float>(r * std::cos(phi[k]), r * std::sin(phi[k]));
  };
  int const top = std::min(n, phi.size());
  for (int k = 1; k < top; ++k) {
    if (map.empty()) {
      turn(k, k);
    } else if (k < map.size()) {
      // Bin 20 with offset -2 gives its phase to entry 18. Where two bins share a target, the
      // later one's phase stands.
      int const t = k + map[k];
      if (t >= 0 && t < n) turn(t, k);
    }
  }
  mLastSinCplx[0] = cplx<float>(0.0f, 0.0f);
}

QLN_END_NAMESPACE
