// Insertion of an analysed frame into the synthesis: the segment records that map its span
// of source time onto the output, and the grain placed (or skipped) on the output time line.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "qln/core/CoveredRange.h"
#include "qln/core/Globals.h"
#include "qln/core/SettingsInForce.h"
#include "qln/core/P_handle.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/frames/FrameCodes.h"
#include "qln/modules/frames/vector_copy.h"
#include "qln/modules/module/RunStatus.h"
#include "qln/modules/synthese/Module_Synthese.h"
#include "qln/modules/frames/transposition_means.h"

QLN_BEGIN_NAMESPACE

namespace {
char const* const kInsertLoc = "<<Module_Synthese::insert()>>\n";
constexpr double kTinySpan = 2.220446049250313e-16;
constexpr double kUnplaced = -4611686018427387904.0;  // -2^62: no place until decoding

double evenness(int len) { return len % 2 == 0 ? 1.0 : 0.0; }
}  // namespace

void Module_Synthese::throwNotAnalysisFrame(char const* where, DataFrame const* frame) const {
  char text[160];
  std::snprintf(text, sizeof text,
                "%s:: error synthesizer processing requested but input frame tag %d cannot be cast to DataFrameAna \n",
                where, frame->mFrameTag);
  throw InternalError("", text, frame->mFrameTag);
}

SegInfo* Module_Synthese::queueSegment(double begin, double end, double factor, FrameHeaderBase const& head) {
  std::unique_ptr<SegInfo> fresh;
  SegInfo* s = mSegQueue.getRecycled();
  if (s) {
    s->set(begin, end, factor, head);
  } else {
    fresh.reset(new SegInfo(begin, end, factor, head));
    s = fresh.get();
  }
  mSegQueue.push_back(s);
  fresh.release();
  return s;
}

SynthFrame* Module_Synthese::queueGrain(int winSize, int winLength) {
  std::unique_ptr<SynthFrame> fresh;
  SynthFrame* g = mFrameQueue.getRecycled();
  if (g) {
    g->reinit(winSize, winLength);
  } else {
    fresh.reset(new SynthFrame(this, winSize, winLength, mFFTSize, mSampleRate));
    g = fresh.get();
  }
  mFrameQueue.push_back(g);
  fresh.release();
  return g;
}

double Module_Synthese::densestSynthesisRate(CoveredRange const& range) const {
  // Pools for the smallest stretch grow with the oversampling and the FFT size (a stretch of
  // 1/100 four octaves down at window 1024 and oversampling 4 keeps 6,403 grains, 26 MB of
  // spectra): beyond the budget a denser stream makes its own grains in its blocks. Stretch
  // 1/2 is always covered, so that ordinary changes never wait for a growth.
  double const down = std::exp2(std::clamp(std::min(range.centsMin, 0.0), -kDensestCoveredCents, 0.0) / 1200.0);
  int const budgetGrains = static_cast<int>(kPoolSpectrumFloats / std::max(mFFTSize + 2, 1));
  double const budgetRate = budgetGrains > 3 ? mGlobals->mOversamp / (budgetGrains - 3) : 1.0;
  return std::clamp(wantedSynthesisRate(range), std::min(budgetRate, kAlwaysCoveredStretch * down),
                    kAlwaysCoveredStretch * down);
}

double Module_Synthese::wantedSynthesisRate(CoveredRange const& range) const {
  double const down = std::exp2(std::clamp(std::min(range.centsMin, 0.0), -kDensestCoveredCents, 0.0) / 1200.0);
  double const stretch = std::isfinite(range.stretchMin) ? std::min(range.stretchMin, kAlwaysCoveredStretch)
                                                         : kAlwaysCoveredStretch;
  return std::max(stretch, kDensestStretch) * down;
}

bool Module_Synthese::stopsShort(CoveredRange const& range) const {
  return densestSynthesisRate(range) > wantedSynthesisRate(range);
}

