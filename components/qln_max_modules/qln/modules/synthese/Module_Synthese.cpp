// The synthesis module's construction from the parameter records, its connection to the
// analysed frame, its settings report and its reset.
#include "qln/modules/synthese/Module_Synthese.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "libfft/fft_plan_cache.h"
#include "libfft/fft_plan_prepare.h"
#include "qln/core/Globals.h"
#include "qln/core/ModuleNotAvailable.h"
#include "qln/core/P_handle.h"
#include "qln/core/transient_compensation.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/frames/FrameCodes.h"
#include "qln/modules/peaks/PeakProcessor.h"
#include "qln/modules/peaks/peak_shape_table.h"
#include "qln/modules/synthese/phase_wrap_block.h"
#include "qln/modules/synthese/pulse_recurrences.h"
#include "qln/modules/synthese/sincos8.h"

// The constructor copies the settings out of the instance's parameter records, connect() sizes the
// buffers, plans and tables to one analysed frame, and reset() drops what a sound leaves behind
// while keeping settings and sizes. A module must be connected before it runs, since its work
// vectors depend on the transform length N taken from the frame. Window sets and real-time
// parameters are shared through Globals, where the constructor also registers the module. Much of
// connect() reserves memory ahead of time, so that the audio path need not allocate it.
QLN_BEGIN_NAMESPACE

std::atomic<bool> Module_Synthese::weaksynmsg{false};

namespace {
// A power of two, so a double holds it exactly. Its negative marks "nothing seen yet" for the last
// marker, centre and attack time, and equals the initial values in the class, so that a reset
// module and a new one start alike.
constexpr double kFar = 4611686018427387904.0;  // 2^62
}

