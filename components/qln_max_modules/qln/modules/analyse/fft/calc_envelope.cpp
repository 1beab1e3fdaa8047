// The spectral envelope of one analysis frame: the all-pole road (LPC of the windowed signal or
// the discrete all-pole model of its harmonics, the poles stabilised, the model spectrum 1/A
// turned into log amplitude and phase) and the true-envelope road's frame handling around its
// estimator.
#include <algorithm>
#include <cmath>

#include "libfft/fft_plan_cache.h"
#include "libfft/fft_plan_prepare.h"
#include "libfft/fft_transforms.h"
#include "libfft/lpc.h"
#include "libfft/polar_conversion.h"
#include "qln/core/Globals.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/envelope/scaleAmpEnvelope.h"

QLN_BEGIN_NAMESPACE

namespace {
constexpr float kModelFloor = 1.1920929e-7f;  // smallest model magnitude taken
constexpr float kPi = 3.1415927f;

}  // namespace

void Fft::unwrapEnvelopePhase(LorvekVectorDC<float>& phase) {
  for (int i = 1; i < phase.size(); ++i) {
    float const d = phase[i] - phase[i - 1];
    if (std::fabs(d) > kPi) phase[i] -= std::round(d * 0.15915494f) * 6.2831855f;
  }
}

float Fft::silenceLevel() {
  static float const level = std::log(cEnvMin);
  return level;
}

void Fft::calcEnvelope(AnaFrame* frame, LorvekVectorDC<float>& amp, LorvekVectorDC<float>& phase) {
  if ((mCode & 0x1f00) == 0x100) MessageDie("\n*** ERROR: %s\n", LookupMessage("analyse-fft:no_complexspectralpreserve"));
  if (mEnvMethod == 260 || mEnvMethod == 269) allPoleEnvelope(frame, amp, phase);
  else
    trueEnvelope(frame, amp, phase);
}

int Fft::lpcOrderAt(AnaFrame const& frame) const {
  return clampLpcOrder(mLpcOrder(frame.fhead.mInTime, frame.fhead.mRtParamIndex));
}

int Fft::clampLpcOrder(float v) const {
  // Clamped in float before the conversion, so that NaN and huge values stay defined.
  int const top = mFftSize - 1;
  if (!(v >= 1.0f)) return 0;
  return v >= static_cast<float>(top) ? top : static_cast<int>(v);
}

void Fft::allPoleEnvelope(AnaFrame* frame, LorvekVectorDC<float>& amp, LorvekVectorDC<float>& phase) {
  int const N = mFftSize;
  int const p = lpcOrderAt(*frame);
  double g;
  if (mEnvMethod == 260) {
    mLpcSignal.resize(amp.size());
    for (int i = 0; i < amp.size(); ++i) mLpcSignal[i] = amp[i];
    g = lorvek::sig_proc::lpc(mLpcSignal, p, mEnvCoefs, mLpcWork, mLpcFftList);
  } else {
    g = discreteAllPoleCoefs(frame, amp, p);
  }
  if (mStabOn) stabilisePoles();

  // The model spectrum A(e^jw) of the predictor, as (magnitude, phase) pairs per bin.
  mEnvSpectrum.resize(N + 2);
  float* s = mEnvSpectrum.data();
  int const n = std::min(mEnvCoefs.size(), N);
  for (int k = 0; k < n; ++k) s[k] = static_cast<float>(mEnvCoefs[k]);
  std::fill(s + n, s + N + 2, 0.0f);
  if (!libfft::realfft(s, s, N, 1, mEnvFftList)) lorvek::LorvekError("realfft_vec:: Error in realfft");
  libfft::carpactopol(s, s + N, s);

  // |1/A| scaled by the prediction error: ln(sqrt(g N) / |A|). A silent frame has g = 0; its
  // floor cEnvMin^2 gives the silence level ln(cEnvMin) instead of -inf.
  int const M = N / 2 + 1;
  double const gN = std::max(g * N, double(cEnvMin) * double(cEnvMin));
  float const h = static_cast<float>(0.5 * std::log(std::isnan(gN) ? double(cEnvMin) * cEnvMin : gN));
  amp.resize(M);
  for (int i = 0; i < M; ++i) amp[i] = h - std::log(std::max(s[2 * i], kModelFloor));
  if (mEnvProc && mEnvProc->mEnvPreservation) {
    phase.resize(M);
    for (int i = 0; i < M; ++i) phase[i] = -s[2 * i + 1];
    unwrapEnvelopePhase(phase);
    phase[M - 1] = 0.0f;
  }
}

