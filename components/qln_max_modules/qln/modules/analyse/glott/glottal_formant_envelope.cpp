// The glottal-formant envelope of a frame (one LF pulse per period at the FFT bins, levelled
// to a floor above the voiced cut-off) and the minimum-phase spectrum by cepstral folding.
#include "qln/modules/analyse/glott/glottal_formant_envelope.h"

#include <algorithm>
#include <cmath>

#include "libfft/fft_transforms.h"
#include "lorvek/lorvek_error.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/foundations/safe_magnitude.h"

// Turns an LF pulse into a frame's amplitude envelope and optional phase, and separately derives a
// minimum-phase spectrum from an amplitude spectrum. The envelope works in the processor's own LF
// model and scratch vectors, overwriting the model's grid, and falls back to a flat result when
// the pulse cannot be placed or scaled. floor is input and output: zero or less asks for a new
// value, a positive one is used as given.
QLN_BEGIN_NAMESPACE

namespace {
constexpr double kTwoPi = 6.283185307179586;

float magnitude(cplx<float> const& z) { return safeMagnitude(z.re, z.im); }

float angle(cplx<float> const& z) { return safeAngle(z.re, z.im); }

// Each early return through here comes before floor is written, so the caller's value stands.
void neutral(int M, LorvekVectorDC<float>& amp, LorvekVectorDC<float>* phase) {
  amp.resize(M);
  amp.fill(1.0f);
  if (phase) {
    phase->resize(M);
    phase->fill(0.0f);
  }
}
}  // namespace

void EnvelopeProcessor::createGlottalFormantEnvelope(float f0, float alpha, float am, float te, float ta, float epsTa,
                                                     float maxVoicedFreq, float& floor, LorvekVectorDC<float>& amp,
                                                     LorvekVectorDC<float>* phase) {
  int const N = mFftSize, half = N / 2, M = half + 1;
  double const kcRaw = std::nearbyint(double(maxVoicedFreq) * mSamplePeriod * N);
  int const kc = !(kcRaw >= 0) ? -1 : static_cast<int>(std::min<double>(half - 1, kcRaw));
  if (!(f0 > 0) || !(te > 0) || kc < 2) return neutral(M, amp, phase);

  float const s = static_cast<float>(mSampleRate / (N * double(f0)));
  mScratchA.resize(M);
  // Bins become cycles per period: at 16000 Hz, N = 1024 and f0 = 100, s is 0.15625.
  for (int k = 0; k < M; ++k) mScratchA[k] = k * s;
  mLFModel.setWFreqs(mScratchA);
  mGlottSpec.resize(M);
  mLFModel.createLFModelSpectrum(te, am, ta, 1.0f, alpha, epsTa, false, mGlottSpec);
  LorvekVector<cplx<float>>& S = mGlottSpec;
  // The flow derivative has no content at 0 Hz, so bin 0 borrows its neighbour's magnitude instead
  // of leaving a hole.
  S[0] = cplx<float>(magnitude(S[1]), 0.0f);
  // The level bin must hold a usable magnitude: f0 at or above Nyquist or a vanishing pulse
  // spectrum leaves nothing to scale by.
  double const k0Raw = std::nearbyint(N * (double(f0) * mSamplePeriod));
  if (!(k0Raw >= 0 && k0Raw <= half)) return neutral(M, amp, phase);
  int const k0 = static_cast<int>(k0Raw);
  float const level = magnitude(S[k0]);
  if (!(level > 0) || !std::isfinite(level)) return neutral(M, amp, phase);
  // Scales the spectrum so that its magnitude at the bin nearest f0 is te squared.
  float const g = te * te / level;
  for (int k = 0; k < M; ++k) S[k] = cplx<float>(S[k].re * g, S[k].im * g);

  amp.resize(M);
  int peak = 0;
  for (int k = 0; k < M; ++k) {
    amp[k] = S[k].re * S[k].re + S[k].im * S[k].im;
    if (amp[k] > amp[peak]) peak = k;
  }
  if (floor <= 0 && peak >= kc) return neutral(M, amp, phase);
  if (floor <= 0) {
    // The new floor is the highest power within R bins of the cut-off. At 16000 Hz, N = 1024 and
    // f0 = 100, R is 4, so kc = 256 searches bins 252 to 260.
    int const R = static_cast<int>(std::nearbyint(0.6266570686577501 * mSamplePeriod * f0 * N));
    int const lo = std::max(kc - R, 0), hi = std::min(kc + R, half);
    float m = amp[lo];
    for (int k = lo + 1; k <= hi; ++k) m = std::max(m, amp[k]);
    floor = std::max(m, 2.0194839e-28f);
  }
  // floor is a power, so where the pulse fades out the amplitude settles at half its square root.
  for (int k = 0; k < M; ++k) amp[k] = static_cast<float>(std::sqrt(double(amp[k]) + double(floor) * 0.25));

  if (!phase) return;
  LorvekVectorDC<float>& p = *phase;
  p.resize(M);
  // Advanced by tp = te am periods: the flow's maximum at the time origin.
  double const D = kTwoPi * te * am * mSampleRate / (double(f0) * N);
  for (int k = 0; k < M; ++k) {
    double const x = angle(S[k]) + k * D;
    p[k] = static_cast<float>(x - kTwoPi * std::nearbyint(x / kTwoPi));
  }
  for (int k = 1; k < M; ++k) {
    // p[k - 1] is already unwrapped, so the order matters. From 3.0 to -3.0, d is -6.0, one turn
    // is added and p[k] becomes about 3.283.
    float const d = p[k] - p[k - 1];
    if (std::fabs(d) > 3.1415927f) p[k] -= 6.2831855f * std::round(d * 0.15915494f);
  }
}