// The analysis and channel settings come from record 0 whatever the channel; `channel` only
// selects the track and is passed on to the processors and parameter handlers. A bad channel list
// throws ParameterError from here. The destructor does not run then, which leaks no plan cache
// because those are created only in connect().
Module_Synthese::Module_Synthese(Globals* globals, int channel) : mShapeFrame(this, 0, 0, 0, 0.0) {
  mGlobals = globals;
  mWideSimd = sincos8Available();
  mPulseAvx = pulse_recurrences::avxAvailable();
  mAvx = wrapPhasesAvxAvailable();
  mTrack = channel;
  mCanal = 0;  // every synthesis module uses the first parameter set
  mType = static_cast<ModuleTypesE>(kType);
  mOutCode = eTimeSignal;
  mSex = hetero;

  Parametres const& p = globals->mParams;
  ParametresAnalyseur const& a = globals->mAnalyse[0];
  ParametresCanal const& c = globals->mCanal[0];
  RtParamVector& rt = globals->mRtParams;
  mInUnlocked = c.mAutoWindow;  // the window size follows the step
  mTransMode = a.mTransMode;
  mSynTrans = a.mSynTr;
  mPeakSlNumSlopes = a.mVuPeakSt;
  mPeakSlMaxSlope = a.mVuPeakSt2;
  mPeakSlZeroPad = a.mVuPeakStPow;

  // Both processors exist only with this option, which is why connect() and reset() test the
  // pointers before using them.
  if (mSynTrans) {
    mEnvProc = std::make_unique<EnvelopeProcessor>(globals, a, p.mShape != 0, channel, mCanal);
    mPeakProc = std::make_unique<PeakProcessor>(globals, a, channel, mCanal);
    // "sinusoidal level[,noise level[,V | ,F<multiple of f0>]]"
    std::string const& remix = a.mVuRemix;
    // Worked example: "1,0.5,F3" gives p1 = 1 and p2 = 5, so the sinusoidal text is "1", the noise
    // text is the three characters "0.5", and strtod reads 3 from position 7. Without a comma p1
    // is npos, and substr(0, npos) takes the whole text as the sinusoidal level.
    size_t const p1 = remix.find(',');
    mSinMix.init_nosc_from_local(remix.substr(0, p1), rt, channel, 1.0f);
    // The sinusoidal level switches the remix on: when its text sets nothing, the noise level and
    // the V or F suffix are not read at all. A missing noise text is handed over empty, with 1 as
    // the default level.
    if (mSinMix.isInitialised()) {
      size_t const none = std::string::npos;
      size_t const p2 = p1 == none ? none : remix.find(',', p1 + 1);
      mNoiMix.mText = p1 == none ? std::string() : remix.substr(p1 + 1, p2 == none ? none : p2 - p1 - 1);
      mNoiMix.init_from_local(rt, channel, 1.0f);
      if (p2 != none && p2 + 1 < remix.size()) {
        if (remix[p2 + 1] == 'V') mMixBelowVuf = true;
        if (remix[p2 + 1] == 'F') mMixBelowNf0 = static_cast<float>(std::strtod(remix.c_str() + p2 + 2, nullptr));
      }
    }
    mUseResidual = a.mVuRes;
  }

  mRndStartVal = p.mRndStVal;
  mRndMaxFreq = p.mRndFf;
  mRndVoi = p.mRndVoi;
  mRndSin = p.mRndSin;
  mSynFromStart = p.mUSwitchCopy;
  mICPSFreq = p.mIcpsArg;

  mICPSChannels.reinit();  // a copy of its own, not a sharer of the record's list
  for (int i = 0; i < p.mIcpsChannels.size(); ++i) mICPSChannels.push_back(p.mIcpsChannels[i]);
  mICPSChannels.set_column(p.mIcpsChannels.is_column());
  int const channels = globals->mNumChannels;
  // A positive frequency limit without a channel list means that the whole set of channels is
  // locked. With a single channel there is nothing to lock to, and the list stays empty.
  if (mICPSChannels.empty() && mICPSFreq > 0.0 && channels >= 2) {
    for (int i = 0; i < channels; ++i) mICPSChannels.push_back(i);
    mICPSChannels.set_column(false);
  } else if (!mICPSChannels.empty()) {
    // The list counts channels from 0 but the message counts from 1. With two channels, an entry
    // of 2 is refused and reported as 3, outside 1 to 2.
    int top = mICPSChannels[0];
    for (int v : mICPSChannels) top = std::max(top, v);
    if (top >= channels) {
      std::string text;
      CreateMessageString(text, LookupMessage("leccmd:parameterrangei"), 1, channels, "-icps channel list", top + 1);
      throw ParameterError("leccmd::\n", text, -1);
    }
  }

  mShapeInv = p.mShape;
  mShapeOverlapMethod = p.mShOvMod;
  mShapeInterpCorrTh = p.mShIntTh;
  mShapeAmpSumTh = p.mShAmpSumTh;
  mShapeRand.init_nosc_from_local(p.mShRand, rt, channel, 0.0f);

  mRamp = p.mRamp;
  mRndVufke = p.mRndVufKe;
  mRndForce = p.mRndForce;
  mForceOrigPhases = p.mForceOrigPhases;
  mSynSub = p.mSynSub;

  // Registered last, so that a refused construction leaves no entry behind.
  globals->mSynthModules.push_back(this);
  globals->mRangeCovers.push_back(this);
}

// The plan caches are raw pointers owned by this module, so they are released by hand; the
// processors, held by unique_ptr, go by themselves.
Module_Synthese::~Module_Synthese() {
  lf_free_cache(mFftList);
  for (fft_list_s* list : mShapeFftLists) lf_free_cache(list);
}

// Only a failed allocation is translated. A ParameterError from the constructor reaches the caller
// unchanged.
Module_Synthese* Module_Synthese::make(Globals* globals, int channel) {
  try {
    Module_Synthese* s = new Module_Synthese(globals, channel);
    s->mName = "module de synthese";
    return s;
  } catch (std::bad_alloc const&) {
    throw OutOfMemory("new_synthetiseur");
  }
}

