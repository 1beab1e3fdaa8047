// The FFT analysis's connection to its stream: sample-rate dependent values, its output frame,
// the look-ahead decision, the tables its input's channels share and the spectrum forms it
// asks of the front module.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "libfft/SWindow.h"
#include "libfft/fft_plan_cache.h"
#include "libfft/fft_plan_prepare.h"
#include "qln/core/Globals.h"
#include "qln/core/transient_compensation.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/analyse/fft/Fft_Module.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/module/Module_Analyseur.h"
#include "qln/modules/peaks/PeakProcessor.h"
#include "qln/modules/peaks/peak_shape_table.h"
#include "qln/modules/resample/Module_Resampler.h"

QLN_BEGIN_NAMESPACE

namespace {
constexpr double kNoTime = -4611686018427387904.0;  // -2^62
}  // namespace

void Fft::requireEnvelope() {
  int& r = globals().mRawFftMode[track()];
  r = (r | eReqSignal) & ~eReqSignalIfEnv;
}

void Fft::reserveTemp(int n) {
  for (LorvekVector<float>& v : mTemp) v.reserve(n);
}

void Fft::fct_connect(Module_Analyseur* shell, DataFrame* in) {
  readBeatTimes();
  connectStream(shell, in);
}

AnaFrame* Fft::storeFrame() {
  if (AnaFrame* f = mFrameStore->getRecycled()) return f;
  AnaFrame* f = new AnaFrame(mFftSize + 2, mCode, mDetectTrans || mPreserveTrans);
  reserveReassignment(*f);
  return f;
}

// What a frame gets on first use: the time-reassignment spectra (remix, transient detection),
// the bin offsets of peak shifting and the f0 track of the flattening.
void Fft::reserveReassignment(AnaFrame& f) const {
  // The bin offsets of peak shifting.
  if (mTransMode != 0) f.fhead.mBinOffsets.reserve(mFftSize / 2 + 1);
  if (mDemodBits & 0x1) f.mvF0Track.reserve(kF0TrackPoints);
  if (!needTimeReassignment()) return;
  f.mReassA.reserve(mFftSize / 2 + 1);
  f.mReassB.reserve(mFftSize / 2 + 1);
}

std::unique_ptr<AnaFrame> Fft::makeSpareFrame(FrameHeader const& like) const {
  auto f = std::make_unique<AnaFrame>(mFftSize + 2, mCode, mDetectTrans || mPreserveTrans);
  // Room for what a step copies in: the output frame's readers, the input's segment points.
  f->mReaders.reserve(4);
  f->fhead.reserveTimeMap(kTimeMapPoints);
  f->fhead.reserveLike(like);
  if (needSinClassification()) f->mBinMask.reserve(mFftSize / 2 + 1);
  reserveReassignment(*f);
  return f;
}

void Fft::makeSpareFrames(int n, FrameHeader const& like) {
  FrameStore& store = *mFrameStore;
  for (int k = 0; k < n; ++k) {
    std::unique_ptr<AnaFrame> f = makeSpareFrame(like);
    store.push_back(f.get());
    f.release();
  }
  // Into the pool, where the steps' getRecycled finds them; all pushed first, since a push
  // takes a pooled node and would drop the frame it holds.
  for (int k = 0; k < n; ++k) {
    StorePos last = store.end();
    store.erase(--last);
  }
}

// The frame in front of the first analysed one: cleared, its times unset.
void Fft::pushPastFrame(FrameHeader const* like) {
  AnaFrame* f = storeFrame();
  if (like) f->fhead.reserveLike(*like);
  f->clearData();
  f->fhead.mEndOfInput = false;
  f->fhead.mInTime = kNoTime;
  f->fhead.mOriTime = kNoTime;
  // A recycled frame still holds its last points: the past frame has this one only.
  f->fhead.origTimes.clear();
  f->fhead.origTimes.push_back(kNoTime);
  mFrameStore->push_back(f);
}

