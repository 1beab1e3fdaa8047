// The static and dynamic paths of the envelope level scaling, and the three mean levels.
#include "qln/modules/envelope/scaleAmpEnvelope.h"

#include <algorithm>
#include <cmath>

#include "libfft/fft_transforms.h"
#include "lorvek/lorvek_error.h"
#include "lorvek/lorvek_interp.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/envelope/EnvManipParams.h"

// Rescales a natural-log amplitude envelope in place, treating its mean level and the deviations
// from it separately. The static path subtracts one mean for the whole envelope; the dynamic path
// subtracts a smoothed envelope bin by bin and weights the deviations with frequency curves.
// scaleAmpEnvelope checks its inputs first, then for the dynamic path calls smoothEnvelope and
// gainCurve, which leave their results in the FBpf_DynScale object. That object is working memory
// as well as a parameter set, so concurrent calls must not share it.
QLN_BEGIN_NAMESPACE

namespace {
constexpr float kFltEps = 1.1920929e-07f;

[[noreturn]] void dynamicModelError(char const* what) { throw InternalError("scaleAmpEnvelope::error::", what, -1); }

// The dynamic mean envelope: the log spectrum as the spectrum of a real even sequence, its
// cepstrum liftered by the window and transformed back, into m.mSmoothEnv.
template <class Env>
void smoothEnvelope(Env const& env, FBpf_DynScale& m) {
  // N bins are the half spectrum of an even sequence of L = 2N - 2 samples. For N = 5, L is 8 and
  // the packed input is e0, e4, e1, 0, e2, 0, e3, 0: the two end bins first, then real and
  // imaginary pairs.
  int const N = env.size();
  int const L = 2 * N - 2;
  m.mSmoothEnv.resize(N);
  // One bin or none leaves nothing to transform.
  if (L < 2) {
    for (int k = 0; k < N; ++k) m.mSmoothEnv[k] = env[k];
    return;
  }
  m.mWorkReal.resize(L);
  m.mWorkCep.resize(L);
  float* re = m.mWorkReal.data();
  re[0] = env[0];
  re[1] = env[N - 1];
  for (int k = 1; k < N - 1; ++k) {
    re[2 * k] = env[k];
    re[2 * k + 1] = 0.0f;
  }
  if (!libfft::realfft(re, re, L, -1, m.mPlans)) lorvek::LorvekError("realifft_vec:: Error in realfft");
  float* cep = m.mWorkCep.data();
  int const W = std::min(L, m.mCepWindow.size());
  for (int j = 0; j < W; ++j) cep[j] = re[j] * m.mCepWindow[j];
  // Coefficients past the window's end count as zero; the buffer may still hold those of an
  // earlier call.
  for (int j = W; j < L; ++j) cep[j] = 0.0f;
  if (!libfft::realfft(cep, cep, L, 1, m.mPlans)) lorvek::LorvekError("realfft_vec:: Error in realfft");
  m.mSmoothEnv[0] = cep[0];
  m.mSmoothEnv[N - 1] = cep[1];
  for (int k = 1; k < N - 1; ++k) m.mSmoothEnv[k] = cep[2 * k];
}

// The curve of `scales` over m.mFreq at each bin; 1 without breakpoints.
void gainCurve(FBpf_DynScale const& m, LorvekVector<float> const& scales, int N, double binHz, LorvekVector<float>& out) {
  // A curve whose length differs from that of m.mFreq is treated like a missing one and gives gain
  // 1.
  out.resize(N);
  if (m.mFreq.size() == 0 || scales.size() != m.mFreq.size()) {
    out.fill(1.0f);
    return;
  }
  for (int k = 0; k < N; ++k) out[k] = lorvek::base_algo::interp1m(m.mFreq, scales, static_cast<float>(k * binHz));
}
}  // namespace

EnvScalingBase::Weights const& envScalingWeights(EnvScalingBase const* base, int N) {
  if (!base || base->weightSets() == 0) {
    ComplexMessageBlocked("base %p, sz %d \n", static_cast<void const*>(base), base ? base->weightCount() : 0);
    throw QLNError("scaleAmpEnvelope::", "envelope scaling base is not properly initialized", eQLNError, -1);
  }
  EnvScalingBase::Weights const* weights = base->weightsFor(N);
  if (!weights) throw QLNError("scaleAmpEnvelope::", "size of envscaling base does not fit size of envelope", eQLNError, -1);
  return *weights;
}

