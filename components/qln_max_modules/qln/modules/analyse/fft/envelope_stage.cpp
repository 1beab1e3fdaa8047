// The FFT analysis's envelope stage: the envelope of each new frame estimated, then, once a
// frame's neighbourhood is known, the unvoiced-region rewrite of its time map, the glottal
// source separated, and the envelope transformed for the peak processing to apply.
#include <algorithm>
#include <cmath>

#include "libfft/fft_transforms.h"
#include "lorvek/lorvek_error.h"
#include "qln/core/Globals.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/frames/vector_copy.h"
#include "qln/modules/module/Module_Analyseur.h"
#include "qln/modules/peaks/PeakProcessor.h"

// Moves two cursors over the frame store. The first estimates the envelope of each new frame and,
// where asked, its Rd value; the second follows it, rewrites the time map in unvoiced regions,
// takes the glottal source out of the envelope and has the envelope transformed. With Viterbi
// decoding, Rd values are known only once a run of voiced frames has ended, so the start of an
// open run, kept as a position in the store, holds the second cursor back. Closing the run writes
// the values into the frame headers and lets that cursor go on.
QLN_BEGIN_NAMESPACE

namespace {
// Marks "not found" in the searches below; negated, it serves as a time before that of the frames.
constexpr double kNoTime = 4611686018427387904.0;  // 2^62
constexpr double kFactorTolerance = 1.1920928955078125e-7;

double lastOf(LorvekVectorDC<double> const& v) { return v.size() ? v[v.size() - 1] : 0.0; }

// Keeps the frame's phases and frequencies in its header, apart from the working vectors.
void copySpectra(AnaFrame* f) {
  LorvekVectorDC<float>& pha = f->fhead.mSavedPha;
  int const n = f->mPha.size();
  if (pha.size() != n) pha.resize(n);
  for (int i = 0; i < n; ++i) pha[i] = f->mPha[i];
  f->fhead.mSavedFre = f->mFre;
}
}  // namespace

bool Fft::glottalProcessing() const {
  return mEnvProc && (mEnvProc->mGlottalAnalysis || (mEnvProc->mNeedSinPeakModels && mVufOn));
}

// The limit itself counts as unvoiced: with a bin width of 10 a VUF of 20 is unvoiced and one of
// 21 is voiced.
bool Fft::voicedForKeepUV(AnaFrame const* f) const { return !f->mIsZero && f->fhead.mVUF > 2.0 * mBinWidth; }