// May be called again for another frame format: vectors are resized only when their length
// differs, and existing plan caches and the output frame are reused.
DataFrame* Module_Synthese::connect(DataFrame* in) {
  mSampleRate = in->fhead.mSampleRate;
  // The windows must exist before anything below, which reads their count, samples and lengths.
  // The acquire load orders those reads after the flag, so a thread that sees it set by a
  // releasing store also sees the finished windows.
  if (!mGlobals->mWindowsReady[mCanal].load(std::memory_order_acquire)) mGlobals->initWindows(mCanal, mSampleRate);

  int const W = windowCount();
  if (mSqWindows.size() != W) mSqWindows.resize(W, LorvekVector<float>());
  for (int w = 0; w < W; ++w) {
    LorvekVectorDC<float> const& win = windowSamples(w);
    LorvekVector<float>& sq = mSqWindows[w];
    sq.set_column(win.is_column());
    if (sq.size() != win.size()) sq.resize(win.size(), 0.0f);
    for (int i = 0; i < win.size(); ++i) sq[i] = win[i] * win[i];
  }
  // Squares the squares just computed, so this loop has to follow the one above: a window sample
  // of 0.5 is 0.25 there and 0.0625 here.
  if (mQuadWindows.size() != W) mQuadWindows.resize(W, LorvekVector<float>());
  for (int w = 0; w < W; ++w) {
    LorvekVector<float> const& sq = mSqWindows[w];
    LorvekVector<float>& q = mQuadWindows[w];
    q.set_column(sq.is_column());
    if (q.size() != sq.size()) q.resize(sq.size(), 0.0f);
    for (int i = 0; i < sq.size(); ++i) q[i] = sq[i] * sq[i];
  }
  // Smoothed over about a synthesis hop at the usual oversampling of four.
  mCoherence.setSpan(synthWindowLength() / 4);
  mCoherence.reset();

  // Only a spectrum of a power-of-two transform can come from the analysis: a time signal,
  // or a size whose transform length is not a positive even number, is refused.
  int const N = in->size() - 2;
  // A spectrum of N points is stored as N / 2 + 1 complex values, hence N + 2 floats: a size of
  // 4098 gives N = 4096, and a size of 2 gives 0 and is refused. By the time this throws, the
  // sample rate and the squared windows have already been replaced, while mFFTSize still has its
  // former value.
  if (in->mCode == eTimeSignal || N <= 0 || N % 2 != 0)
    throw ParameterError("<<Module_Synthese::connect()>>\n", LookupMessage("synthese:connectformaterror"), -1);
  mFFTSize = N;
  mBinWidth = mSampleRate / N;
  {
    // The windows of a set can differ in length, so each pointer is passed with its own size at
    // the same index.
    std::vector<float const*> windows;
    std::vector<int> lengths;
    for (int w = 0; w < W; ++w) {
      windows.push_back(windowSamples(w).data());
      lengths.push_back(windowSamples(w).size());
    }
    mWindowLoss.prepare(windows, lengths, N);
  }
  if (mOlaSum.size() != N) mOlaSum.resize(N, 0.0f);
  if (mWinSum.size() != N) mWinSum.resize(N, 0.0f);
  if (mPowSum.size() != N) mPowSum.resize(N, 0.0f);
  if (mQuadSum.size() != N) mQuadSum.resize(N, 0.0f);

  // A reconnection keeps its output frame: its readers stay registered.
  if (mOutput == nullptr) {
    mOutput = new_connexion(N + 2, eTimeSignal, false);
  } else {
    mOutput->mCode = eTimeSignal;
    mOutput->resize(N + 2, true);
  }
  mOutput->mWriter = this;
  mOutput->mModuleType = kType;

  // The bound only grows over reconnections. An mParOver of 8 gives 21 and replaces the initial
  // 20, while 4 gives 13 and leaves it.
  mMaxSegsPerBlock = std::max(mMaxSegsPerBlock, 2 * mGlobals->mCanal[0].mParOver + 5);
  // A transposition change adds two points to the header: room for three per segment.
  FrameHeader& h = mOutput->fhead;
  // The extra one covers the closing point, as n segments have n + 1 boundaries: 20 segments
  // reserve 63 times and 60 dilations.
  h.origTimes.reserve(3 * (mMaxSegsPerBlock + 1));
  h.mTransposition.reserve(3 * (mMaxSegsPerBlock + 1));
  h.mDilation.reserve(3 * mMaxSegsPerBlock);
  h.mvOriToVSegFactors.reserve(QLN_ORI_TO_VSEC_CAPACITY);
  h.mvNumOriToVSegFactors.reserve(QLN_ORI_TO_VSEC_CAPACITY);
  // The rest comes from the segments' copies of the input's header, real-time slots included.
  h.reserveLike(in->fhead);
  h.mRtParamIndex.reserve(P_handle::kRtParamCapacity);
  fillPools(in->fhead);

  Module::connect(in);

  // Three sizes recur here: N + 2 floats hold a whole complex spectrum, N holds one grain's
  // samples, and N / 2 + 1 holds one value per bin from 0 to the Nyquist bin.
  for (LorvekVector<float>* v : {&mWork0, &mWork1, &mWork2, &mWork3}) v->reserve(N + 2);
  for (LorvekVector<float>* v : {&mWork5, &mWork6}) v->reserve(N);
  for (LorvekVector<float>* v : {&mPhases, &mPrevPhases, &mTmpPhases, &mOutPhases}) v->reserve(N / 2 + 1);
  mWork4.reserve(N);

  int const S = mShapeInv;
  int E = 0;
  // The grains' inverse transform is planned here and its plan kept, never taken from the
  // shared list on the audio path.
  if (!mFftList) mFftList = lf_create_cache();
  libfft::fft_plan_prepare<float>(N, false, mFftList);
  // The analysis gives these settings a cut-off: its compensation tables are built here, not
  // by the first block that carries one.
  if (S != 0 || mRndForce) {
    // The tables belong to the instance, so the first track alone builds them. The test for an
    // empty set guards back(), which is undefined on an empty vector.
    if (mTrack == 0 && !mGlobals->mWindows[mCanal].empty())
      ensureVufCompensation(mGlobals->mWindows[mCanal].back().name());
    // The noise-phase randomisation's mask and compensation curve.
    mRndMask.reserve(N / 2 + 1);
    // The axis runs from 0 to mNumAlphaSteps inclusive, so the default 100 steps need 101 values.
    mVufCompCurve.reserve(std::max(mNumAlphaSteps, 0) + 1);
  }
  if (S != 0) {
    // The delay search's inverse transforms of the cross spectrum, plain and interpolated.
    for (int F : {1, 2}) {
      // F = 1 and F = 2 use separate caches. With S = 2 and N = 4096 they are planned for 8192 and
      // 16384 points.
      fft_list_s*& list = mShapeFftLists[F - 1];
      if (!list) list = lf_create_cache();
      libfft::fft_plan_prepare<float>(S * F * N, false, list);
    }
    mShapeFrame.resize(S * N + 2, true);
    mShapeFrame.fhead.mSampleRate = mSampleRate;
    // Has to come before the loop over mFreqInterpKernels further down, which takes the longest
    // kernel's length from what is made here.
    create_norm_vector();
    mCplxWork0.reserve(2 * S * N);
    mCplxWork1.reserve(2 * N);
    for (LorvekVector<float>* v : {&mShapeCurAmps, &mShapePrevAmps, &mShapePhases, &mShapePhases2, &mApfPhases,
                                   &mApfPhaseIncr, &mShapeFramePhases})
      v->reserve(N / 2 + 1);
    mLastSinCplx.reserve(N / 2 + 1);
    mMappedSinCplx.reserve(N / 2 + 1);
    for (LorvekVector<float>* v : {&mWork7, &mWork8, &mWork9, &mWork10, &mWork11, &mWork12, &mWork13, &mWork14,
                                   &mWork15})
      v->reserve(N / 2 + 1);
    // E ends as the longest kernel plus two, or stays 0 without kernels. A longest kernel of 33
    // taps reserves 33 filter states and makes E 35.
    for (LorvekVector<float> const& k : mFreqInterpKernels) E = std::max(E, k.size());
    if (E > 0) {
      mFilterState.reserve(E);
      E += 2;
    }
    // The delay search transforms S N and 2 S N points.
    libfft::fft_plan_prepare<float>(S * N, false);
    libfft::fft_plan_prepare<float>(2 * S * N, false);
  }
  // This vector serves both as bin-mapping spectrum and as a sink for the filter's priming
  // outputs, so it takes the larger of the two needs.
  mMapSpec.reserve(std::max(N + 2, E));

  if (mSynTrans) {
    if (mPeakProc && mPeakProc->mPeakMode) {
      std::vector<SWindow> const& windows = mGlobals->mWindows[mCanal];
      buildTransientCompensation(*mGlobals, windows.empty() ? SWindow() : windows.back());
    }
    if (mEnvProc) mEnvProc->setSize(N, mSampleRate);
    if (mPeakProc) mPeakProc->setSize(N, mSampleRate);
    // The peak shapes serve the residual of a remix and the spectral or automatic transposition,
    // so plain resampling without a residual skips them.
    if ((mSinMix.isInitialised() && mUseResidual) || mTransMode != 0)
      fillPeakShapes(*mGlobals, mCanal, N, mPeakSlZeroPad, mPeakSlNumSlopes, mPeakSlMaxSlope);
  }

  Globals const& g = *mGlobals;
  if (mICPSFreq <= 0.0 || g.mNumChannels < 2 || g.mCanal[0].mChanSelected) {
    mICPSNumBins = 0;
  } else {
    // Rounds the frequency limit to the nearest bin, caps it at Nyquist and adds one because bin 0
    // counts too. For 3000 Hz at 48000 Hz and N = 4096 the bin is 256 and the count 257.
    int const B = static_cast<int>(std::nearbyint(N * (mICPSFreq / mSampleRate)));
    mICPSNumBins = std::min(B, N / 2) + 1;
  }
  mOutput->mBD.fill(0.0f);
  return mInput;
}

