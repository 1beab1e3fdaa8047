// The FFT front module's creation, connection, per-frame driver with its end-of-stream,
// zero-frame and partial paths, settings report and reset.
#include "qln/modules/analyse/fft/Fft_Module.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "libfft/SWindow.h"
#include "libfft/fft_plan_cache.h"
#include "libfft/fft_plan_prepare.h"
#include "libfft/fft_vector_transforms.h"
#include "libfft/polar_conversion.h"
#include "qln/core/Globals.h"
#include "qln/core/P_handle.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/frames/FftFrame.h"
#include "qln/modules/frames/vector_copy.h"

// Turns each input frame into an output frame holding the spectral forms that a per-track request
// word asks for. connect sizes the output, windows and transform plan up front. run then copies
// the header, checks the window against the FFT size and hands the frame to a zero, partial or
// normal path. The zero and partial paths empty the forms nobody requested, so data from an
// earlier frame does not linger. The factory at the end must set the FFT size, track index and
// partial flag before connect, since buffer sizes and table look-ups depend on them.
QLN_BEGIN_NAMESPACE

namespace {

// Keys of internal faults. They hold blanks, so no catalogue entry can match them and the
// look-up prints the key itself, as for any key the catalogue lacks.
constexpr char kBugInconsistent[] = "bug:Fft_Module::run windowSize is inconsistent\n";
constexpr char kBugQuantization[] = "bug:Fft_Module::run windowSize does not match quantization\n";

// The limit is strict: a factor of 1 + 2^-23 still counts as one, while 1 + 2^-22 makes the
// conditional signal request take effect.
constexpr double kEnvFactorTolerance = 1.1920928955078125e-7;  // 2^-23

char const* onOff(bool on) { return LookupMessage(on ? "general:on" : "general:off"); }

// A vector of `n` zeros, keeping its storage when the size does not change.
template <class V>
void zeros(V& v, int n) {
  v.resize(n);
  // The fill runs even when the size is unchanged, because a reused vector still holds the
  // previous frame's values.
  v.fill(typename V::value_type());
}

// Copies a form of a partial input frame, which is made for the same FFT size; a longer one
// cannot be the caller's frame of this size and would write past the output's vectors.
template <class V>
void copyForm(V& to, V const& from, int limit, char const* what) {
  if (from.size() > limit) MessageDie(LookupMessage("analyse-pre-fft:partialtoolong"), what, from.size(), limit);
  copyVector(to, from);
}

// Neither amplitude nor phase: no storage and both views empty.
void noAmpPha(FftFrame& out) {
  // The store is cleared before the views are rebound, so both end with length zero and cannot
  // reach old samples.
  out.mAmpPhaStore.clear();
  out.mAmp.rebind(out.mAmpPhaStore.data(), 0, 1, out.mAmpPhaStore.is_column());
  out.mPha.rebind(out.mAmpPhaStore.data(), 0, 1, out.mAmpPhaStore.is_column());
}

// Room for every form the request word may ask for: the analyses behind set it when they
// connect, after this module, and frames must not allocate.
void reserveForms(FftFrame& out, int N) {
  // A real transform of N points has N/2 + 1 bins, counting both DC and Nyquist. For N = 1024 that
  // is 513 bins, and amplitude with phase takes 2 * 513 = 1026 floats, which is N + 2.
  int const M = N / 2 + 1;
  // Room for N samples rather than the window length, because the partial path inverts a full
  // N-point transform inside this vector before cutting it down.
  out.mBD.reserve(N);
  out.mCplxStore.reserve(M);
  out.mTrendStore.reserve(M);
  out.mAmpPhaStore.reserve(N + 2);
  out.mFre.reserve(M);
  out.mFreqReass.reserve(M);
  out.mTimeReass.reserve(M);
  out.mDD.reserve(M);
}

// The first name is the form that was requested, the second the input form it would have been
// taken or derived from, so the two differ when a conversion was needed.
[[noreturn]] void formMissing(char const* form, char const* source) {
  MessageDie(LookupMessage("analyse-pre-fft:partialcomplmissing"), form, source);
}

}  // namespace