Fft::StorePos Fft::afpModifyEnv() {
  FrameStore& store = *mFrameStore;
  StorePos const end = store.end();
  StorePos& estim = pos(eModEnvEstim);
  StorePos& apply = pos(eModEnvApply);
  StorePos const A = pos(ePhaseSyncDone), B = pos(eVuf);
  StorePos L = estim;
  // The estimation may go no further than the nearer of the two positions, so the walk stops at
  // whichever comes first.
  if (L != B)
    while (L != end && L != A && L != B) ++L;
  StorePos out = L;
  if (!mEnvModActive || !mEnvProc) {
    apply = estim = L;
    return out;
  }
  EnvelopeProcessor& ep = *mEnvProc;

  bool endSeen = false;
  double lastSegEnd = -kNoTime;
  // Finds how far the input is known: the time of the last frame before L, or of the end marker.
  // This has to run before the loop below moves `estim`. The time map rewrite uses it to tell
  // whether a frame's right-hand neighbourhood is complete.
  for (StorePos k = estim; k != L; ++k) {
    lastSegEnd = (*k)->fhead.mOriTime;
    if ((*k)->fhead.mEndOfInput) {
      endSeen = true;
      break;
    }
  }

  bool const glottal = glottalProcessing();
  for (; estim != L; ++estim) {
    AnaFrame* f = *estim;
    FrameHeader& h = f->fhead;
    if (h.mEndOfInput) {
      if (pos(eRdSegmentStart) != end) viterbiSmoothRd();
      continue;
    }
    // Before the estimate the vector holds its input, the windowed signal or the amplitudes;
    // calcEnvelope replaces that in place with the log envelope. An empty vector means the frame
    // gets no envelope.
    bool const hasEnv = f->mEnv.mData.size() != 0;
    auto estimate = [&] {
      calcEnvelope(f, f->mEnv.mData, f->mEnvPha.mData);
      f->mEnv.mCont = eEnvComplete;
      f->mEnv.mIsLog = true;
      f->mEnvPha.mCont = ep.mEnvPreservation ? eEnvComplete : 0;
    };
    if (f->mIsZero) {
      // Even a silent frame gets an envelope when it has input for one, but it cannot belong to a
      // voiced run, so an open run is closed here.
      if (hasEnv) estimate();
      if (pos(eRdSegmentStart) != end) viterbiSmoothRd();
      h.mRd = 0.0;
      continue;
    }
    if (hasEnv) {
      estimate();
      bool fed = false;
      if (glottal && ep.mGlottRd.isInitialised()) {
        float const r = ep.mGlottRd(h.mInTime, h.mRtParamIndex);
        // A value not below 0 is taken as given; a negative one asks for an estimate from the
        // spectrum. `fed` becomes true only when the frame joined the Viterbi run.
        if (r >= 0) h.mRd = r;
        else
          fed = estimateRd(f, estim);
      }
      // A frame the smoothing did not see ends the pending run.
      if (!fed && pos(eRdSegmentStart) != end) viterbiSmoothRd();
    } else if (pos(eRdSegmentStart) != end) {
      viterbiSmoothRd();
    }
    bool const changes = std::fabs(h.mEnvTransFactor - 1.0) > kFactorTolerance || ep.mEnvScaling.isInitialised() ||
                         ep.mDynScaleParams.hasSource();
    if (mKeepOriSpectra || mSynTrans ||
        (ep.mEnvPreservation && mVufOn && ((h.mVUF > 0 && h.mF0 > 0) || changes))) {
      // The flag latches: once one frame needs its original spectra, the later frames are copied
      // as well, including those without an envelope in the loop below.
      mKeepOriSpectra = true;
      copySpectra(f);
    }
  }

  bool const useNormAmp = analyseurFlagsOn();
  // Frames from the start of an open run onwards have no final Rd yet, so they wait for a later
  // call. With no run open that position is the store's end and only `estim` limits the loop.
  while (apply != estim && apply != pos(eRdSegmentStart)) {
    AnaFrame* g = *apply;
    if (g->fhead.mEndOfInput) {
      ++apply;
      continue;
    }
    std::fill(std::begin(g->mEnvWeights), std::end(g->mEnvWeights), -1.0f);
    if (g->mEnv.mData.size() == 0) {
      if (mKeepOriSpectra) copySpectra(g);
      out = ++apply;
      continue;
    }
    if (g->mIsZero) {
      for (auto* c : {&g->mExSourceFilAmp}) {
        c->mData.clear();
        c->mCont = 0;
      }
      g->mExSourcePha.mData.clear();
      g->mExSourcePha.mCont = 0;
      ep.createSourceSpecForZeroFrames(g);
      if (!mSynTrans) ep.transformEnvelope(g, *mPeakProc, mIsTEnv, useNormAmp);
      ++apply;
      continue;
    }
    // The frames after this one do not reach far enough yet. `apply` stays on it, and the next
    // call tries it again.
    if (!modifyDilationAndTranspositionParameters(g, endSeen, lastSegEnd, out)) break;
    if (glottal) separateGlottalSource(g);
    if (ep.mGciEstimation && g->mExSourceFilGain > 0) estimateGlottalClosure(g);
    if (!mSynTrans) {
      ep.prepEnvWeights(g);
      ep.transformEnvelope(g, *mPeakProc, mIsTEnv, useNormAmp);
    }
    ++apply;
  }

  // Where the result has caught up with `apply`, it is taken back by one frame, so the last frame
  // handled is not passed before the end of the input is seen.
  if (ep.mEnvPreservation && out != store.begin() && out == apply && !endSeen) --out;
  return out;
}