template <class Env>
void scaleAmpEnvelope(EnvScalingBase const* base, Env& env, float envScale, float levelScale, float refPower,
                      float normAmp, bool keepRefLevel, bool useNormAmp, FBpf_DynScale* dynScale, float maxChange) {
  int const N = env.size();
  // Looked up before the early return, so a base without fitting weights throws even when both
  // factors are 1.
  EnvScalingBase::Weights const* weights = &envScalingWeights(base, N);
  bool const dynamic = base->mMeanMode == EnvScalingBase::MeanEnv_Dynamic;
  // The dynamic mode goes on, since its curves can change the envelope even then.
  if (!dynamic && !keepRefLevel && envScale == 1.0f && levelScale == 1.0f) return;
  // A logarithm of an unset reference power (-1) or of a non-positive normaliser would write
  // NaN into every bin.
  if (!(refPower > 0.0f))
    throw QLNError("scaleAmpEnvelope::", "reference power of the envelope scaling is not set", eQLNError, -1);
  // The negated comparison also rejects NaN.
  if (useNormAmp && !(normAmp > 0.0f))
    throw QLNError("scaleAmpEnvelope::", "amplitude normalisation of the envelope scaling is not positive", eQLNError, -1);
  // Half the log of a power is the log of an amplitude: refPower 0.01 gives T = -2.303 = ln 0.1,
  // and normAmp 2 lowers Tn to -2.996.
  float const T = 0.5f * std::log(refPower);
  float const Tn = useNormAmp ? T - std::log(normAmp) : T;
  float const drop = keepRefLevel ? 0.0f : T;

  if (!dynamic) {
    // With equal factors m cancels out of the formula, so the mean need not be computed.
    float const m = std::fabs(envScale - levelScale) > kFltEps ? envMeanLevel(env, weights->pow, base->mMeanMode) : 0.0f;
    // With T = Tn = drop = -2, m = -4, envScale 0.5 and levelScale 1, level is -4 and a bin at -3
    // ends at 0.5 - 4 = -3.5.
    float const level = (Tn + m) * levelScale - drop;
    if (maxChange < kUnboundedEnvChange) {
      for (int k = 0; k < N; ++k) {
        float const unscaled = env[k] + Tn - drop;
        // In the same example unscaled is -3, so a maxChange of 0.2 stops the bin at -3.2.
        env[k] = std::clamp((env[k] - m) * envScale + level, unscaled - maxChange, unscaled + maxChange);
      }
      return;
    }
    for (int k = 0; k < N; ++k) env[k] = (env[k] - m) * envScale + level;
    return;
  }

  // The model checks come before smoothing, so a throw leaves env untouched.
  if (!dynScale) dynamicModelError("envelope scaling with dynamic mean envelope selected but dynamic scale model not provided");
  FBpf_DynScale& d = *dynScale;
  if (d.mCepWindow.size() == 0)
    dynamicModelError(
        "envelope scaling with dynamic mean envelope selected but dynamic scale model window function not initialized");
  if (!d.mGlobals)
    dynamicModelError(
        "envelope scaling with dynamic mean envelope selected but dynamic scale model global pointer not initialized");
  if (d.mSampleRate == 0.0)
    dynamicModelError("envelope scaling with dynamic mean envelope selected input sample rate not initialized");
  // Needs the complete input, so it must run before the loop below overwrites env.
  smoothEnvelope(env, d);
  // Bin spacing in Hz: 44100 Hz and 2049 bins give 44100 / 4096 = 10.77. A single bin would divide
  // by zero.
  double const binHz = N > 1 ? d.mSampleRate / (2 * N - 2) : 0.0;
  gainCurve(d, d.mScaleAbove, N, binHz, d.mGainUp);
  gainCurve(d, d.mScaleBelow, N, binHz, d.mGainDown);
  d.mDeviation.resize(N);
  for (int k = 0; k < N; ++k) {
    float const s = d.mSmoothEnv[k];
    float const x = env[k];
    float const dev = x - s;
    d.mDeviation[k] = dev;
    float const g = dev > 0.0f ? d.mGainUp[k] : dev < 0.0f ? d.mGainDown[k] : 0.0f;
    // The curves take the place of envScale, which has no effect here; levelScale acts on the
    // smoothed part alone.
    env[k] = g * dev + (s + Tn) * levelScale - drop;
    if (maxChange < kUnboundedEnvChange) {
      float const unscaled = x + Tn - drop;
      env[k] = std::clamp(env[k], unscaled - maxChange, unscaled + maxChange);
    }
  }
}

// The header has no template body, so a further Env type needs its own instantiation here.
template void scaleAmpEnvelope(EnvScalingBase const*, LorvekVectorDC<float>&, float, float, float, float, bool, bool,
                               FBpf_DynScale*, float);
template void scaleAmpEnvelope(EnvScalingBase const*, VectorRange<float>&, float, float, float, float, bool, bool,
                               FBpf_DynScale*, float);

QLN_END_NAMESPACE
