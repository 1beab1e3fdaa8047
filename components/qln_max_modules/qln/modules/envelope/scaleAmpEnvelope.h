// Envelope level scaling: the deviation of a log-amplitude envelope from its mean level and
// the mean level itself scaled by two factors around a reference level.
#pragma once

#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_vector_views.h"
#include "qln/foundations/qln_namespace.h"
#include "qln/modules/envelope/EnvScalingBase.h"
#include "qln/modules/envelope/envMeanLevel.h"

QLN_BEGIN_NAMESPACE

class FBpf_DynScale;

inline constexpr float kUnboundedEnvChange = 3.4028235e38f;

// Scales env in place: env = (env - m) envScale + (T' + m) levelScale, less T unless
// keepRefLevel, with T = ln(refPower) / 2, T' = T - ln(normAmp) when useNormAmp, and m the
// mean level in the base's mode (0 when both factors are equal). In the dynamic mode m is the
// cepstrally smoothed envelope of dynScale's window and the deviations above and below it take
// dynScale's frequency curves. Without keepRefLevel two factors of exactly 1 change nothing.
// A finite maxChange holds every bin within maxChange (natural log) of where factors of 1
// would put it, (T' - T) above its value, or T' above with keepRefLevel.
// Throws before env is written: QLNError for a base without weights for N bins, an unset
// refPower (<= 0) or normAmp <= 0 when used; InternalError for an incomplete dynamic model.
// Env: a float LorvekVectorDC, or a VectorRange over an outside caller's values.
template <class Env>
void scaleAmpEnvelope(EnvScalingBase const* base, Env& env, float envScale, float levelScale, float refPower,
                      float normAmp, bool keepRefLevel, bool useNormAmp, FBpf_DynScale* dynScale,
                      float maxChange = kUnboundedEnvChange);

extern template void scaleAmpEnvelope(EnvScalingBase const*, LorvekVectorDC<float>&, float, float, float, float, bool,
                                      bool, FBpf_DynScale*, float);
extern template void scaleAmpEnvelope(EnvScalingBase const*, VectorRange<float>&, float, float, float, float, bool, bool,
                                      FBpf_DynScale*, float);

// The weights of `base` for an envelope of N bins; throws the QLNError scaleAmpEnvelope
// throws for a base without them.
EnvScalingBase::Weights const& envScalingWeights(EnvScalingBase const* base, int N);

QLN_END_NAMESPACE