// Decides whether the frame lies in an unvoiced region and, if so, rewrites its dilation and
// transposition. Returns false, with the frame unchanged, while the input does not reach half a
// window past it. `out` receives the oldest frame the backward search needs. The region state
// lives in mUnvoicedState between calls, so frames must come in order.
bool Fft::modifyDilationAndTranspositionParameters(AnaFrame* frame, bool endSeen, double lastSegEnd, StorePos& out) {
  StorePos const current = pos(eModEnvApply);
  if (!keepsUnvoicedRegions()) {
    out = current;
    return true;
  }
  FrameHeader& h = frame->fhead;
  double const d = lastOf(h.origTimes);
  // Half the window in seconds: 4410 samples at 44100 Hz give 0.05.
  double const e = h.mWindowSize * 0.5 * mInvSampleRate;
  if (!endSeen && lastSegEnd < e + d) return false;

  FrameStore& store = *mFrameStore;
  double b = kNoTime;
  // Looks back a quarter of a window for a voiced frame, and stops at the first frame beyond that
  // or at the start of the store.
  for (StorePos k = current;; --k) {
    double const offset = d - lastOf((*k)->fhead.origTimes);
    if (offset > e / 2) {
      out = k;
      break;
    }
    if (b == kNoTime && voicedForKeepUV(*k)) b = -offset;
    if (k == store.begin()) {
      out = k;
      break;
    }
  }
  double hv = kNoTime, gt = kNoTime;
  // Looks ahead up to half a window and stops once a voiced or a transient frame turns up,
  // whichever is first. When one frame is both, the two offsets are equal and the search goes on.
  for (StorePos k = current; hv == gt && k != store.end() && !(*k)->fhead.mEndOfInput; ++k) {
    AnaFrame const* f = *k;
    double const offset = lastOf(f->fhead.origTimes) - d;
    if (offset > e) break;
    if (hv == kNoTime && voicedForKeepUV(f)) hv = offset;
    if (!f->mTransientBins.empty()) {
      float sum = 0.0f, total = 0.0f;
      int const n = f->mAmp.size();
      for (int i = 0; i < n; ++i) {
        float const a = f->mAmp[i];
        if (i < f->mTransientMask.size()) sum += f->mTransientMask[i] * a;
        total += a;
      }
      // A frame is transient when masked bins hold more than half its amplitude: amplitudes 3, 1,
      // 1 with only the first masked give 3 against 2.5. Bins beyond the mask count in the total
      // alone.
      if (sum > 0.5f * total) gt = offset;
    }
  }
  double const E = 2 * e;
  // A distance that was found is at most e, below E, so these tests pass only for values still at
  // kNoTime. The region thus begins when neither search met a voiced frame, and ends at a voiced
  // frame that is not itself transient.
  if (!mUnvoicedState) {
    if (hv > E && b > E) mUnvoicedState = true;
    else
      return true;
  } else if (hv < 1.1920928955078125e-7 && gt > E) {
    mUnvoicedState = false;
    return true;
  }

  LorvekVectorDC<double>& D = h.mDilation;
  LorvekVectorDC<double>& t = h.mTransposition;
  int const S = D.size();
  auto checkSizes = [&] {
    if (h.origTimes.size() != S + 1 || t.size() != S + 1)
      MessageDie("inconsistent segment sizes in Fft::modifyDilationAndTranspositionParameters\n");
  };
  if (mKeepUVA) {
    checkSizes();
    // Divides each segment's dilation by the mean transposition of its two ends, then drops the
    // transposition: a dilation of 1 between transpositions 2 and 2 becomes 0.5. The old
    // transpositions are read here, so the fill must come after.
    for (int i = 0; i < S; ++i) D[i] = 2.0 / (t[i] + t[i + 1]) * D[i];
    t.fill(1.0);
    h.mEnvTransFactor = 1.0;
  }
  if (mKeepUVB) {
    checkSizes();
    // The dilation becomes the mean transposition of the segment's ends: 1.5 and 2.5 give 2. After
    // the rewrite above, the transpositions are all 1 and so is the result.
    for (int i = 0; i < S; ++i) D[i] = 1.0 / (2.0 / (t[i] + t[i + 1]));
  }
  return true;
}

// Returns true only when the frame was queued for Viterbi decoding; its Rd is then written later
// by viterbiSmoothRd. Otherwise Rd is stored at once, or left alone for an unvoiced frame, and the
// caller closes any open run.
bool Fft::estimateRd(AnaFrame* f, StorePos at) {
  EnvelopeProcessor& ep = *mEnvProc;
  EstimRdData& est = ep.mRdEstimator;
  FrameHeader& h = f->fhead;
  float const f0 = static_cast<float>(h.mF0), vuf = static_cast<float>(h.mVUF);
  if (!est.isVoiced(f0, vuf)) {
    est.mLastRd = -1.0;
    return false;
  }
  LorvekVectorDC<unsigned char>& mask = ep.mGlottMask;
  // The estimator works on a copy, so the frame's own bin mask stays as it is.
  copyVector(mask, f->mBinMask);
  double const tau = h.mFrameStep * mInvSampleRate;
  float const sr = static_cast<float>(mSampleRate);
  if (est.mlViterbi) {
    // The frame's Rd comes from the decoding of its run.
    if (pos(eRdSegmentStart) == mFrameStore->end()) {
      // Records queued with no run open were left by a run that a reset cut short: they
      // belong to no frame here and would pull this run's path towards theirs.
      est.dropRdSequence();
      pos(eRdSegmentStart) = at;
      mRdRunFrames = 0;
    }
    int const queued = est.queuedFrames();
    est.getRdFromSpectrum(f->mAmp, f->mPha, mask, h.mInTime, tau, sr, f0, vuf);
    // The queue length tells whether the estimator took the frame. If a run was opened for a frame
    // it did not take, the caller closes it again with no frames in it.
    if (est.queuedFrames() == queued) return false;  // not in the run: it ends there
    ++mRdRunFrames;
    return true;
  }
  float const rd = est.getRdFromSpectrum(f->mAmp, f->mPha, mask, h.mInTime, tau, sr, f0, vuf);
  h.mRd = rd;
  // Maps the error to a quality: 0 gives 1, and a root error of half pi gives 0.5. Without a
  // positive Rd the quality is 0.
  h.mRdQuality = rd > 0 ? 1.0 - std::sqrt(static_cast<double>(est.mLastError)) / 3.141592653589793 : 0.0;
  return false;
}

