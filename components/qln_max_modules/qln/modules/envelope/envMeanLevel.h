// The mean level of a spectral envelope, as the natural logarithm of an amplitude, in the
// envelope scaling's three modes, for contiguous and strided envelopes.
#pragma once

#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_vector_views.h"
#include "qln/foundations/qln_namespace.h"
#include "qln/modules/envelope/EqualLoudness.h"

QLN_BEGIN_NAMESPACE

// Floor of amplitudes and powers before a logarithm.
constexpr float cEnvMin = 1.17549435e-36f;

// Mean level of an envelope of N bins, DC to Nyquist, in `mode` (EnvScalingBase::MeanEnv_Mode_E):
// weighted power under powWeights (the bins the weights cover, not divided), mean energy, or the
// mean log amplitude with the end bins counted half; any other mode gives 0. The envelope holds
// natural-log amplitudes, or linear ones without logValues (floored at cEnvMin before a
// logarithm). Contiguous envelopes take their exponentials and logarithms four at a time.
template <class Env>
float envMeanLevel(Env const& env, LorvekVector<float> const& powWeights, int mode, bool logValues = true);

template <class Env>
float envMeanLevel(Env const& env, EqualLoudness<float> const& weights, int mode, bool logValues = true) {
  return envMeanLevel(env, weights.powWeights(), mode, logValues);
}

extern template float envMeanLevel(LorvekVector<float> const&, LorvekVector<float> const&, int, bool);
extern template float envMeanLevel(LorvekVectorDC<float> const&, LorvekVector<float> const&, int, bool);
extern template float envMeanLevel(VectorRange<float> const&, LorvekVector<float> const&, int, bool);
extern template float envMeanLevel(VectorSlice<float> const&, LorvekVector<float> const&, int, bool);

QLN_END_NAMESPACE