Module_Synthese::PoolSizes Module_Synthese::poolSizesFor(CoveredRange const& range) const {
  // At rate r the output hop is r times a window over the oversampling: ov / r grains overlap
  // one output sample, with three the queue holds on either side of the block being written,
  // and a hundredth more for hops rounded to whole samples (at stretch 1/100 four octaves
  // down, 6,414 where 6,403 overlap).
  // A record lives from its frame's insertion until its block is written, about half a window
  // longer than a grain: 1.5 ov / r records and four more, times the records a frame is cut
  // into, and never fewer than one block merges. "-synsub" s cuts a frame of stretch d into
  // the fewest j > d s records, so into s at most from stretch 1/2 up and into one below 1/s:
  // the records at stretch 1/2 cut s times bound every stretch from 1/s up, the densest rate
  // cut once every stretch below.
  double const ov = mGlobals->mOversamp;
  double const rate = densestSynthesisRate(range);
  double const down = std::exp2(std::clamp(std::min(range.centsMin, 0.0), -kDensestCoveredCents, 0.0) / 1200.0);
  auto recordsAt = [ov](double r, int cuts) { return (static_cast<int>(std::ceil(1.5 * ov / r)) + 4) * cuts; };
  int const cuts = std::max(1, mSynSub);
  PoolSizes n;
  n.grains = static_cast<int>(std::ceil(1.01 * ov / rate)) + 3;
  n.records = std::max({mMaxSegsPerBlock, recordsAt(kAlwaysCoveredStretch * down, cuts), recordsAt(rate, 1)});
  return n;
}

std::unique_ptr<SegInfo> Module_Synthese::makePoolRecord() const {
  auto s = std::make_unique<SegInfo>(0.0, 0.0, 1.0);
  s->mHeader.reserveLike(mPoolLike);
  return s;
}

std::unique_ptr<SynthFrame> Module_Synthese::makePoolGrain() {
  int const M = synthWindowLength();
  auto g = std::make_unique<SynthFrame>(this, M, M, mFFTSize, mSampleRate);
  g->fhead.base().reserveLike(mPoolLike);
  return g;
}

void Module_Synthese::fillPools(FrameHeaderBase const& like) {
  // A reconnection keeps the pools it has.
  if (mSegQueue.size() + mSegQueue.spare() > 0 || mFrameQueue.size() + mFrameQueue.spare() > 0) return;
  // Room for what a step copies in from the input's header: its time map, its vectors as
  // the input reserves them, and every real-time slot the host can set. Kept, so that a
  // growth in another thread copies nothing the chain writes.
  mPoolLike.reserveTimeMap(kTimeMapPoints);
  mPoolLike.reserveLike(like);
  mPoolLike.mRtParamIndex.reserve(P_handle::kRtParamCapacity);
  // Made in the queue, then moved into its pool, where getRecycled finds them (all are
  // queued first: a push onto a spare node would replace the object it holds).
  auto fill = [](auto& queue, int n, auto const& make) {
    for (int k = 0; k < n; ++k) {
      auto made = make();
      queue.push_back(made.get());
      made.release();
    }
    queue.clear();
  };
  PoolSizes const n = poolSizesFor(settingsInForce(*mGlobals));
  fill(mSegQueue, n.records, [&] { return makePoolRecord(); });
  fill(mFrameQueue, n.grains, [&] { return makePoolGrain(); });
  mRecordsMade.store(n.records, std::memory_order_relaxed);
  mGrainsMade.store(n.grains, std::memory_order_release);
}

void Module_Synthese::cover(CoveredRange const& range) {
  if (mGrainsMade.load(std::memory_order_acquire) == 0) return;  // not connected yet
  PoolSizes const n = poolSizesFor(range);
  // Claimed before they are made, so that two threads covering at once make each only once.
  auto grow = [](std::atomic<int>& made, int wanted, auto const& make, auto& queue) {
    int have = made.load(std::memory_order_relaxed);
    while (have < wanted && !made.compare_exchange_weak(have, wanted, std::memory_order_relaxed)) {
    }
    for (int k = have; k < wanted; ++k) {
      auto object = make();
      queue.donate(object.get());
      object.release();
    }
  };
  grow(mRecordsMade, n.records, [&] { return makePoolRecord(); }, mSegQueue);
  grow(mGrainsMade, n.grains, [&] { return makePoolGrain(); }, mFrameQueue);
}

