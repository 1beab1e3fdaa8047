// The resampler's life outside the per-step loop: construction, parameters, connection with
// the rate range and the buffers, the settings report, reset and type matching.
#include "qln/modules/resample/Module_Resampler.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <new>

#include "qln/core/Globals.h"
#include "qln/core/SettingsInForce.h"
#include "qln/core/qln_ranges.h"
#include "qln/core/P_handle.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/foundations/TranspositionReport.h"
#include "qln/modules/frames/DataFrame.h"

QLN_BEGIN_NAMESPACE

namespace {
constexpr double kMaxCapacity = 1 << 28;  // output samples of one frame
// Segment records waiting while the kernel's margin fills: a few frames of a few segments,
// and the frames a transposition change leaves queued while the cache drains.
constexpr int kSpareSegments = 64;
constexpr int kMostSpareSegments = 1 << 16;
// Points of a segment's header that need no growth: the sub-segments an input frame makes
// and the merged factors of a synthesis frame stay well below it.
constexpr int kHeaderPoints = 8;

void reservePoints(FrameHeaderBase& h, int points) {
  h.mDilation.reserve(points);
  h.mTransposition.reserve(points);
  h.origTimes.reserve(points);
  h.mvOriToVSegFactors.reserve(points);
  h.mvNumOriToVSegFactors.reserve(points);
}
}  // namespace

ModuleID Module_Resampler::mResamplerID;

Module_Resampler::Module_Resampler(Globals* globals, int channel) {
  mName = "temporal resampling module";
  mSex = bi;
  mType = static_cast<ModuleTypesE>(kType);
  mOutCode = eTimeSignal;
  mGlobals = globals;
  mTrack = channel;
  mTransDesc = globals ? &globals->mBreakPoints : nullptr;
}

Module_Resampler::~Module_Resampler() {
  if (mGlobals && mGlobals->mResamplerDesign == this) mGlobals->mResamplerDesign = nullptr;
  mSegments.reinit();
}

Module* Module_Resampler::matchesType(ModuleID const& id) { return &id == &mResamplerID ? this : nullptr; }

void Module_Resampler::init(double newRate, bool transpose, float stopAtt, float coveredTrans, long long inPos) {
  mFirstRun = true;
  mFlushed = false;
  mNewRate = newRate;
  mTranspose = transpose;
  mStopAtt = stopAtt;
  mCoveredTrans = coveredTrans;
  mFrac = 0.0;
  mInPos = inPos;
  mSegEnd = mHighWater = static_cast<double>(inPos);
  mOutCount = inPos;
  mSegCount = 0.0;
}

