// The true-envelope analysis's frame step: after the FFT analysis, the envelope's record (line
// spectral frequencies of an all-pole fit with its gain, or the cepstrum), then linear or
// inverse amplitudes and wrapped or cleared phases.
#include <algorithm>
#include <cmath>

#include "libfft/fft_transforms.h"
#include "lorvek/lorvek_error.h"
#include "lorvek/lorvek_levinson.h"
#include "lorvek/lorvek_lsf.h"
#include "lorvek/lorvek_vexp.h"
#include "qln/core/Globals.h"
#include "qln/modules/analyse/tenv/TEnv.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/frames/AnaFrame.h"
#include "qln/modules/module/Module_Analyseur.h"
#include "qln/modules/module/RunStatus.h"

// Turns the log envelope that the FFT analysis leaves in the output frame into linear or
// reciprocal amplitudes, with an optional header record. The record is written first, because both
// record writers read the log amplitudes and the frame's zero flag, which the later steps
// overwrite. The line spectral record goes from power spectrum through autocorrelation and
// Levinson to frequencies and a gain, while the cepstrum record copies what the envelope estimator
// holds. The work vectors are members reused from frame to frame.
QLN_BEGIN_NAMESPACE

namespace {

constexpr double kPi = 3.14159265358979323846;

// The record of a flat spectrum: p frequencies spread evenly over (0, pi), gain 0.
void flatLsfRecord(LorvekVectorDC<float>& info, int p) {
  // For p = 3 this gives pi/4, pi/2 and 3pi/4, so neither 0 nor pi is ever reached.
  for (int i = 0; i < p; ++i) info[i] = static_cast<float>((i + 1) * kPi / (p + 1));
  info[p] = 0.0f;
}

// Factoring out the larger part keeps the squares from overflowing or underflowing. The early
// return for a zero imaginary part also covers z = 0, where b / a would be 0 / 0.
double magnitude(cplx<double> const& z) {
  double const a = std::max(std::fabs(z.re), std::fabs(z.im)), b = std::min(std::fabs(z.re), std::fabs(z.im));
  if (z.im == 0.0) return std::fabs(z.re);
  return a * std::sqrt(1.0 + (b / a) * (b / a));
}

}  // namespace

int32_t TEnv::run_analysis(DataFrame* in, DataFrame* out) {
  int32_t const status = Fft::run_analysis(in, out);
  // With any other status the output is returned as the base step left it, without a record or
  // exponential.
  if (status != ISACTIV && status != ISLOOP && status != ISZERO) return status;
  finishFrame(*static_cast<AnaFrame*>(out));
  return status;
}

// Runs once per frame: the exponential works in place, so a second call would treat linear
// amplitudes as logarithms.
void TEnv::finishFrame(AnaFrame& frame) {
  VectorSlice<float>& amp = frame.mAmp;
  VectorSlice<float>& pha = frame.mPha;
  bool const keepPhase = mEnvProc && mEnvProc->mEnvPreservation;
  int const np = pha.size();
  if (keepPhase) {
    // The reciprocal of a spectrum has the opposite phase; the amplitudes follow below through the
    // exponent's sign.
    if (mInverse == 1)
      for (int k = 0; k < np; ++k) pha[k] = -pha[k];
    if (np > 0) pha[np - 1] = 0.0f;
  }
  if (mOutCoefs) {
    if (mOutLSF) writeLsfRecord(frame);
    else
      writeCepstrumRecord(frame);
  }
  // Cleared only after the records, whose writers choose their flat or zero form by this flag.
  frame.mIsZero = false;

  bool const vector = mAnalyseur && mAnalyseur->mGlobals && mAnalyseur->mGlobals->mSseSimple;
  lorvek::sig_proc::exp_vec(amp.data(), amp.stride(), amp.data(), amp.stride(), amp.size(),
                            mInverse == 1 ? -1.0f : 1.0f, vector);
  if (keepPhase) {
    for (int k = 0; k < np; ++k) {
      float const x = pha[k] * 0.15915494f;
      // Subtracts the nearest whole number of turns, leaving about [-pi, pi]: a phase of 4.0 is
      // 0.637 turns, rounds to 1 and becomes -2.283.
      pha[k] -= 6.2831855f * std::round(x);  // halves away from zero
    }
  } else {
    for (int k = 0; k < np; ++k) pha[k] = 0.0f;
  }
}