LorvekVector<cplx<float>>& Spec2MinPhaseSpec3(LorvekVector<cplx<float>> const& X, LorvekVector<cplx<float>>& Y,
                                              LorvekVector<cplx<float>>& logAmp, LorvekVector<float>& cepstrum,
                                              LorvekVector<cplx<float>>& folded, fft_list_s* plans) {
  int const n = X.size(), M = 2 * n - 2;
  if (n < 2) {
    Y.resize(n);
    for (int k = 0; k < n; ++k) Y[k] = cplx<float>(std::max(magnitude(X[k]), 3.4526698e-4f), 0.0f);
    return Y;
  }
  if (logAmp.size() != n) logAmp.resize(n);
  for (int k = 0; k < n; ++k) {
    float const p = X[k].re * X[k].re + X[k].im * X[k].im;
    logAmp[k] = cplx<float>(0.5f * std::log(std::max(p, 1.1920929e-07f)), 0.0f);
  }
  // The real transform packs the last bin's real value into the imaginary slot of bin 0, so the M
  // floats copied below hold the whole spectrum.
  logAmp[0].im = logAmp[n - 1].re;
  if (cepstrum.size() != M) cepstrum.resize(M);
  float* c = cepstrum.data();
  std::copy_n(reinterpret_cast<float const*>(logAmp.data()), M, c);
  if (!libfft::realfft(c, c, M, -1, plans)) lorvek::LorvekError("realifft_vec:: Error in realfft");
  if (folded.size() != n - 1) folded.resize(n - 1);
  float* f = reinterpret_cast<float*>(folded.data());
  int const h = M / 2;
  f[0] = c[0];
  // Folds the even cepstrum onto its first half; c[0] and c[h] have no mirror image and count
  // once. For M = 8 the result is c0, 2c1, 2c2, 2c3, c4, 0, 0, 0.
  for (int k = 1; k < h; ++k) f[k] = 2.0f * c[k];
  f[h] = c[h];
  std::fill(f + h + 1, f + M, 0.0f);
  if (!libfft::realfft(f, f, M, 1, plans)) lorvek::LorvekError("realfft_vec:: Error in realfft");
  Y.resize(n);
  Y[0] = cplx<float>(std::exp(f[0]), 0.0f);
  for (int k = 1; k <= n - 2; ++k) {
    // After the forward transform the real part is the log amplitude and the imaginary part the
    // minimum phase. Bins 0 and n - 1 are real and sit in f[0] and f[1].
    float const r = std::exp(f[2 * k]);
    float const th = std::fmod(f[2 * k + 1], 6.2831855f);
    Y[k] = cplx<float>(r * std::cos(th), r * std::sin(th));
  }
  Y[n - 1] = cplx<float>(std::exp(f[1]), 0.0f);
  return Y;
}

QLN_END_NAMESPACE
