// Glottal-closure delay of a voiced frame: the method choice, the first harmonic's phase
// against the envelope's, and the minimum of the vocal-tract residual near the window centre.
#include "qln/modules/analyse/glott/EstimGCIData.h"

#include <algorithm>
#include <cmath>

#include "libfft/SWindow.h"
#include "libfft/fft_plan_cache.h"
#include "libfft/fft_plan_prepare.h"
#include "libfft/fft_transforms.h"
#include "libfft/polar_conversion.h"
#include "lorvek/lorvek_error.h"

QLN_BEGIN_NAMESPACE

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

float argument(cplx<float> const& z) {
  if (z.re == 0.0f) return z.im > 0 ? 1.5707964f : z.im < 0 ? -1.5707964f : 0.0f;
  return std::atan2(z.im, z.re);
}

// b moved by 2 pi towards a when they lie more than pi apart.
float towards(float a, float b) {
  if (std::fabs(b - a) > kPi) return b > a ? static_cast<float>(b - kTwoPi) : static_cast<float>(b + kTwoPi);
  return b;
}
}  // namespace

EstimGCIData::~EstimGCIData() { lf_free_cache(mPlans); }

void EstimGCIData::setSize(int fftSize) {
  mDetrendedPhase.reserve(fftSize / 2 + 1);
  mHarmSpec.reserve(fftSize / 2 + 1);
  mResidualSegment.reserve(fftSize);
  mHarmonicsEstimator.reserve(fftSize / 2 + 1);
  if (fftSize == mPlannedSize) return;
  lf_free_cache(mPlans);
  mPlans = lf_create_cache();
  mPlannedSize = libfft::fft_plan_prepare<float>(fftSize, false, mPlans) ? fftSize : 0;
}

float EstimGCIData::getDelay(VectorSlice<float> const& amp, VectorSlice<float> const& phase,
                             LorvekVectorDC<unsigned char> const& mask, LorvekVectorDC<float> const& envLogAmp,
                             LorvekVectorDC<float> const& envPhase, SWindow const& window, float sampleRate, float f0,
                             float maxVoicedFreq, float gciOffset) {
  int const n = amp.size(), N = 2 * n - 2;
  float const b = static_cast<float>(N) / sampleRate;
  mHarmonicsEstimator.mMaxHarm = 7;
  int run = 0;
  mHarmonicsEstimator.getHarmonics(amp, phase, mask, sampleRate, f0, run, mHarmSpec);
  float const beta = mHarmonicsEstimator.getBinFreqF0(f0, b);
  bool residual;
  if (mGCIMethod == 2)
    residual = true;
  else if (run < 5 || 5 * f0 > maxVoicedFreq)
    residual = false;
  else
    // The first harmonic never exceeds the largest of harmonics 1 to 5, so the automatic
    // selection takes the residual whenever enough harmonics are found.
    residual = mGCIMethod != 1;
  if (residual) return residualDelay(amp, phase, envLogAmp, envPhase, window, sampleRate, f0, b);
  return phaseDelay(envPhase, beta, b, f0, gciOffset);
}

float EstimGCIData::phaseDelay(LorvekVectorDC<float> const& envPhase, float beta, float b, float f0,
                               float gciOffset) const {
  // The interpolation reads bins i and i + 1: kept inside the envelope.
  int const last = std::max(0, envPhase.size() - 2);
  int const i = beta >= 0 ? std::min(static_cast<int>(std::min(beta, 1e9f)), last) : 0;
  float const p0 = envPhase[i], p1 = towards(p0, envPhase[i + 1]);
  float const phiE = ((i + 1) - beta) * p0 + (beta - i) * p1;
  float const phiH = towards(phiE, mHarmSpec.size() > 1 ? argument(mHarmSpec[1]) : 0.0f);
  float const f1 = beta / b;
  float d = gciOffset / f1 + static_cast<float>((static_cast<double>(phiE) - phiH) / (kTwoPi * f1));
  double const T = 1.0 / f0;
  // A delay of many periods is brought near zero at once, not one period per step.
  if (std::fabs(d) > T) d = static_cast<float>(std::fmod(static_cast<double>(d), T));
  while (d > T / 2) d = static_cast<float>(d - T);
  while (d < -T / 2) d = static_cast<float>(d + T);
  return d;
}

float EstimGCIData::residualDelay(VectorSlice<float> const& amp, VectorSlice<float> const& phase,
                                  LorvekVectorDC<float> const& envLogAmp, LorvekVectorDC<float> const& envPhase,
                                  SWindow const& window, float sampleRate, float f0, float b) {
  int const n = amp.size(), N = 2 * n - 2, half = N / 2;
  int const K = static_cast<int>(std::round(0.5 * mSearchPeriods * sampleRate / f0));
  float const c = static_cast<float>(window.centre());
  int const s0 = static_cast<int>(std::floor(c - K));
  int const kmax = std::min(half, static_cast<int>(std::ceil(mMaxFreq * b)));
  int const kmin = static_cast<int>(std::floor(0.5f * f0 * b)) + 1;
  int const L = window.size();

  mDetrendedPhase.resize(kmax + 1);
  libfft::phdetrendph(phase.data(), phase.data() + static_cast<std::ptrdiff_t>(kmax + 1) * phase.stride(), phase.stride(),
                      mDetrendedPhase.data(), 1, L, N, -1);
  mHarmSpec.resize(n);
  mHarmSpec.fill(cplx<float>(0.0f, 0.0f));
  for (int k = kmin; k <= kmax; ++k) {
    float const a = amp[k] * std::exp(-envLogAmp[k]);
    float const x = mDetrendedPhase[k] - envPhase[k];
    mHarmSpec[k] = cplx<float>(a * std::cos(x), a * std::sin(x));
  }
  mHarmSpec[0].im = mHarmSpec[n - 1].re;
  mHarmSpec[n - 1] = cplx<float>(0.0f, 0.0f);
  float* r = reinterpret_cast<float*>(mHarmSpec.data());
  if (!libfft::realfft(r, r, N, -1, mPlannedSize == N ? mPlans : nullptr)) lorvek::LorvekError("realifft_vec:: Error in realfft");

  // The segment around the centre, inside the window and the frame; window samples too small
  // to divide by are left out.
  int const first = std::max(s0 + 1, 0), last = std::min({s0 + 2 * K, L - 1, N - 1});
  LorvekVectorDC<float> const& w = window.window();
  float const wFloor = mlRemoveWindow && L > 0 ? 1e-6f * *std::max_element(w.begin(), w.end()) : 0.0f;
  mResidualSegment.clear();
  int best = -1;
  float bestValue = 0.0f;
  for (int j = first; j <= last; ++j) {
    if (mlRemoveWindow && !(w[j] > wFloor)) continue;
    float const v = mlRemoveWindow ? r[j] / w[j] : r[j];
    mResidualSegment.push_back(v);
    if (best < 0 || v < bestValue) {
      best = j;
      bestValue = v;
    }
  }
  if (best < 0) lorvek::LorvekError("min/max_elem called for empty vector \n");
  return (best - c) / sampleRate;
}

QLN_END_NAMESPACE