// The request word is read afresh for every frame, so requests set after this module connected
// still count. The conditional signal bit also depends on the frame's own header, so the answer
// can change from frame to frame.
Fft_Module::Wanted Fft_Module::wanted(DataFrame const& in) const {
  int const r = mGlobals->mRawFftMode[mCanal];
  Wanted w{};
  w.signal = (r & eReqSignal) ||
             ((r & eReqSignalIfEnv) && std::fabs(in.fhead.mEnvTransFactor - 1.0) > kEnvFactorTolerance);
  w.complex = r & eReqComplex;
  w.trend = r & eReqComplexTrend;
  w.amp = r & eReqAmp;
  w.phase = r & eReqPhase;
  w.freq = r & eReqFreq;
  w.freqReass = r & eReqFreqReass;
  w.timeReass = r & eReqTimeReass;
  w.dd = r & eReqTimeReassD;
  return w;
}

int32_t Fft_Module::run(bool) {
  DataFrame const& in = *mInput;
  FftFrame& out = static_cast<FftFrame&>(*mOutput);

  out.fhead.assignBase(in.fhead);
  if (out.fhead.mHasExt) out.fhead.assignExt(in.fhead);
  out.fhead.mWinNormFact = 1.0f;
  out.mModuleType = mType;
  out.mIsZero = in.mIsZero;
  // The end flag is tested on the copied header, before any window look-up or size check, so a
  // closing frame needs no valid window or data. Its header is still passed on.
  if (out.fhead.mEndOfInput) {
    out.mCode = mOutCode;
    mFirstFrame = false;
    return ISEOF;
  }

  int const L = in.fhead.mWindowSize;
  // A partial frame is exempt because it may carry only a spectrum and no signal; otherwise the
  // header's window size must equal the sample count.
  if (!mPartial && L != in.mBD.size())
    MessageDie("\n*** ERROR: %s\n", LookupMessage(kBugInconsistent));
  SWindow const& window = mGlobals->mWindows[mCanal][mGlobals->getWindowIndex(mCanal, L)];
  if (mFftSize < L) MessageDie(LookupMessage("analyse-fft:windowtoobig"), L, mFftSize);
  out.fhead.mWindowSize = L;
  // The index look-up alone does not prove a match, so the window found is compared with L before
  // its normalisation factors are used.
  if (window.size() != L)
    MessageDie("\n*** ERROR: %s\n", LookupMessage(kBugQuantization));
  out.fhead.mWinNormFact = window.normfact();
  out.mEnergyNormFact = window.normfactEnergy();

  Wanted const w = wanted(in);
  out.mCode = eMULTI_REP;
  // Zero is tested before partial, so a zero partial frame yields zeroed forms and is not rejected
  // for forms it lacks.
  if (out.mIsZero) runZero(w, L);
  else if (mPartial)
    runPartial(w, static_cast<FftFrame const&>(in), L);
  else
    runNormal(w, window, in, L);
  // Cleared only after the path has run, so the flag still reads true while the first frame is
  // being processed.
  mFirstFrame = false;
  return ISZERO;
}