// Closes the open run: decodes the queue and writes Rd and its quality to the frames from the
// run's start on. These are consecutive, since a frame that is not queued ends the run. Resetting
// the start to the store's end releases the frames for the apply loop. With no run open only the
// last Rd is forgotten.
void Fft::viterbiSmoothRd() {
  StorePos& start = pos(eRdSegmentStart);
  if (!mEnvProc) {
    start = mFrameStore->end();
    return;
  }
  EstimRdData& est = mEnvProc->mRdEstimator;
  est.mLastRd = -1.0;
  if (start == mFrameStore->end()) return;
  if (est.queuedFrames() > 0) {
    // One pair per queued record, for the frames that queued one: those and no others.
    auto const& seq = est.decodeRdSequence();
    size_t const frames = std::min(seq.size(), static_cast<size_t>(mRdRunFrames));
    StorePos k = start;
    for (size_t i = 0; i < frames && k != mFrameStore->end(); ++i, ++k) {
      (*k)->fhead.mRd = seq[i].first;
      (*k)->fhead.mRdQuality = seq[i].second;
    }
  }
  mRdRunFrames = 0;
  start = mFrameStore->end();
}

void Fft::separateGlottalSource(AnaFrame* g) {
  EnvelopeProcessor& ep = *mEnvProc;
  FrameHeader& h = g->fhead;
  // An open quotient that stays at or below 0 means no source model. The values for `am` and `ta`
  // hold when no breakpoint function replaces them.
  float oq = -1.0f, am = 0.7452f, ta = 0.038f, shape = 1.0f, alpha = 0.0f;
  if (ep.mRdEstimator.isVoiced(static_cast<float>(h.mF0), static_cast<float>(h.mVUF))) {
    if (ep.mGlottRd.isInitialised()) {
      double const rd = h.mRd;
      if (rd > 0) alpha = ep.mLFModel.getGlottParsFromRd(static_cast<float>(rd), am, oq, ta, shape);
      else if (rd == 0)
        oq = 0.0f;
      else if (!(ep.mGlottRd(h.mInTime, h.mRtParamIndex) < 0))  // estimated: no estimate, no model
        throw InternalError("afpModifyEnv::", "invalid rd value in DataFrame", -1);
    } else {
      double const t = h.mInTime;
      if (ep.mGlottOq.isInitialised()) oq = ep.mGlottOq(t, h.mRtParamIndex);
      if (ep.mGlottAm.isInitialised()) am = ep.mGlottAm(t, h.mRtParamIndex);
      if (ep.mGlottTa.isInitialised()) ta = ep.mGlottTa(t, h.mRtParamIndex);
      alpha = ep.mLFModel.getGlottPars(am, oq, ta, shape);
    }
    if (oq > 0) {
      bool const phaseWanted = ep.mEnvPreservation || (ep.mNeedSinPeakModels && mVufOn);
      ep.createGlottalFormantEnvelope(static_cast<float>(h.mF0), alpha, am, oq, ta, shape, static_cast<float>(h.mVUF),
                                      g->mExSourceFilGain, g->mExSourceFilAmp.mData,
                                      phaseWanted ? &g->mExSourcePha.mData : nullptr);
      g->mExSourceFilAmp.mIsLog = false;
      g->mExSourceFilAmp.mCont = eEnvSourceModel;
      if (phaseWanted) g->mExSourcePha.mCont = eEnvSourceModel;
      ep.smoothSourceHarmonics(g->mExSourceFilAmp, h.mF0, mBinWidth, mEnvWork);
    }
  }
  // Without a source the envelope is left whole, and the frame gets the same source spectrum as a
  // silent one.
  if (!(g->mExSourceFilGain > 0)) {
    ep.createSourceSpecForZeroFrames(g);
    return;
  }
  g->mEnv.remComponent(g->mExSourceFilAmp);
  // The phases still contain the source that has just left the amplitudes, so they are rebuilt
  // from the remaining log envelope, which is why it must be in log form.
  if (g->mEnvPha.mCont & eEnvGlottalSource) {
    if (!g->mEnv.mIsLog)
      throw InternalError("afpModifyEnv::", "cannot estimate env amplitudes are not in log amplitude representation", -1);
    minimumPhaseOfEnvelope(g->mEnv.mData, g->mEnvPha.mData);
    if (g->mExSourcePha.mCont != eEnvSourceModel)
      throw InternalError("afpModifyEnv::", "env phase content after source removal is not consistent", -1);
    g->mEnvPha.mCont = eEnvFilter;
  }
}