DataFrame* Module_Resampler::connect(DataFrame* in) {
  if (in->mCode != eTimeSignal) MessageDie("\n*** ERROR: %s\n", LookupMessage("resampler:connectformaterror"));
  // Without transposition the rate is the whole design: no rate, nothing to design for.
  if (!mTranspose && !(mNewRate > 0.0)) MessageDie("\n*** ERROR: %s\n", LookupMessage("resampler:norate"));
  // At 10 dB or less the design has no length; beyond 150 dB it asks more than 32-bit taps,
  // rounded near -144 dB, can give, at a cost in phases that grows without bound.
  if (!(mStopAtt > 10.0 && mStopAtt <= 150.0)) MessageDie(LookupMessage("resampler:stopattrange"), mStopAtt);
  mInRate = in->fhead.mSampleRate;
  // Every size of the design is a multiple of a rate ratio.
  if (!(mInRate > 0.0)) MessageDie("\n*** ERROR: %s\n", LookupMessage("resampler:noinputrate"));

  if (mTranspose) {
    BreakPointDesc const& bp = *mTransDesc;
    double const R = mNewRate > 0.0 ? mNewRate : mInRate;
    mNominalRate = R;
    mFilterRate = R / std::exp2((bp[BPT_TRANS](0.0, false) + bp[BPT_TRANSNC](0.0, false)) / 1200.0);
    double const M = pitchModulationDepth();
    double const tMax = bp.readBPmaxval(BPT_TRANS, BPT_TRANSNC, std::plus<float>());
    double const tMin = bp.readBPminval(BPT_TRANS, BPT_TRANSNC, std::plus<float>());
    // The covered transposition counts both ways: a host passes its largest transposition
    // and may set it either way once the chain runs, when the functions no longer tell.
    double const covered = std::fabs(mCoveredTrans);
    mMinRate = R / std::exp2(std::max(tMax + M, covered) / 1200.0);
    mMaxRate = R / std::exp2(std::min(tMin - M, -covered) / 1200.0);
  } else {
    mNominalRate = mFilterRate = mMinRate = mMaxRate = mNewRate;
  }

  mTransWidth = static_cast<float>(std::min(1.0, mMinRate / mInRate) * 3.14159265358979323846 / 10.0);
  KaiserDesign const d = designKaiserLowpass(mStopAtt, mTransWidth);
  // A range reaching down to a vanishing rate would need a kernel without end, one reaching
  // up without bound an output frame without end.
  double const capacity = 2.0 * d.mHalfLength + 2.0 * std::ceil(2.0 * in->mSizeLimit * mMaxRate / mInRate);
  if (d.mHalfLength > kMaxHalfLength || !(capacity <= kMaxCapacity))
    MessageDie(LookupMessage("resampler:rangetoowide"), mMinRate, mMaxRate);
  mStopAtt = d.mStopAtt;
  mKaiserBeta = d.mBeta;
  mHalfLength = d.mHalfLength;
  mFilterOver = d.mFilterOver;
  int const N = mHalfLength, size = in->mSizeLimit;

  mOutCapacity = static_cast<int>(capacity);
  delete mOutput;
  mOutput = nullptr;
  mOutput = new_connexion(mOutCapacity, eTimeSignal, in->fhead.mHasExt);
  mOutput->mWriter = this;
  mOutBuf.resize(mOutCapacity, 0.0f);
  mPending = 0;
  mCache.resize(4 * N + 2 * size + 2, 0.0f);
  mCacheFill = N;

  Module::connect(in);
  setup_convolution_kernels();
  makeSpareSegments(in->fhead);
  mOutput->fhead.mSampleRate = mNominalRate;
  return in;
}

std::unique_ptr<SegInfo> Module_Resampler::makeSpareSegment() const {
  auto s = std::make_unique<SegInfo>(0.0, 0.0, 1.0);
  s->mHeader.reserveLike(mSpareLike);
  return s;
}

int Module_Resampler::spareSegmentsFor(double rate) const {
  // A block of the synthesis spans its hop at that rate, and the records wait while the
  // kernel's two flanks fill (at stretch 1/100 with window 1024 and oversampling 4, 26 records
  // at 0 cents, 391 four octaves down): half as many again for safety.
  double const step = std::max(mGlobals->mCanal[0].mStepSamples, 1.0);
  double const block = std::max(rate, 1e-6) * step;
  double const waiting = 1.5 * (2.0 * mHalfLength + 2.0) / block;
  return kSpareSegments + static_cast<int>(std::min(std::ceil(waiting), double(kMostSpareSegments)));
}

void Module_Resampler::makeSpareSegments(FrameHeaderBase const& head) {
  // The output header starts each step as a copy of the input's and collects one point per
  // finished segment of the step: at most as many as wait, which the covered range may grow up
  // to its densest corner later, from another thread, where the chain's header is not touched.
  mOutput->fhead.base().reserveLike(head);
  CoveredRange const densest{QLN_STRETCH_MIN, QLN_STRETCH_MIN, -QLN_TRANSPOSE_MAX_CENTS, -QLN_TRANSPOSE_MAX_CENTS};
  reservePoints(mOutput->fhead, 2 * spareSegmentsFor(densest.densestSynthesisRate()) + 2);
  if (!mSegments.empty() || mSegments.spare() > 0) return;
  // A record copies the input's whole header: room for it as the input reserves it. Kept, so
  // that a growth in another thread copies nothing the chain writes.
  mSpareLike.reserveLike(head);
  reservePoints(mSpareLike, kHeaderPoints);
  mSpareLike.mRtParamIndex.reserve(P_handle::kRtParamCapacity);
  mSpareLike.mUserData.reserve(kHeaderPoints);
  int const n = spareSegmentsFor(settingsInForce(*mGlobals).densestSynthesisRate());
  for (int k = 0; k < n; ++k) {
    std::unique_ptr<SegInfo> s = makeSpareSegment();
    mSegments.push_back(s.get());
    s.release();
  }
  mSegments.clear();  // the records wait in the pool
  mSpareMade.store(n, std::memory_order_release);
  auto& covers = mGlobals->mRangeCovers;
  if (std::find(covers.begin(), covers.end(), this) == covers.end()) covers.push_back(this);
}