// Fills the header with p frequencies followed by the gain, p + 1 values in all. The order must
// stay below the frame's window size.
void TEnv::writeLsfRecord(AnaFrame& frame) {
  int const p = mLSFOrder;
  if (p >= frame.fhead.mWindowSize)
    lorvek::LorvekError(
        "LSF computation: AR order cannot be bigger than the window length (try to reduce the LSF order)");
  FrameHeaderExt& ext = frame.getHeaderExt("TEnv::run_analysis");
  ext.mTransDetState = eLsfRecord;
  LorvekVectorDC<float>& info = ext.mSpecInfo;
  info.resize(p + 1);
  if (frame.mIsZero) {
    flatLsfRecord(info, p);
    return;
  }
  mvARCoefs.resize(p + 1);
  mvLSF.resize(p);

  VectorSlice<float> const& amp = frame.mAmp;
  // L counts the bins from DC to Nyquist, so 513 bins mean a transform of N = 1024.
  int const L = amp.size(), N = 2 * L - 2;
  mvPowSpec.resize(L);
  bool const vector = mAnalyseur && mAnalyseur->mGlobals && mAnalyseur->mGlobals->mSseSimple;
  // Doubling a log amplitude before the exponential gives the power; the negative factor gives the
  // power of the reciprocal envelope, so the record describes the inverse filter.
  lorvek::sig_proc::exp_vec(amp.data(), amp.stride(), mvPowSpec.data(), 1, L, mInverse == 1 ? -2.0f : 2.0f, vector);

  // The packed half spectrum: DC and Nyquist share the first value.
  int const h = N / 2;
  mvCplxSpec.resize(std::max(h, 0));
  for (int k = 0; k < h; ++k) mvCplxSpec[k] = cplx<double>(mvPowSpec[k], 0.0);
  if (h <= 0) lorvek::LorvekError("min/max_elem called for empty expression \n");
  mvCplxSpec[0].im = mvPowSpec[h];
  double m = 0.0;
  // Bin 0 holds two real powers, so its magnitude combines them: DC and Nyquist both at 1 give
  // 1.414. That is harmless, as m serves only as a common scale.
  for (int k = 0; k < h; ++k) m = std::max(m, magnitude(mvCplxSpec[k]));
  // Every power underflowed (an envelope below about -43.7 in every bin): the record of a
  // flat spectrum, where the normalisation would give NaN.
  if (!(m > 0.0) || !std::isfinite(m)) {
    flatLsfRecord(info, p);
    return;
  }
  // The scale taken out here returns in the gain as sqrt(m * |e|), while the frequencies don't
  // depend on it.
  double const inv = 1.0 / m;
  mvAutoCorr.resize(N);
  for (int k = 0; k < h; ++k) {
    mvAutoCorr[2 * k] = mvCplxSpec[k].re * inv;
    mvAutoCorr[2 * k + 1] = mvCplxSpec[k].im * inv;
  }
  // The inverse transform of a power spectrum is the autocorrelation, which replaces the packed
  // spectrum in the same buffer.
  if (!libfft::realfft(mvAutoCorr.data(), mvAutoCorr.data(), N, -1, mTEnvFftList))
    lorvek::LorvekError("realifft_vec:: Error in realfft");

  double const e = lorvek::sig_proc::levinson(mvAutoCorr, mvARCoefs);
  // The absolute value keeps the root real should rounding push a tiny prediction error below
  // zero.
  double const gain = std::sqrt(m * std::fabs(e));
  switch (mLSFMethod) {
    case 1: lorvek::sig_proc::poly2lsf_cm(mvARCoefs, mvLSF, mLsfWork); break;
    case 2:
      // Divergence and every other container error fall back on the companion matrix.
      try {
        if (!lorvek::sig_proc::try_poly2lsf_newton(mvARCoefs, mvLSF, mvStartP, mvStartQ, 1e-12, 64, true, mvPolyP,
                                                   mvPolyQ))
          lorvek::sig_proc::poly2lsf_cm(mvARCoefs, mvLSF, mLsfWork);
      } catch (lorvek::error const&) {
        lorvek::sig_proc::poly2lsf_cm(mvARCoefs, mvLSF, mLsfWork);
      }
      break;
    default: break;  // the previous frame's frequencies stay
  }
  int const n = std::min(mvLSF.size(), p);
  for (int i = 0; i < n; ++i) info[i] = static_cast<float>(mvLSF[i]);
  info[n] = static_cast<float>(gain);
}

void TEnv::writeCepstrumRecord(AnaFrame& frame) {
  FrameHeaderExt& ext = frame.getHeaderExt("TEnv::run_analysis");
  ext.mTransDetState = eCepstrumRecord;
  LorvekVectorDC<float>& info = ext.mSpecInfo;
  if (frame.mIsZero) {
    // A zero frame still gets a record of its order's length, filled with zeros; a negative order
    // gives an empty one.
    int const q = getTEnvOrder(frame);
    info.resize(std::max(q, 0));
    info.fill(0.0f);
    return;
  }
  LorvekVector<float> const& c = mTrueEnv->mCepstrum;
  info.resize(c.size());
  std::copy(c.begin(), c.end(), info.begin());
  // Coefficient 0 shifts the whole log envelope, so adding half the log of the window energy
  // multiplies every amplitude by its root: an energy of 4 adds 0.693 and doubles them.
  // connectRecords throws without an envelope processor, hence no null test.
  if (!info.empty() && (mEnvProc->mEnvScaling.isInitialised() || mEnvProc->mEnvLevelScaling.isInitialised()))
    info[0] += 0.5f * std::log(frame.mWinEnergyNorm);
}

QLN_END_NAMESPACE