void Module_Synthese::print() {
  Globals const& g = *mGlobals;
  ComplexMessage("\n%s\n", LookupMessage("synthese:moduletype"));
  std::vector<SWindow> const& windows = g.mWindows[mCanal];
  ComplexParamMess(LookupMessage("window:windowtype"), windows.empty() ? "-" : windows.back().name());
  int const winLen = g.mMaxWindowSize[mCanal], second = g.mMinWindowSize[mCanal];
  if (winLen == second)
    ComplexParamMess(LookupMessage("synthese:windowsize"), winLen);
  else
    ComplexParamMess(LookupMessage("synthese:windowsize2"), second, winLen);
  ComplexParamMess(LookupMessage("synthese:fftsize"), mFFTSize);
  ComplexParamMess(LookupMessage("synthese:dillimits"), g.mBreakPoints.readBPminval(BPTypeE(3)),
                   g.mBreakPoints.readBPmaxval(BPTypeE(3)));
  // These breakpoints are in cents, turned into frequency ratios for display: 1200 prints as 2 and
  // -1200 as 0.5.
  ComplexParamMess(LookupMessage("synthese:diltranlimits"),
                   std::pow(2.0, g.mBreakPoints.readBPminval(BPTypeE(0)) / 1200.0),
                   std::pow(2.0, g.mBreakPoints.readBPmaxval(BPTypeE(0)) / 1200.0));
  if (mShapeInv != 0 || mRndForce) {
    ComplexParamMess(LookupMessage("synthese:shapeinv"), mShapeInv);
    if (mShapeInv != 0) {
      ComplexParamMess(LookupMessage("synthese:shape_overlap_met"), mShapeOverlapMethod);
      ComplexParamMess(LookupMessage("synthese:shape_amp_sum_th"), static_cast<double>(mShapeAmpSumTh));
      ComplexParamMess(LookupMessage("synthese:shape_interp_corr_th"), static_cast<double>(mShapeInterpCorrTh));
    }
    ComplexParamMess(LookupMessage("synthese:vuf_c"), static_cast<double>(mRndStartVal));
    ComplexParamMess(LookupMessage("synthese:vuf_end"), static_cast<double>(mRndMaxFreq));
  }
  if (g.mNumChannels > 1) {
    ComplexParamMess(LookupMessage("analyse-fft:icps_freq"), mICPSFreq);
    if (mICPSFreq > 0.0) {
      std::string list;
      char item[32];
      for (int i = 0; i < mICPSChannels.size(); ++i) {
        std::snprintf(item, sizeof item, i == 0 ? " %d" : ", %d", mICPSChannels[i]);
        list += item;
      }
      ComplexParamMess(LookupMessage("analyse-fft:icps_chan"), list.c_str());
    }
  }
  if (!mSynTrans || !mSinMix.isInitialised()) return;

  // A level that varies is shown by its bounds: its breakpoints, or the whole line when a
  // real-time slot drives it.
  auto bounds = [](ParameterHandler<false> const& h, double& lo, double& hi) {
    // Breakpoints take precedence over a real-time slot, and the slot over the constant. A single
    // breakpoint leaves both bounds equal.
    if (h.numPoints() > 0) {
      lo = hi = h.values()[0];
      for (int i = 1; i < h.numPoints(); ++i) {
        lo = std::min(lo, static_cast<double>(h.values()[i]));
        hi = std::max(hi, static_cast<double>(h.values()[i]));
      }
    } else if (h.slot() >= 0) {
      lo = -HUGE_VAL;
      hi = HUGE_VAL;
    } else {
      lo = hi = h.constant();
    }
  };
  double lo = 0.0, hi = 0.0;
  // A level with at most one breakpoint and no slot does not change in time, so its value at time
  // 0 is enough.
  if (mSinMix.numPoints() > 1 || mSinMix.slot() >= 0) {
    bounds(mSinMix, lo, hi);
    ComplexParamMess(LookupMessage("analyse-fft:vu_sinmix2"), lo, hi);
  } else {
    ComplexParamMess(LookupMessage("analyse-fft:vu_sinmix"), static_cast<double>(mSinMix(0.0, g.mRtParams)));
  }
  if (mNoiMix.isInitialised() && mNoiMix.numPoints() <= 1 && mNoiMix.slot() < 0) {
    ComplexParamMess(LookupMessage("analyse-fft:vu_noimix"), static_cast<double>(mNoiMix(0.0, g.mRtParams)));
  } else {
    bounds(mNoiMix, lo, hi);
    ComplexParamMess(LookupMessage("analyse-fft:vu_noimix2"), lo, hi);
  }
  auto onOff = [](bool on) { return LookupMessage(on ? "general:on" : "general:off"); };
  ComplexParamMess(LookupMessage("analyse-fft:vu_mix_below_vuf"), onOff(mMixBelowVuf));
  char nf0[100] = "";
  if (mMixBelowNf0 != 0.0f) std::snprintf(nf0, sizeof nf0, "(n=%.2f)", static_cast<double>(mMixBelowNf0));
  ComplexParamMess(LookupMessage("analyse-fft:vu_mix_below_nf0"), onOff(mMixBelowNf0 != 0.0f), nf0);
  ComplexParamMess(LookupMessage("analyse-fft:vu_mix_use_residual"), onOff(mUseResidual));
  if (mUseResidual) {
    ComplexParamMess(LookupMessage("analyse-fft:vu_peaksl_num_slopes"), mPeakSlNumSlopes);
    ComplexParamMess(LookupMessage("analyse-fft:vu_peaksl_max_slope"), mPeakSlMaxSlope);
  }
}