void Module_Resampler::cover(CoveredRange const& range) {
  if (mSpareMade.load(std::memory_order_acquire) == 0) return;  // not connected yet
  CoveredRange r = range;
  r.stretchMin = std::max(r.stretchMin, 0.01);
  r.centsMin = std::max(r.centsMin, -4800.0);
  int const wanted = spareSegmentsFor(r.densestSynthesisRate());
  // Claimed before they are made, so that two threads covering at once make each only once.
  int have = mSpareMade.load(std::memory_order_relaxed);
  while (have < wanted && !mSpareMade.compare_exchange_weak(have, wanted, std::memory_order_relaxed)) {
  }
  for (int k = have; k < wanted; ++k) {
    std::unique_ptr<SegInfo> s = makeSpareSegment();
    mSegments.donate(s.get());
    s.release();
  }
}

void Module_Resampler::print() {
  ComplexMessage("\n%s\n", LookupMessage("resampler:moduletype"));
  if (mTranspose) Print_Transposition_Params(transpositionMode(), mTransDesc);
  if (mNewRate > 0.0) {
    ComplexParamMess(LookupMessage("resampler:oldrate"), static_cast<float>(mInRate) / 1000.0);
    ComplexParamMess(LookupMessage("resampler:newrate"), static_cast<float>(mNewRate) / 1000.0);
  }
  ComplexParamMess(LookupMessage("window:windowtype"), mWindow.name());
  ComplexParamMess(LookupMessage("resampler:windowsize"), 2 * mHalfLength + 1);
  ComplexParamMess(LookupMessage("resampler:stopatt"), mStopAtt);
  ComplexParamMess(LookupMessage("resampler:filterover"), mFilterOver);
}

void Module_Resampler::reset() {
  mCache.fill(0.0f);
  mSegments.clear();
  mFirstRun = true;
  mFlushed = false;
  mFrac = 0.0;
  int64_t const received = receivedInput();
  mInPos = received;
  mSegEnd = mHighWater = static_cast<double>(received);
  mLastFactor = 0.0;
  mOutCount = received;
  mSegCount = 0.0;
  mPending = 0;
}

// The instance's records, read at connection, in the report and at reset.
double Module_Resampler::pitchModulationDepth() const {
  ModulationParams const& m = mGlobals->mParams.mModulation1;
  return m.mFreqLow > 0.0 ? m.mAmpHigh : 0.0;
}
TranspositionModeE Module_Resampler::transpositionMode() const {
  return static_cast<TranspositionModeE>(mGlobals->mAnalyse[0].mTransMode);
}
int64_t Module_Resampler::receivedInput() const { return mGlobals->mWritePos; }

Module* new_resampler(Globals* g, int channel) {
  try {
    std::unique_ptr<Module_Resampler> m(new Module_Resampler(g, channel));
    Parametres const& p = g->mParams;
    m->init(p.mResampleRate, p.mTranspGiven, static_cast<float>(p.mResS), static_cast<float>(p.mResM),
            g->mStartSample ? *g->mStartSample : 0);
    return m.release();
  } catch (std::bad_alloc const& e) {
    MessageDie(LookupMessage("general:bad_alloc"), "new_resampler", e.what());
  }
}

QLN_END_NAMESPACE