void Module_Synthese::makeSegments(FrameHeaderBase const& h, double o, double m, double dist, int M) {
  LorvekVectorDC<double> const& t = h.origTimes;
  LorvekVectorDC<double> const& p = h.mTransposition;
  int const n = t.size();
  int const l = n - 1;
  double const SR = mSampleRate;
  double const span = t[l] - t[0];
  double const virt = h.mOriTime - mLastInTime;
  bool const resampling = m != 0.0;

  // A frame without a span of source time cannot be divided: one record carries it whole.
  if (span <= kTinySpan || (n <= 2 && mSynSub == 0)) {
    SegInfo* s = queueSegment(mOutTime, mOutTime + dist, span <= kTinySpan ? 1.0 : virt / span, h);
    if (!resampling) s->mHeader.mTransposition = 1.0;
    return;
  }
  double const factor = virt / span;
  double pos = mOutTime;
  if (n <= 2) {
    double const limit = M / (mSynSub * mGlobals->mOversamp) / SR;
    int k = 1;
    if (mSynSub >= 2) {
      k = mSynSub;
      for (int j = 1; j < mSynSub; ++j)
        if (o * span / j < limit) {
          k = j;
          break;
        }
    }
    double const A = SR * virt / k;
    double const pLast = p[p.size() - 1];
    for (int i = 0; i < k; ++i) {
      double const a = double(k - i) / k, a1 = double(k - i - 1) / k, b = double(i) / k, b1 = double(i + 1) / k;
      SegInfo* s = queueSegment(pos, pos, factor, h);
      FrameHeaderBase& sh = s->mHeader;
      sh.mWinLength = -1;
      sh.mFrameStep /= k;
      sh.mInFrameStep /= k;
      sh.mEnvTransFactor = -1.0;
      sh.mOriTime = mLastInTime * a1 + h.mOriTime * b1;
      sh.mInTime = h.mInTime - (h.mInFrameStep / SR) * a1;
      sh.origTimes.resize(2);
      sh.origTimes[0] = t[0] * a + t[l] * b;
      sh.origTimes[1] = t[0] * a1 + t[l] * b1;
      sh.mTransposition.resize(2);
      if (resampling) {
        sh.mTransposition[0] = p[0] * a + pLast * b;
        sh.mTransposition[1] = p[0] * a1 + pLast * b1;
        sh.mDilation *= m * (sh.mTransposition[0] + sh.mTransposition[1]) / 2;
      } else {
        sh.mTransposition = 1.0;
      }
      sh.mSegFlag = false;
      pos += sh.mDilation[0] * A;
      s->mEnd = pos;
    }
  } else {
    double const A = SR * virt;
    for (int j = 0; j + 1 < n; ++j) {
      if (t[j] == t[j + 1]) continue;
      double const len = (t[j + 1] - t[j]) * A / span * h.mDilation[j];
      SegInfo* s = queueSegment(pos, pos + len, factor, h);
      pos += len;
      FrameHeaderBase& sh = s->mHeader;
      sh.mWinLength = -1;
      sh.mFrameStep = (t[j + 1] - t[j]) * h.mFrameStep / span;
      sh.mInFrameStep = (t[j + 1] - t[j]) * h.mInFrameStep / span;
      sh.mEnvTransFactor = -1.0;
      sh.mDilation.resize(1);
      sh.mDilation[0] = h.mDilation[j];
      sh.mOriTime = ((t[j + 1] - t[0]) * h.mOriTime + (t[l] - t[j + 1]) * mLastInTime) / span;
      sh.mInTime = h.mInTime - (h.mInFrameStep / SR) * (t[l] - t[j + 1]) / span;
      sh.origTimes.resize(2);
      sh.origTimes[0] = t[j];
      sh.origTimes[1] = t[j + 1];
      sh.mTransposition.resize(2);
      sh.mTransposition[0] = resampling ? p[j] : 1.0;
      sh.mTransposition[1] = resampling ? p[j + 1] : 1.0;
      sh.mSegFlag = false;
    }
  }
  SegInfo* last = mSegQueue.back();
  last->mEnd = mOutTime + dist;
  last->mHeader.mSegFlag = h.mSegFlag;
}

