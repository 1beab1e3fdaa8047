// What transient detection makes at connection, in the main thread: the beat list, the plan
// of its inverse transform, the room of its history and the frames its look-ahead keeps.
#include <algorithm>
#include <cmath>
#include <functional>

#include "libfft/fft_plan_cache.h"
#include "libfft/fft_plan_prepare.h"
#include "qln/core/Globals.h"
#include "qln/core/SettingsInForce.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/analyse/fft/beat_list.h"
#include "qln/modules/module/Module_Analyseur.h"

QLN_BEGIN_NAMESPACE

void Fft::readBeatTimes() {
  if (!mBeatPosStream.is_open()) return;
  std::string const why = readBeatList(mBeatPosStream, mBeatTimes);
  mBeatPosStream.close();
  if (!why.empty()) MessageDie(LookupMessage("analyse-fft:beatpos_bad"), mBeatPosFile.c_str(), why.c_str());
}

int Fft::densestLookAheadFrames(double ahead, double hop, CoveredRange const& range) const {
  // A step shrinks with the stretch times the minimum synthesis oversampling over the
  // analysis one and, when the synthesis stretches for a resampling after it, with the
  // upward transposition too: frames come that much faster while the time held stays.
  Globals const& g = globals();
  CoveredRange r = range;
  r.stretchMax = std::isfinite(r.stretchMax) ? std::max(r.stretchMax, kAlwaysCoveredStretch) : kAlwaysCoveredStretch;
  r.centsMax = std::isfinite(r.centsMax) ? std::clamp(r.centsMax, 0.0, kDensestCoveredUpCents) : 0.0;
  double const A = std::max(g.mOversamp, 1.0);
  double const density = std::max(r.sparsestSynthesisRate() * g.mMinSyntOversamp / A, 1.0);
  int const wanted = static_cast<int>(std::ceil(ahead * density / hop));
  int const budget = static_cast<int>(kSpareSpectrumFloats / std::max(mFftSize + 2, 1));
  return std::clamp(wanted, 0, budget);
}

void Fft::cover(CoveredRange const& range) {
  if (!mCoverReady.load(std::memory_order_acquire)) return;
  int const wanted = densestLookAheadFrames(mSpareAhead, mSpareHop, range);
  // Claimed before they are made, so that two threads covering at once make each only once.
  int have = mDenseFramesMade.load(std::memory_order_relaxed);
  while (have < wanted && !mDenseFramesMade.compare_exchange_weak(have, wanted, std::memory_order_relaxed)) {
  }
  for (int k = have; k < wanted; ++k) {
    std::unique_ptr<AnaFrame> f = makeSpareFrame(*mSpareLike);
    mFrameStore->donate(f.get());
    f.release();
  }
}

void Fft::prepareTransientStages(FrameHeader const& like) {
  Globals& g = globals();
  int const t = track();
  int const N = mFftSize;
  int const bins = N / 2 + 1;
  if (!mTdFftList) mTdFftList = lf_create_cache();
  libfft::fft_plan_prepare<float>(N, false, mTdFftList);
  mTdResponse.reserve(N + 2);
  if (mPreserveTrans) mAttackRemoval.prepare(N);
  mTdNoSpectrum.clear();

  // Columns: the pre-filled past at four a window, then one a hop over the whole span and
  // over the frames detection lags behind.
  double const M = g.mWindows[t].back().size();
  double const W = std::max(M, 1.0);
  double const hop = std::max(g.mCanal[t].mStepSamples, 1.0) * mInvSampleRate;
  double const span = std::max(0.0, (mActTime + mHistTime + std::max(0.0f, mTdHoff) * mAvTransTime) * M);
  double const past = std::max(0.0, (mTdHoff * mAvTransTime + mHistTime) * M);
  double const ahead = std::max(0.0, W * mActTime) + g.mAnaExtraDelay[t];
  // With the step adapted at transients the frames may come faster than the step: the history
  // takes a column every half step at most.
  double const colStep = mAdaptStepAtTransients ? 0.5 * hop : hop;
  int const cols = static_cast<int>(past / (0.25 * W * mInvSampleRate)) + static_cast<int>((span + ahead) / colStep) + 16;
  int const H = std::max(mTdHistBands, 1);
  TdState& s = mTdState;
  // A negative span (a negative threshold factor) keeps no history worth room.
  if (mActTime + mHistTime >= 0) {
    s.mHistory.reserve(cols);
    s.mHistoryMatrix.reserve(cols * H);
  }
  s.mBandMatrix.reserve(H);
  for (LorvekVector<float>& v : s.mBandVectors) v.reserve(H);
  s.mActiveBands.reserve(H);
  s.mTDUnitCounts.reserve(bins + 1);
  s.mdHistOrderedColIndices.reserve(cols);

  // The frames between the newest and the trailing position: the act window, the keep
  // time and the window itself, at one a hop; and the act window again at the densest step.
  int const frames = static_cast<int>(std::ceil((ahead + W * mInvSampleRate) / hop)) + 4;
  int const dense = densestLookAheadFrames(ahead, hop, settingsInForce(g));
  makeSpareFrames(frames + dense, like);
  mSpareLike.emplace(like.mHasExt);
  mSpareLike->reserveLike(like);
  mSpareAhead = ahead;
  mSpareHop = hop;
  mDenseFramesMade.store(dense, std::memory_order_relaxed);
  mCoverReady.store(true, std::memory_order_release);
  if (std::find(g.mRangeCovers.begin(), g.mRangeCovers.end(), this) == g.mRangeCovers.end())
    g.mRangeCovers.push_back(this);
}

QLN_END_NAMESPACE
