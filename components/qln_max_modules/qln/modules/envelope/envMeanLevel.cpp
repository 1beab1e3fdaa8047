// The three mean levels of an envelope; contiguous envelopes through the four-lane exponential
// and logarithm, strided ones through the C library's.
#include "qln/modules/envelope/envMeanLevel.h"

#include <algorithm>
#include <cmath>

#include "lorvek/lorvek_assign.h"
#include "lorvek/lorvek_fast_math.h"
#include "lorvek/lorvek_vexp.h"
#include "qln/modules/envelope/EnvScalingBase.h"

QLN_BEGIN_NAMESPACE

namespace {

// Calls f(i, P(i)) for i in 0 .. n - 1 in order, P the power of bin i: e^(2 e[i]) for log
// amplitudes, e[i]^2 for linear ones.
template <bool Wide, class Env, class F>
void forEachPower(Env const& e, int n, bool logValues, F&& f) {
  if (!logValues) {
    for (int i = 0; i < n; ++i) f(i, e[i] * e[i]);
    return;
  }
  int i = 0;
  if (Wide) {
    for (; i + 4 <= n; i += 4) {
      float p[4] = {2.0f * e[i], 2.0f * e[i + 1], 2.0f * e[i + 2], 2.0f * e[i + 3]};
      lorvek::sig_proc::exp_vec(p, 1, p, 1, 4, 1.0f, true);
      for (int j = 0; j < 4; ++j) f(i + j, p[j]);
    }
  }
  for (; i < n; ++i) f(i, std::exp(2.0f * e[i]));
}

// Calls f(i, L(i)) for i in 0 .. n - 1 in order, L the log amplitude of bin i.
template <bool Wide, class Env, class F>
void forEachLevel(Env const& e, int n, bool logValues, F&& f) {
  if (logValues) {
    for (int i = 0; i < n; ++i) f(i, e[i]);
    return;
  }
  int i = 0;
  if (Wide) {
    for (; i + 4 <= n; i += 4) {
      float l[4];
      for (int j = 0; j < 4; ++j) l[j] = std::max(e[i + j], cEnvMin);
      lorvek::fastmath::log_floats(l, l, 4);
      for (int j = 0; j < 4; ++j) f(i + j, l[j]);
    }
  }
  for (; i < n; ++i) f(i, std::log(std::max(e[i], cEnvMin)));
}

}  // namespace

template <class Env>
float envMeanLevel(Env const& env, LorvekVector<float> const& powWeights, int mode, bool logValues) {
  constexpr bool wide = lorvek::detail::is_contiguous<Env>::value;
  int const N = env.size();
  switch (mode) {
    case EnvScalingBase::MeanEnv_PercMean: {
      float p = 0.0f;
      forEachPower<wide>(env, std::min(N, powWeights.size()), logValues, [&](int k, float P) { p += P * powWeights[k]; });
      return 0.5f * std::log(std::max(p, cEnvMin));
    }
    case EnvScalingBase::MeanEnv_Ener: {
      float p = 0.0f;
      forEachPower<wide>(env, N, logValues, [&](int, float P) { p += P; });
      return 0.5f * std::log(std::max(N > 0 ? p / N : 0.0f, cEnvMin));
    }
    case EnvScalingBase::MeanEnv_MeanLog: {
      // Trapezoid rule over the frequency axis; one bin is its own mean.
      float s = 0.0f, first = 0.0f, last = 0.0f;
      forEachLevel<wide>(env, N, logValues, [&](int k, float L) {
        s += L;
        if (k == 0) first = L;
        if (k == N - 1) last = L;
      });
      if (N < 2) return first;
      return (2.0f * s - first - last) / static_cast<float>(2 * N - 2);
    }
    default:
      return 0.0f;
  }
}

template float envMeanLevel(LorvekVector<float> const&, LorvekVector<float> const&, int, bool);
template float envMeanLevel(LorvekVectorDC<float> const&, LorvekVector<float> const&, int, bool);
template float envMeanLevel(VectorRange<float> const&, LorvekVector<float> const&, int, bool);
template float envMeanLevel(VectorSlice<float> const&, LorvekVector<float> const&, int, bool);

QLN_END_NAMESPACE