int Module_Synthese::insert(bool, bool newFrame) {
  DataFrame* in = mInFrame;
  FrameHeader& h = in->fhead;
  LorvekVectorDC<double> const& t = h.origTimes;
  LorvekVectorDC<double> const& p = h.mTransposition;
  if (t.empty() || p.empty()) throw InternalError(std::string(kInsertLoc) + "Empty time vector\n", -1);

  if (mSynTrans && newFrame) {
    if (!isAnalysisTag(in->mFrameTag)) throwNotAnalysisFrame("Module_Synthese::insert", in);
    sfpProcessPeaks(static_cast<DataFrameAna*>(in));
  }
  double const o = getMeanPC(t, h.mDilation);
  FrameHeaderExt const& ext = in->getHeaderExt("Module_Synthese::insert");
  int const M = ext.mWindowSize;
  double const SR = mSampleRate;

  // m != 0: the transposition is left to the resampler after the synthesis.
  double d = 0.0, m = 0.0;
  if (mTransMode != 2) {
    d = getMeanDilate(t * SR, p);
    if (mTransMode != 1 || !belowUnitDilation(d)) m = d;
  }
  double const D = m == 0.0 ? o : o * m;
  double const ratio = (mTransMode == 2 || (mTransMode == 1 && belowUnitDilation(d)))
                           ? std::min(getMeanTransp(t * SR, p), 1.0)
                           : 1.0;

  double const dist = std::fabs((h.mOriTime - mLastInTime) * SR * o);
  double const step = h.mFrameStep * o;
  int const Mprev = mFrameQueue.empty() ? M : mFrameQueue.back()->mWinSize;
  double hop = static_cast<double>(std::llrint(mOutTime + step) - std::llrint(mOutTime)) +
               0.5 * (evenness(M) - evenness(Mprev));
  int const encoding = in->mCode & eMULTI_REP;
  bool const transientFrame = encoding == eLinAmpFreqPS && !in->mTransientBins.empty();

  if (mShapeInv != 0 && interChannelSyncApplies(in)) {
    if (newFrame) return shapeDelayStep(in, M, step, hop, transientFrame, o, ratio);
    mShapeDelayPending = false;
  }

  // Every decision is taken before the state moves, so a refused frame changes nothing.
  double const newOut = mOutTime + step;
  double const c = static_cast<double>(std::llrint(newOut)) + 0.5 * evenness(M);
  double const cdist = c - mLastCentre;
  bool const tooDense = !transientFrame && mInUnlocked && cdist < M / mGlobals->mSyntSkip &&
                        newOut - mLastMarker > 0.25 * M;
  bool const dropped = (tooDense && (encoding == eComplex || encoding == eLinAmpPhase)) ||
                       (h.mSegFlag && h.mInTime > t[t.size() - 1]);
  bool const synthesize = !tooDense;
  if (!dropped && hop >= M) {
    std::string text;
    char const* key = mInUnlocked ? "synthese-util:nosynwinoverlap_unlocked" : "synthese-util:nosynwinoverlap";
    CreateMessageString(text, LookupMessage(key), hop, M);
    if (mInUnlocked) throw InternalError(kInsertLoc, text, -1);
    throw ParameterError(kInsertLoc, text, -1);
  }

  if (dist > 0.0) makeSegments(h, o, m, dist, M);
  mLastInTime = h.mOriTime;
  mOutTime = newOut;
  if (transientFrame) mLastMarker = newOut;
  if (dropped) return ISZERO;
  if (synthesize) mLastCentre = c;
  long long const pos = std::llrint(c - (M - 1) * 0.5);

  SynthFrame* grain = queueGrain(M, h.mWinLength);
  grain->mStartPos = static_cast<long long>(kUnplaced);
  grain->mStretch = D;
  grain->mTransient = transientFrame;
  if (ext.mVUF >= 0.0) {
    if (mPrevPhases.empty()) copyVector(mPrevPhases, mPhases);
    mGrainHop = cdist;
  }
  if (in->mCode == eLinAmpFreqPS && mShapeInv != 0)
    hop = prepareShapeInvariant(grain->mWinIndex, hop, transientFrame, pos, o, ratio);
  decodeInserted(grain, in, pos, synthesize, hop);
  return ISZERO;
}

int Module_Synthese::shapeDelayStep(DataFrame* in, int M, double step, double hop, bool transientFrame, double o,
                                    double ratio) {
  FrameHeaderExt const& ext = in->fhead;
  long long const pos =
      std::llrint(static_cast<double>(std::llrint(mOutTime + step)) + (evenness(M) - (M - 1)) * 0.5);
  getShapeInvDelay(getWindowIndex(this, M), hop, transientFrame, pos, o, ratio, ext.mShapeMaster);
  if (ext.mShapeMaster) publishShapeDelay(in->fhead.mInTime);
  mShapeDelayInfo.noEstimate = mShapeDelayInfo.valid = mShapeDelayInfo.found = mShapeDelayInfo.twoPeaks = false;
  mShapeDelayPending = true;
  return ISSYNC;
}

void Module_Synthese::publishShapeDelay(double inTime) {
  ShapeDelayShared& s = mGlobals->mShapeDelayShared;
  ShapeDelayInfo const& r = mShapeDelayInfo;
  double const words[3] = {r.delay, r.delay2, r.weight2};
  for (int i = 0; i < 3; ++i) std::memcpy(&s.mWords[i], &words[i], sizeof words[i]);
  s.mSwitches[0] = r.noEstimate;
  s.mSwitches[1] = r.valid;
  s.mSwitches[2] = r.found;
  s.mSwitches[3] = r.twoPeaks;
  s.mInTime = inTime;
}

QLN_END_NAMESPACE