void Fft::connectStream(Module_Analyseur* shell, DataFrame* in) {
  Globals& g = globals();
  int const t = track();
  int const N = mFftSize;
  try {
    AnaFrame* out = new AnaFrame(N + 2, mCode, mDetectTrans || mPreserveTrans);
    delete shell->mOutput;
    shell->mOutput = out;
    reserveTemp(N + 2);
    mPeakBandwidths.reserve(N / 2 + 2);
    mRegionTurns.reserve(N / 2 + 5);
    out->mWriter = shell;
    // Every step copies the input's header into the output's: room for it now.
    if (in) out->fhead.reserveLike(in->fhead);
    if (needSinClassification()) {
      // The classes and the sinusoidal spectrum every frame gets; the store's frames are
      // reserved like this one.
      out->mBinMask.reserve(N / 2 + 1);
      out->fhead.mPeakCplx.reserve(N / 2 + 1);
    }
    reserveReassignment(*out);

    mSampleRate = shell->mRate;
    mInvSampleRate = 1.0 / mSampleRate;
    mBinWidth = static_cast<float>(mSampleRate / N);
    if ((mCode & 0x1f00) == 0x800) preparePhaseSync();
    if (mDetectTrans || mPreserveTrans) {
      mTransBins.reserve((N + 2) / 2);
      mTransBins.clear();
    }
    // Sized here, so that the reset that empties it again allocates nothing.
    mTransTimes.resize(16);
    mTransTimes.fill(kNoTime);

    if (mTEnvOrderF0 >= 0) {
      double const f = std::min(0.5 * mSampleRate, mTEnvOrderF0);
      double const gmin = mSampleRate / (N - 2);
      mTEnvOrder = static_cast<int>(std::nearbyint(mSampleRate / (2 * std::max(f, gmin))));
    } else {
      int const k = std::max(std::min(mTEnvOrder, (N - 2) / 2), 1);
      mTEnvOrderF0 = mSampleRate / (2.0 * k);
    }

    int const h = N / 2;
    if (mTdBandHigh > mTdBandLow)
      mTdBandHigh = static_cast<float>(std::min<double>(h, std::nearbyint(N * double(mTdBandHigh) * mInvSampleRate)));
    else
      mTdBandHigh = static_cast<float>(h);
    mTdBandLow = static_cast<float>(std::clamp<double>(std::nearbyint(N * double(mTdBandLow) * mInvSampleRate), 0, h));

    // The sizes the analysis transforms at: the window spectrum of the window dependencies.
    libfft::fft_plan_prepare<float>(N, false);
    libfft::fft_plan_prepare<float>(2 * N, false);
    initWindowDependencies();
    if (mEnvProc) {
      mEnvProc->setSize(N, mSampleRate);
      prepareEnvelopeEstimation(g.mMaxWindowSize[t], *out);
    }
    prepareAllPole();
    if (!mSynTrans || needPeakShapeModels() || needSinClassification()) mPeakProc->setSize(N, mSampleRate);
    mPrevPha.reserve(N / 2 + 1);  // the peak stage's phase memory, sized on its first frame
    mPrevPhaDiff.reserve(N / 2 + 1);

    if (mSynTrans || needPeakShapeModels())
      fillPeakShapes(g, t, N, mPeakSlopeOversampling, mPeakSlopeCount, mPeakSlopeMax);

    if (mTrueEnv) {
      // The report initialises the estimator the same way, so its running changes nothing.
      mTrueEnv->setSamplePeriod(static_cast<float>(1000.0 / mSampleRate));
      mTrueEnv->mWindowLength = g.mMaxWindowSize[t];
      mTrueEnv->init(mTEnvOrder, N);
      // The order moves the estimator's sizes from frame to frame: every size is planned and
      // every work vector sized now. Its flags are final here: the phase that envelope
      // preservation adds at estimation is already among them.
      mTrueEnvPlans.prepare(N, (mTrueEnv->mFlags & lorvek::sig_proc::TENV_KEEPPHASE) != 0);
      mTrueEnv->reserve(N);
    }

    mIcpsBins = 0;
    if (mIcpsFreq > 0 && g.mNumChannels >= 2 && !g.mCanal[0].mChanSelected)
      mIcpsBins = std::min<int>(static_cast<int>(std::nearbyint(mIcpsFreq * N * mInvSampleRate)), N / 2) + 1;

    int const form = mCode & 0x1f00;
    bool const freqForm = form == 0x800 || form == 0x400;
    mLookAhead = mDetectTrans || mSinMix.isInitialised() || mVufOn || mRandomForce ||
                 envDoClassSinusoids(mEnvProc.get()) ||
                 (((mEnvProc && mEnvProc->mEnvPreservation) || mIcpsBins > 0) && freqForm) || mOutputV || mOutputVuf;
    mFrameStore.reset();
    mFrameStore.emplace(mLookAhead);
    mFrameIt.fill(mFrameStore->end());
    if (mLookAhead) {
      pushPastFrame(&out->fhead);
      // The frame each step analyses while the past one waits, and those the cut-off's median
      // waits for and reaches back to: half a window each side.
      int spare = 1;
      if (needVuf()) {
        double const step = std::max(g.mCanal[t].mStepSamples, 1.0);
        mVufReach = static_cast<int>(std::ceil(0.5 * g.mMaxWindowSize[t] / step)) + 1;
        spare += 2 * mVufReach + 2;
        mVuWork.reserve(2 * mVufReach + 1);
        mvVufBandAmp.reserve(N / 2 + 1);
      }
      makeSpareFrames(spare, out->fhead);
    } else {
      mFrameStore->reserve(1);  // the node the output frame passes through on every step
    }

    if (mDetectTrans || mPreserveTrans) {
      if (mTdAuxLevel > 0) mTdAuxVector.reserve(N / 2 + 1);
      RtParamVector const& rt = g.mRtParams;
      auto varies = [&](ParameterHandler<false> const& p) { return !p.isConstant() || p(0.0, rt) > 0; };
      bool update = mTdMinOffset > 0;
      if (!update && mTdMinRelLevel.isInitialised()) update = varies(mTdMinRelLevel);
      if (!update && mTdMinAmpLevel.isInitialised()) update = varies(mTdMinAmpLevel);
      if (update) {
        double& ahead = g.mAnaExtraDelay[t];
        ahead = std::max(ahead, mTdMinOffset + g.mMaxWindowSize[t] * mInvSampleRate);
        if (mTdMaxKeep >= 0) ahead = std::min(mTdMaxKeep, ahead);
      }
    }
    if (mDetectTrans && mLookAhead) prepareTransientStages(out->fhead);
    if (mPreserveTrans && g.mTransCompA.empty()) buildTransientCompensation(g, g.mWindows[t].back());
    if (mDetectTrans) out->mTransFlag0 = true;

    int& r = g.mRawFftMode[t];
    if (form == 0x100) r |= eReqComplex;
    else if (form == 0x200)
      r |= eReqAmp | eReqPhase;
    else if (freqForm)
      r |= eReqAmp | eReqPhase | eReqFreq;
    if (needCplxWithTrend()) r |= eReqComplexTrend;
    if (needTimeReassignment()) r |= eReqTimeReass | (mTdAlgorithm == 5 ? eReqTimeReassD : 0);
    if (mEnvMethod == 260 && form != 0x100) {
      // Every frame's signal also for "-keepUV", whose frames all pass the envelope stage.
      if ((mEnvProc && mEnvProc->transformsEnvelope()) || mKeepEnv || keepsUnvoicedRegions()) requireEnvelope();
      else if (!(r & eReqSignal))
        r |= eReqSignalIfEnv;
    }

    if (mDemodResampler) {
      requireEnvelope();
      auto* rs = static_cast<Module_Resampler*>(mDemodResampler->matchesType(Module_Resampler::mResamplerID));
      if (!rs) MessageDie(LookupMessage("general:dynamiccast"), "fft::fct_connect", "resmod");
      rs->init(mSampleRate, true, 50.0f, 600.0f, 0);
      mDemodInput.reset(new_connexion(N, eTimeSignal, true));
      mDemodInput->mWriter = shell;
      mDemodInput->fhead.mSampleRate = in ? in->fhead.mSampleRate : mSampleRate;
      mDemodInput->mModuleType = shell->mType;
      rs->connect(mDemodInput.get());
      mDemodFrame.assignTo(*rs->mOutput);
      mDemodSignal.resize(N, true);
      mDemodSignal.mCode = eTimeSignal;
      // The re-analysis's frame, lists and transform, sized once.
      mDemodFrame.resize(N + 2, true);
      mDemodFrame.fhead.reserveLike(out->fhead);
      mDemodFrame.mBinMask.reserve(N / 2 + 1);
      for (LorvekVector<int>* v : {&mDemodFrame.mMinPos, &mDemodFrame.mMaxPos, &mDemodFrame.mPeakBorders})
        v->reserve(N / 2 + 2);
      if (!mDemodFftList) mDemodFftList = lf_create_cache();
      libfft::fft_plan_prepare<float>(N, false, mDemodFftList);
    }
  } catch (std::bad_alloc const& e) {
    MessageDie(LookupMessage("general:bad_alloc"), "fft::fct_connect", e.what());
  } catch (std::exception const& e) {
    MessageDie("Fft::fct_connect failed: error:: %s", e.what());
  }
}

QLN_END_NAMESPACE
