// The LPC analysis's frame step: the all-pole polynomial of the frame (autocorrelation and
// Levinson, or the discrete all-pole fit), its optional pole stabilisation, and the envelope
// or inverse filter it gives at the N/2 + 1 bins, with gain and wrapped phases.
#include <algorithm>
#include <cmath>

#include "libfft/SWindow.h"
#include "libfft/fft_transforms.h"
#include "libfft/lpc.h"
#include "libfft/polar_conversion.h"
#include "lorvek/lorvek_error.h"
#include "qln/core/Globals.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/analyse/lpc/Lpc.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/frames/FftFrame.h"
#include "qln/modules/module/Module_Analyseur.h"
#include "qln/modules/module/RunStatus.h"

QLN_BEGIN_NAMESPACE

namespace {

// The floor of |A|. A minimum-phase A has a mean log magnitude of 0, so the envelope's log mean
// is the gain's and the floor holds its peaks within 100 dB of it, far above any sound's: only an
// exact tone, whose poles the model puts on the unit circle with a vanishing prediction error,
// reaches it, where dividing by what is left of |A| gave levels of 1e34 and overflow.
constexpr float kAmpFloor = 1e-5f;

void flatOutput(DataFrame& out) {
  for (int k = 0; k < out.mAmp.size(); ++k) out.mAmp[k] = 1.0f;
  for (int k = 0; k < out.mPha.size(); ++k) out.mPha[k] = 0.0f;
}

// G / max(|A|, kAmpFloor); a vanishing gain gives 0 even where |A| vanishes too.
float gainOver(double G, float A) {
  if (!(G > 0.0)) return 0.0f;
  return static_cast<float>(G / std::max(double(A), double(kAmpFloor)));
}

}  // namespace

SWindow const& Lpc::frameWindow(DataFrame const& in) const {
  return mAnalyseur->mGlobals->nearestWindow(mAnalyseur->mCanal, in.size());
}

int32_t Lpc::run_analysis(DataFrame* in, DataFrame* out) {
  if (!in) return ISSKIP;  // nothing new to analyse
  FrameHeaderExt& oext = out->getHeaderExt("Lpc::run_analysis::out");
  FrameHeaderExt const& iext = in->getHeaderExt("Lpc::run_analysis::in");
  SWindow const* window = mlOwnWindow ? &frameWindow(*in) : nullptr;
  float const nf = window ? window->normfact() : iext.mWinNormFact;
  mWinNormFact = nf;
  oext.mWinNormFact = nf;

  out->mIsZero = false;
  float m = 0.0f;
  if (!in->mIsZero) {
    if (in->mBD.empty()) lorvek::LorvekError("min/max_elem called for empty expression \n");
    for (float v : in->mBD) m = std::max(m, std::fabs(v));
  }
  int const p = orderAt(*in);

  if (!(m > 0.0f)) {
    if (mlInverse || mlNoGain) {
      flatOutput(*out);
      return ISACTIV;
    }
    out->mBD.fill(0.0f);
    out->mIsZero = true;
    if (mlCoeffsToHeader) {
      oext.mTransDetState = 2;
      oext.mSpecInfo.resize(p + 1);
      oext.mSpecInfo.fill(0.0f);
    }
    return ISZERO;
  }

  double const E = mlDoDap ? dapRoad(*in, window, p) : lpcRoad(*in, window, p);
  if (mStabRad.rows() * mStabRad.cols() != 0) lorvek::sig_proc::stabilise_poles(mCoeffs, mStabRad, mStabWork);
  writeEnvelope(*in, *out, window, E, nf);
  return ISACTIV;
}

double Lpc::lpcRoad(DataFrame const& in, SWindow const* window, int p) {
  float const* x = in.mBD.data();
  int L = in.size();
  if (window) {
    // A window longer than the frame (or than N) takes the samples there are.
    L = std::min({window->size(), L, mFftSize});
    float const* w = window->window().data();
    mSignal.resize(L);
    for (int i = 0; i < L; ++i) mSignal[i] = static_cast<double>(w[i] * x[i]);
  } else {
    mSignal.resize(L);
    for (int i = 0; i < L; ++i) mSignal[i] = static_cast<double>(x[i]);
  }
  int const nfft = lorvek::sig_proc::lpc_fft_size(L, p);
  return lorvek::sig_proc::lpc(mSignal, p, mCoeffs, mAutocorr, mPlans.doublePlans(nfft));
}