// Needs no reconnection afterwards: the transform length, windows, plans and accumulators' sizes
// are left as they are.
void Module_Synthese::reset() {
  mSegQueue.clear();
  mFrameQueue.clear();
  mStartPos = 0;  // the engine's reset puts the start offset back to 0
  mFirstRun = true;
  mInputEnded = false;
  mLastInTime = 0.0;
  mLastMarker = -kFar;
  mLastCentre = -kFar;
  mLastAttackTime = -kFar;
  mWindowLoss.reset();
  mLastSinBin = 0;
  mVufCompOverlap = -1.0f;
  // Everything a sound leaves in the phase and delay state goes, so that the next sound
  // never continues the last one's phases.
  for (LorvekVector<float>* v : {&mShapePhases2, &mPhases, &mShapePrevAmps, &mShapePhases, &mApfPhases,
                                 &mApfPhaseIncr, &mPrevPhases, &mTmpPhases, &mOutPhases, &mShapeFramePhases,
                                 &mShapeCurAmps})
    v->clear();
  mCplxWork0.clear();
  mLastSinCplx.clear();
  mPhaseReMap.clear();
  mShapeDelayPending = false;
  // A default record has `valid` false, so no delay of the last sound counts as filled for the
  // next step.
  mShapeDelayInfo = ShapeDelayInfo();
  mRampPos = 0.0f;
  mCoherence.reset();
  mMappedSinCplx.clear();
  mMappedSinIdx = 0;
  mMappedSinRe = mMappedSinIm = 0.0f;
  if (mEnvProc) mEnvProc->resetStream();
  if (mPeakProc) mPeakProc->reset();
  // The same seed as in the class, so the generator starts each sound from the state it has in a
  // new module.
  mRand.seed(78606);
}

int Module_Synthese::windowCount() const { return static_cast<int>(mGlobals->mWindows[mCanal].size()); }

// Returns a reference into the window set held by Globals, not a copy, so it must not be kept
// beyond a rebuild of that set. The index is not checked and must lie in 0 to windowCount() - 1.
LorvekVectorDC<float> const& Module_Synthese::windowSamples(int w) const {
  return mGlobals->mWindows[mCanal][w].window();
}

// The analysis window length of the set, the longest rung of its ladder.
int Module_Synthese::synthWindowLength() const { return mGlobals->mMaxWindowSize[mCanal]; }

bool Module_Synthese::useSimd() const { return mGlobals->mSseSimple; }

QLN_END_NAMESPACE