void Fft::trueEnvelope(AnaFrame* frame, LorvekVectorDC<float>& amp, LorvekVectorDC<float>& phase) {
  bool const withPhase = mEnvProc && mEnvProc->mEnvPreservation;
  double const vuf = frame->fhead.mVUF;
  if (mTrueEnv) {
    mTrueEnv->mWindowLength = frame->fhead.mWindowSize;
    mTrueEnv->mVoicedFraction = vuf >= 0 ? 2.0 * vuf / mSampleRate : 1.0;
  }
  bool silent = frame->mIsZero;
  if (!silent) {
    if (amp.empty()) lorvek::LorvekError("min/max_elem called for empty vector \n");
    // The test on the first maximum, without taking it: a NaN first value is that maximum, and
    // otherwise the maximum passes the floor when any value does, so the scan stops at the first.
    silent = std::isnan(amp[0]) || std::none_of(amp.begin(), amp.end(), [](float x) { return x > cEnvMin; });
  }
  if (silent) {
    int const M = mFftSize / 2 + 1;
    amp.resize(M);
    amp.fill(silenceLevel());
    if (withPhase) {
      phase.fill(0.0f);
      phase.resize(M, 0.0f);
    }
    return;
  }
  int order = getTEnvOrder(*frame);
  double const f0 = frame->fhead.mF0;
  if (mTEnvOrderAuto && f0 > 0) {
    double const automatic = std::trunc(double(mTEnvOrderAutoScal) * mSampleRate / (2.0 * f0));
    order = std::max(order, static_cast<int>(std::min(automatic, double(mFftSize / 2))));
  } else if (mTEnvOrderAuto && f0 < 0) {
    throw ParameterError(
        "calcEnvelope:: parameter error:: automatic envelope order selection can only be used if -F0 is known, you "
        "should specify a F0 bpf on the command line.",
        -1);
  }
  estimateTrueEnvelope(frame, amp, phase, order);
}

void Fft::estimateTrueEnvelope(AnaFrame* frame, LorvekVectorDC<float>& amp, LorvekVectorDC<float>& phase,
                               int order) {
  if (!mTrueEnv) throw InternalError("Fft::calcEnvelope", "true envelope requested without its estimator", -1);
  bool const withPhase = mEnvProc && mEnvProc->mEnvPreservation;
  if (withPhase) mTrueEnv->mFlags |= lorvek::sig_proc::TENV_KEEPPHASE;  // as the connection asks
  // The estimator takes the logs of the amplitudes where it reads them.
  int const q = mTrueEnv->getTrueEnvOfMagnitudes(amp, mEnvSpectrum, mTEnvDiff, order, mTrueEnvPlans, cEnvMin);
  if (mIsTEnv) {
    // The true-envelope analysis's record: the cepstrum of every frame.
    FrameHeaderExt& ext = frame->getHeaderExt("Fft::calcEnvelope");
    LorvekVector<float> const& c = mTrueEnv->mCepstrum;
    ext.mTransDetState = 3;
    ext.mSpecInfo.resize(q + 1);
    ext.mSpecInfo.resize(c.size());
    std::copy(c.begin(), c.end(), ext.mSpecInfo.begin());
    ext.mSpecInfo.set_column(c.is_column());
  }
  int const n = mEnvSpectrum.size();
  amp.resize(n);
  std::copy(mEnvSpectrum.begin(), mEnvSpectrum.begin() + n, amp.begin());
  amp.set_column(mEnvSpectrum.is_column());
  if (withPhase) {
    VectorSlice<float> const& v = mTrueEnv->mPhaseView;
    phase.resize(v.size());
    for (int i = 0; i < v.size(); ++i) phase[i] = v[i];
    phase.set_column(v.is_column());
    if (phase.size() > 0) phase[phase.size() - 1] = 0.0f;
  }
}