double Lpc::dapRoad(DataFrame const& in, SWindow const* window, int p) {
  int const N = mFftSize;
  // The frame zero-padded to N (a window or frame longer than N takes its first N samples).
  float const* x = in.mBD.data();
  mWindowed.resize(N);
  mWindowed.fill(0.0f);
  if (window) {
    int const L = std::min({window->size(), in.size(), N});
    float const* w = window->window().data();
    for (int i = 0; i < L; ++i) mWindowed[i] = w[i] * x[i];
  } else {
    int const L = std::min(in.size(), N);
    for (int i = 0; i < L; ++i) mWindowed[i] = x[i];
  }
  float* spectrum = reinterpret_cast<float*>(mSpectrum.data());
  if (!libfft::realfft(mWindowed.data(), spectrum, N, 1, mPlans.floatPlans(N)))
    lorvek::LorvekError("realfft_vec:: Error in realfft");
  libfft::carpactopol(spectrum, spectrum + N, spectrum);

  double const sr = mAnalyseur->mRate;
  mHarmonics.mMaxHarm = -1;
  FrameHeaderExt const& ext = in.getHeaderExt("Lpc::run_analysis::in");
  mHarmonics.getHarmonics(mSpectrumAmp, static_cast<float>(sr), static_cast<float>(ext.mF0), mHarmAmps, mHarmFreqs);
  lorvek::sig_proc::DapFit const fit =
      lorvek::sig_proc::dap_fit(mHarmAmps, mHarmFreqs, sr, mMdcFromF0, p, N, mCoeffs, mDapWork);
  // Minimum phase without a table; with one, its stabilisation reflects first anyway.
  if (fit.fitted && mStabRad.rows() * mStabRad.cols() == 0) lorvek::sig_proc::reflect_poles(mCoeffs, mStabWork);
  return fit.gain;
}

void Lpc::writeEnvelope(DataFrame const& in, DataFrame& out, SWindow const* window, double E, float nf) {
  int const N = mFftSize;
  int const n = std::min(mCoeffs.size(), N);
  float* s = out.mBD.data();
  for (int k = 0; k < n; ++k) s[k] = static_cast<float>(mCoeffs[k]);
  std::fill(s + n, s + out.mBD.size(), 0.0f);

  // The window's energy factor: of the own window, else the one the front module stored.
  float ef = 1.0f;
  if (window) ef = window->normfactEnergy();
  else if (in.mFrameTag == eTagFftFrame)
    ef = static_cast<FftFrame const&>(in).mEnergyNormFact;
  else
    ef = frameWindow(in).normfactEnergy();
  bool const specNorm = analyseurFlagsOn();

  if (mlCoeffsToHeader) {
    FrameHeaderExt& ext = out.getHeaderExt("Lpc::run_analysis::out");
    ext.mTransDetState = 2;
    ext.mSpecInfo.resize(mCoeffs.size());
    for (int k = 0; k < mCoeffs.size(); ++k) ext.mSpecInfo[k] = static_cast<float>(mCoeffs[k]);
    double gain;
    if (mEnvProc && mEnvProc->mEnvScaling.isInitialised()) gain = std::sqrt(double(ef) * E * N);
    else
      gain = std::sqrt(N * E) * (specNorm ? double(nf) : 1.0);
    if (!ext.mSpecInfo.empty()) ext.mSpecInfo[0] = static_cast<float>(gain);
  }

  if (!libfft::realfft(s, s, N, 1, mPlans.floatPlans(N))) lorvek::LorvekError("realfft_vec:: Error in realfft");
  libfft::carpactopol(s, s + N, s);

  VectorSlice<float>& amp = out.mAmp;
  VectorSlice<float>& pha = out.mPha;
  int const bins = amp.size();
  if (bins == 0) lorvek::LorvekError("min/max_elem called for empty vector \n");
  float smallest = amp[0];
  for (int k = 1; k < bins; ++k) smallest = std::min(smallest, amp[k]);
  auto warnOnce = [&](std::atomic<bool>& given) {
    if (smallest <= 0.0f && !given.exchange(true))
      ComplexWarning("\n*** WARNING: %s\n", LookupMessage("analyse-lpc:invertingzero"));
  };
  bool const scale = !mlNoGain && scalingOn();

  if (!mlInverse) {
    warnOnce(sZeroWarnEnvelope);
    for (int k = 0; k < pha.size(); ++k) pha[k] = -pha[k];
    if (mlNoGain) {
      for (int k = 0; k < bins; ++k) amp[k] = 1.0f / std::max(amp[k], kAmpFloor);
    } else {
      double const g = E > 0.0 ? std::sqrt(E * N) : 0.0;
      double const G = specNorm ? double(nf) * g : g;
      for (int k = 0; k < bins; ++k) amp[k] = gainOver(G, amp[k]);
    }
  } else if (!mlNoGain) {
    warnOnce(sZeroWarnInverse);
    double const h = E > 0.0 ? 1.0 / std::sqrt(E * N) : 0.0;
    float const f = static_cast<float>(specNorm ? h / nf : h);
    for (int k = 0; k < bins; ++k) amp[k] *= f;
  }
  if (scale) scaleEnvelope(&out, ef);

  for (int k = 0; k < pha.size(); ++k) pha[k] -= std::round(pha[k] * 0.15915494f) * 6.2831855f;
}

QLN_END_NAMESPACE