void Fft_Module::runZero(Wanted const& w, int L) {
  FftFrame& out = static_cast<FftFrame&>(*mOutput);
  int const N = mFftSize;
  int const M = N / 2 + 1;
  if (w.signal) zeros(out.mBD, L);
  else
    out.mBD.clear();
  if (w.complex) {
    // The complex form has N/2 values, not N/2 + 1: N floats in all, the same packed length the
    // inverse transform works on.
    zeros(out.mCplxStore, N / 2);
    out.mCplx.rebind(out.mCplxStore.data(), N / 2, out.mCplxStore.is_column());
  } else {
    out.clearCplx();
  }
  if (w.trend) zeros(out.mTrendStore, N / 2);
  else
    out.mTrendStore.clear();
  if (w.amp || w.phase) {
    out.initAmpPha(N, w.amp, w.phase);
    // The whole store is zeroed, whichever of the two views was requested.
    out.mAmpPhaStore.fill(0.0f);
  } else {
    noAmpPha(out);
  }
  if (w.freq) zeros(out.mFre, M);
  else
    out.mFre.clear();
  out.mFreAllocated = w.freq;
  if (w.freqReass) zeros(out.mFreqReass, M);
  else
    out.mFreqReass.clear();
  if (w.timeReass) zeros(out.mTimeReass, M);
  else
    out.mTimeReass.clear();
  if (w.dd) zeros(out.mDD, M);
  else
    out.mDD.clear();
  // Stored phases from before the zero frame are dropped, as connect and reset also do.
  mPrevPhase.fill(0.0f);
}

void Fft_Module::runPartial(Wanted const& w, FftFrame const& in, int L) {
  FftFrame& out = static_cast<FftFrame&>(*mOutput);
  int const N = mFftSize;
  int const M = N / 2 + 1;
  int const nc = in.mCplx.size();
  // Both the view and its store are checked here, since later steps copy from either one. The
  // store bound also keeps the phase rotation within the M values of its destination.
  if (nc > N / 2 || in.mCplxStore.size() > M)
    MessageDie(LookupMessage("analyse-pre-fft:partialtoolong"), "complex", std::max(nc, in.mCplxStore.size()), M);

  if (w.signal) {
    if (!in.mBD.empty()) {
      copyForm(out.mBD, in.mBD, N, "signal");
    } else {
      if (in.mCplxStore.empty()) formMissing("signal", "complex");
      // The caller's spectrum is zero-phase: put the window's linear phase back, then invert.
      out.mBD.resize(N);
      // The output's complex store serves as scratch for the rotated spectrum. This must come
      // before the complex step below, which overwrites or clears it.
      out.mCplxStore.resize(M);
      float const* src = reinterpret_cast<float const*>(in.mCplxStore.data());
      float* rot = reinterpret_cast<float*>(out.mCplxStore.data());
      libfft::phdetrendc(src, src + 2 * in.mCplxStore.size(), rot, L, N, -1);
      // Only N/2 complex values fit the N floats of the inverse transform. With N = 8 and 5 stored
      // bins, 4 are copied as 8 floats; with 3 bins, 6 floats are copied and the last 2 are
      // zeroed.
      int const packed = std::min(N / 2, in.mCplxStore.size());
      std::copy(rot, rot + 2 * packed, out.mBD.data());
      std::fill(out.mBD.data() + 2 * packed, out.mBD.data() + N, 0.0f);
      libfft::realifft_vec(out.mBD, N, mFftList);
      // The inverse gives N samples, of which the first L, the window's span, are kept.
      out.mBD.resize(L);
    }
  } else {
    out.mBD.clear();
  }

  if (w.complex) {
    if (nc == 0) formMissing("complex", "complex");
    out.mCplxStore.resize(nc);
    std::copy(in.mCplx.begin(), in.mCplx.end(), out.mCplxStore.data());
    // The orientation flag is set before the rebind, which reads it back from the store.
    out.mCplxStore.set_column(in.mCplxStore.is_column());
    out.mCplxStore.set_text(in.mCplxStore.is_text());
    out.mCplx.rebind(out.mCplxStore.data(), nc, out.mCplxStore.is_column());
  } else {
    out.clearCplx();
  }

  if (w.trend) {
    if (in.mTrendStore.empty()) formMissing("trend", "trend");
    copyForm(out.mTrendStore, in.mTrendStore, M, "trend");
  } else {
    out.mTrendStore.clear();
  }

  if (w.amp || w.phase) {
    // Both halves are laid out even if only one was requested, because the conversion below writes
    // amplitude and phase together over the full N + 2 floats.
    out.initAmpPha(N, true, true);
    if (!in.mAmpPhaStore.empty()) {
      // The size must match exactly here: a shorter store is refused as well as a longer one.
      if (in.mAmpPhaStore.size() != N + 2)
        MessageDie(LookupMessage("analyse-pre-fft:partialtoolong"), "amp/phase", in.mAmpPhaStore.size(), N + 2);
      copyVector(out.mAmpPhaStore, in.mAmpPhaStore);
      out.initAmpPha(N, true, true);  // the views take the copied flags
    } else {
      if (nc == 0) formMissing("amp/phase", "complex");
      // Bins past the caller's view are absent: they convert as zeros.
      std::fill(out.mAmpPhaStore.begin(), out.mAmpPhaStore.end(), 0.0f);
      float const* src = reinterpret_cast<float const*>(in.mCplxStore.data());
      std::copy(src, src + 2 * nc, out.mAmpPhaStore.data());
      // The conversion works in place, reading N packed floats and filling N + 2. With N = 8 and 3
      // bins in the view, 6 floats are copied and the other 2 inputs stay zero.
      libfft::carpactopol(out.mAmpPhaStore.data(), out.mAmpPhaStore.data() + N, out.mAmpPhaStore.data());
    }
  } else {
    noAmpPha(out);
  }

  // One row per optional form that has no fallback: if it is requested and the input lacks it, the
  // run ends with an error.
  struct Side {
    bool wanted;
    LorvekVector<float> const* from;
    LorvekVector<float>* to;
    char const* name;
  };
  if (w.freq) {
    if (in.mFre.empty()) formMissing("freq", "freq");
    if (in.mFre.size() > M) MessageDie(LookupMessage("analyse-pre-fft:partialtoolong"), "freq", in.mFre.size(), M);
    out.mFre.resize(M);
    copyVector(out.mFre, in.mFre);
    out.mFreAllocated = true;
  } else {
    out.mFre.clear();
    out.mFreAllocated = false;
  }
  for (Side s : {Side{w.freqReass, &in.mFreqReass, &out.mFreqReass, "FR"},
                 Side{w.timeReass, &in.mTimeReass, &out.mTimeReass, "TR"}, Side{w.dd, &in.mDD, &out.mDD, "DD"}}) {
    if (!s.wanted) {
      s.to->clear();
      continue;
    }
    if (s.from->empty()) formMissing(s.name, s.name);
    copyForm(*s.to, *s.from, M, s.name);
  }
}