// The partials at the harmonics of the f0 of the frame's header; fewer than two (no valid f0,
// or one too high) give the flat model. Without a table the poles are reflected into the
// unit circle here; with one the table's stabilisation, which reflects first, follows.
double Fft::discreteAllPoleCoefs(AnaFrame* frame, LorvekVectorDC<float> const& amp, int order) {
  FrameHeaderExt const& ext = frame->getHeaderExt("calc_env::ana");
  mHarmonicEstimator.mMaxHarm = -1;
  mHarmonicEstimator.getHarmonics(amp, static_cast<float>(mSampleRate), static_cast<float>(ext.mF0), mHarmAmps,
                                  mHarmFreqs);
  lorvek::sig_proc::DapFit const fit =
      lorvek::sig_proc::dap_fit(mHarmAmps, mHarmFreqs, mSampleRate, mMdcFromF0, order, mFftSize, mEnvCoefs, mDapWork);
  if (!mStabOn && fit.fitted) lorvek::sig_proc::reflect_poles(mEnvCoefs, mPoleStab);
  return fit.gain;
}

void Fft::stabilisePoles() { lorvek::sig_proc::stabilise_poles(mEnvCoefs, mStabRadians, mPoleStab); }

// The table in radians per sample is filled from the record's Hz values, so that a second
// connection converts nothing twice. The root finder, the fit and the extractor are reserved
// for the largest order of the constant or breakpoint order. Their room grows with the square
// of the order, so a real-time slot, which can ask any order, gets room for its value now and
// asks once for more when a frame goes higher.
void Fft::prepareAllPole() {
  float const toRadians = static_cast<float>(2 * M_PI / mSampleRate);
  if (mStabRadians.rows() != mStabMatrix.rows() || mStabRadians.cols() != mStabMatrix.cols())
    mStabRadians.resize(mStabMatrix.rows(), mStabMatrix.cols());
  for (int r = 0; r < mStabMatrix.rows(); ++r)
    for (int c = 0; c < mStabMatrix.cols(); ++c) mStabRadians(r, c) = mStabMatrix(r, c) * toRadians;
  bool const dap = mEnvMethod == 269;
  if (!mEnvProc || !(dap || (mEnvMethod == 260 && mStabOn))) return;
  int const N = mFftSize;
  float const top = mLpcOrder.maxValue();
  int const order = clampLpcOrder(std::isfinite(top) ? top : mLpcOrder(0.0, globals().mRtParams));
  mPoleStab.reserve(order, mStabMatrix.cols());
  if (!dap) return;
  int const partials = N / 2 + 1;  // harmonics at least a bin apart
  mHarmonicEstimator.reserve(partials);
  mHarmAmps.reserve(partials);
  mHarmFreqs.reserve(partials);
  mDapWork.reserve(order, partials);
}

void Fft::prepareEnvelopeEstimation(int maxWindow, AnaFrame& out) {
  int const N = mFftSize;
  // The LPC road first holds the windowed signal, then the N/2 + 1 envelope values.
  out.mEnv.mData.reserve(std::max(maxWindow, N / 2 + 1));
  out.mEnvPha.mData.reserve(N / 2 + 1);
  mEnvSpectrum.reserve(N + 2);
  mEnvCoefs.reserve(N + 1);
  mLpcSignal.reserve(std::max(maxWindow, N));
  if (!mEnvFftList) mEnvFftList = lf_create_cache();
  libfft::fft_plan_prepare<float>(N, false, mEnvFftList);
  if (mEnvMethod != 260) return;
  // The autocorrelation transform: its size depends on the window and the order. A constant
  // order has one size per window; a varying one any size up to that of order N - 1.
  Globals& g = globals();
  int lowOrder = 0, highOrder = N - 1;
  if (mLpcOrder.isConstant()) lowOrder = highOrder = clampLpcOrder(mLpcOrder(0.0, g.mRtParams));
  int largest = 0;
  for (SWindow const& w : g.mWindows[track()]) {
    int const L = w.size();
    for (int M = lorvek::sig_proc::lpc_fft_size(L, lowOrder); M <= lorvek::sig_proc::lpc_fft_size(L, highOrder);
         M *= 2) {
      if (M / std::max(highOrder, 1) > 19) break;  // even the highest order sums directly
      libfft::fft_plan_prepare<double>(M, false);
      largest = std::max(largest, M);
    }
  }
  mLpcWork.reserve(std::max(largest, highOrder + 1));
  if (largest > 0) {
    if (!mLpcFftList) mLpcFftList = lf_create_cache();
    libfft::fft_plan_prepare<double>(largest, false, mLpcFftList);
  }
}

QLN_END_NAMESPACE
