// What transient detection makes at connection, in the main thread: the beat list, the plan
// of its inverse transform, the room of its history and the frames its look-ahead keeps.
#include <algorithm>
#include <cmath>
#include <functional>

#include "libfft/fft_plan_cache.h"
#include "libfft/fft_plan_prepare.h"
#include "qln/core/Globals.h"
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

int Fft::densestLookAheadFrames(double ahead, double hop) const {
  // A step shrinks with the stretch times the minimum synthesis oversampling over the
  // analysis one and, when the synthesis stretches for a resampling after it, with the
  // upward transposition too: frames come that much faster while the time held stays.
  Globals const& g = globals();
  BreakPointDesc const& bp = g.mBreakPoints;
  double const tMax = bp.readBPmaxval(BPT_TRANS, BPT_TRANSNC, std::plus<float>());
  double const up = std::max(std::fabs(g.mParams.mResM), tMax);
  double const cents = std::isfinite(up) ? std::clamp(up, 0.0, kDensestCoveredUpCents) : 0.0;
  double const A = std::max(g.mOversamp, 1.0);
  double const density = std::max(kSparsestStretch * std::exp2(cents / 1200.0) * g.mMinSyntOversamp / A, 1.0);
  int const wanted = static_cast<int>(std::ceil(ahead * density / hop));
  int const budget = static_cast<int>(kSpareSpectrumFloats / std::max(mFftSize + 2, 1));
  return std::clamp(wanted, 0, budget);
}

void Fft::prepareTransientStages(FrameHeader const& like) {
  Globals const& g = globals();
  int const t = track();
  int const N = mFftSize;
  int const bins = N / 2 + 1;
  if (!mTdFftList) mTdFftList = lf_create_cache();
  libfft::fft_plan_prepare<float>(N, false, mTdFftList);
  mTdResponse.reserve(N + 2);
  if (mPreserveTrans) mAttackRemoval.prepare(N);
  mTdEnergy.reserve(bins);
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
  s.mTDUnitCounts.reserve(bins);
  s.tmpind2.reserve(bins);
  s.mdHistOrderedColIndices.reserve(cols);

  // The frames between the newest and the trailing position: the act window, the keep
  // time and the window itself, at one a hop; and the act window again at the densest step.
  int const frames = static_cast<int>(std::ceil((ahead + W * mInvSampleRate) / hop)) + 4;
  makeSpareFrames(frames + densestLookAheadFrames(ahead, hop), like);
}

QLN_END_NAMESPACE