DataFrame* Fft_Module::connect(DataFrame* in) {
  try {
    mSampleRate = in->fhead.mSampleRate;
    mGlobals->initWindows(mCanal, mSampleRate);
    mPrevPhase.resize(mFftSize / 2 + 1);
    mPrevPhase.fill(0.0f);
    mReassScratch.reserve(mFftSize / 2 + 1);
    FftFrame* out = new FftFrame(mFftSize + 2);
    // The old output is deleted only once the new one exists, so a failed allocation leaves
    // mOutput pointing at a live frame.
    delete mOutput;
    mOutput = out;
    out->mWriter = this;
    out->mCode = mOutCode;
    out->fhead.mSampleRate = mSampleRate;
    reserveForms(*out, mFftSize);
    out->fhead.reserveTimeMap(kTimeMapPoints);
    // Every frame copies the input's header: room for it now, and for every real-time slot
    // the host can set, which the input may only fill once frames run.
    out->fhead.reserveLike(in->fhead);
    out->fhead.mRtParamIndex.reserve(P_handle::kRtParamCapacity);
    // The module's only transform size is planned here and its plan kept, never taken on
    // the audio path.
    if (!mFftList) mFftList = lf_create_cache();
    libfft::fft_plan_prepare<float>(mFftSize, false, mFftList);
  } catch (std::bad_alloc const& e) {
    MessageDie(LookupMessage("general:bad_alloc"), "fft-module::connect", e.what());
  }
  // The input must be a multi-form frame exactly when the module was built as partial. A mismatch
  // either way is fatal, which is what lets run cast a partial input to FftFrame.
  if ((in->mCode == eMULTI_REP) != mPartial)
    MessageDie(LookupMessage("analyse-pre-fft:partialmismatch"), onOff(mPartial));
  return Module::connect(in);
}