void Fft::minimumPhaseOfEnvelope(LorvekVectorDC<float> const& logAmp, LorvekVectorDC<float>& phase) {
  // The real cepstrum of the log amplitude, folded onto positive quefrencies, is the complex
  // cepstrum of the minimum-phase filter: the imaginary part of its spectrum is the phase.
  int const N = mFftSize, M = N / 2 + 1;
  LorvekVector<float>& W = mEnvWork;
  W.resize(N + 2);
  for (int k = 0; k < M; ++k) {
    // Bins past the end of the given envelope count as log amplitude 0, a gain of one.
    W[2 * k] = k < logAmp.size() ? logAmp[k] : 0.0f;
    W[2 * k + 1] = 0.0f;
  }
  // The transform takes the real value of the last bin in the slot of the first bin's imaginary
  // part, which is 0 for a real signal.
  W[1] = W[N];
  W[N] = W[N + 1] = 0.0f;
  float* w = W.data();
  if (!libfft::realfft(w, w, N, -1, mEnvFftList)) lorvek::LorvekError("realifft_vec:: Error in realfft");
  for (int n = 1; n <= N / 2; ++n) w[n] *= 2.0f;
  for (int n = N / 2 + 2; n < N; ++n) w[n] = 0.0f;
  if (!libfft::realfft(w, w, N, 1, mEnvFftList)) lorvek::LorvekError("realfft_vec:: Error in realfft");
  // Undoes that packing; the value must be moved before its slot is cleared. Both end bins then
  // have phase 0: for N = 8 the five phases come from w[1], w[3], w[5], w[7] and w[9], the first
  // and last of them 0.
  w[N] = w[1];
  w[N + 1] = 0.0f;
  w[1] = 0.0f;
  phase.resize(M);
  for (int k = 0; k < M; ++k) phase[k] = w[2 * k + 1];
}

// Locates the glottal closure as a delay from the frame's input time and stores it as an absolute
// time. The envelope phases are required. The apply loop calls this after the source separation,
// so the envelope passed on no longer holds the source.
void Fft::estimateGlottalClosure(AnaFrame* g) {
  EnvelopeProcessor& ep = *mEnvProc;
  if (!ep.mEnvPreservation) throw ParameterError("afpModifyEnv::", "cannot estimate GCI whithout envelope phases", -1);
  FrameHeader& h = g->fhead;
  EstimGCIData& gci = ep.mGCIEstimator;
  LorvekVectorDC<unsigned char>& mask = ep.mGlottMask;
  copyVector(mask, g->mBinMask);
  SWindow const& window = mAnalyseur->mGlobals->nearestWindow(mAnalyseur->mCanal, h.mWinLength);
  // Saved because a frame without a positive Rd switches the method for itself alone; it is put
  // back after the call.
  int const method = gci.mGCIMethod;
  float offset = 0.0f;
  if (h.mRd > 0) offset = ep.mRdEstimator.getF0GCIDelay(static_cast<float>(h.mRd));
  else
    gci.mGCIMethod = 2;  // without a pulse model only the residual locates the closure
  float const delay = gci.getDelay(g->mAmp, g->mPha, mask, g->mEnv.mData, g->mEnvPha.mData, window,
                                   static_cast<float>(mSampleRate), static_cast<float>(h.mF0),
                                   static_cast<float>(h.mVUF), offset);
  gci.mGCIMethod = method;
  h.mGCI = h.mInTime + delay;
}

void Fft::applyEnvelope(AnaFrame* frame, AnaFrame const* previous, float sinLevel, float noiseLevel) {
  if (!mEnvProc) return;
  // The previous frame is passed on only for a frame that has an envelope and allocated
  // frequencies and is not the end marker; otherwise the processor gets null.
  bool const withPrev = frame->mEnv.mData.size() != 0 && !frame->fhead.mEndOfInput && frame->mFreAllocated;
  mEnvProc->applyEnv(frame, withPrev ? previous : nullptr, sinLevel, noiseLevel);
}

QLN_END_NAMESPACE