void Fft_Module::print() {
  int const r = mGlobals->mRawFftMode[mCanal];
  std::vector<SWindow> const& windows = mGlobals->mWindows[mCanal];
  ComplexMessage("\n%s\n", LookupMessage("analyse-pre-fft:moduletype"));
  ComplexParamMess(LookupMessage("window:windowtype"), windows.empty() ? "" : windows.front().name());
  ComplexParamMess(LookupMessage("analyse-fft:fftsize"), mFftSize);
  // Bin spacing in Hz: 48000 Hz with 128 points gives 375.
  ComplexParamMess(LookupMessage("analyse-fft:specdef"), mSampleRate / mFftSize);
  // Three outcomes: an unconditional request reports on and outranks the conditional one, which
  // has its own text; with neither bit set it is off.
  ComplexParamMess(LookupMessage("analyse-pre-fft:copy-signal"),
                   (r & eReqSignal) ? onOff(true)
                                    : LookupMessage((r & eReqSignalIfEnv) ? "analyse-pre-fft:frame-cond" : "general:off"));
  struct Line {
    char const* key;
    int bit;
  };
  for (Line l : {Line{"analyse-pre-fft:complex", eReqComplex}, Line{"analyse-pre-fft:complex-trend", eReqComplexTrend},
                 Line{"analyse-pre-fft:amp", eReqAmp}, Line{"analyse-pre-fft:phase", eReqPhase},
                 Line{"analyse-pre-fft:freq", eReqFreq}, Line{"analyse-pre-fft:freass", eReqFreqReass},
                 Line{"analyse-pre-fft:treass", eReqTimeReass}, Line{"analyse-pre-fft:treass-d", eReqTimeReassD}})
    ComplexParamMess(LookupMessage(l.key), onOff(r & l.bit));
}

// Only the per-stream state goes back to its start; the output frame, window tables and transform
// plan stay, so no new connect is needed.
void Fft_Module::reset() {
  mFirstFrame = true;
  mPrevPhase.fill(0.0f);
}

Fft_Module::~Fft_Module() { lf_free_cache(mFftList); }

Fft_Module* new_raw_fft(Globals* globals, int channel, int track, ParametresAnalyseur& params, bool partial) {
  int const requested = params.mFftSize;
  // Rounds up to a power of two, at least 2: 1000 becomes 1024, and 0 becomes 2, each with a
  // warning. The stop at 2^30 keeps the doubling from overflowing int.
  int n = 2;
  while (n < requested && n < (1 << 30)) n *= 2;
  if (n != requested) ComplexWarning(LookupMessage("analyse-fft:notpower"), requested, n);
  Fft_Module* m = nullptr;
  try {
    m = new Fft_Module();
  } catch (std::bad_alloc const& e) {
    MessageDie(LookupMessage("analyse:modallocerror"), "new_fft_preprocessor", e.what());
  }
  m->mName = "fft preprocessing module";
  m->mSex = partial ? Module::bi : Module::hetero;
  m->mGlobals = globals;
  m->mType = eRaw;
  m->mOutCode = eMULTI_REP;
  m->mTrack = channel;
  // The track argument lands in mCanal, the index used for the request words, windows and FFT
  // sizes held in the globals.
  m->mCanal = track;
  m->mFftSize = n;
  m->mPartial = partial;
  // Publishes the rounded size, not the requested one, so readers of the table see the size really
  // used.
  globals->mTrackFftSize[track] = n;
  return m;
}

QLN_END_NAMESPACE
