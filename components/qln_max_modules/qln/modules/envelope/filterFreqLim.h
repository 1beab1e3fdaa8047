// Accumulated scaled changes of a per-bin quantity: a state vector that follows an input by
// steps of bounded size (the envelope application's phase-envelope tracker), and a plain difference.
#pragma once

#include <algorithm>

#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// For the first in.size() bins (fewer when state or acc are shorter): a negative (or NaN)
// maxStep resets the state to the input; an empty acc leaves everything alone. A NaN
// difference meets the lower bound first and moves by -maxStep. The step times fac is added
// to acc in double precision.
template <class In, class State>
void filterFreqLim(In const& in, State& state, float maxStep, double fac, LorvekVectorDC<float>& acc) {
  if (acc.size() == 0) return;
  int const n = std::min({in.size(), state.size(), acc.size()});
  if (maxStep >= 0.0f) {
    for (int k = 0; k < n; ++k) {
      float d = in[k] - state[k];
      d = !(d > -maxStep) ? -maxStep : d;
      d = std::min(d, maxStep);
      state[k] = state[k] + d;
      acc[k] = static_cast<float>(acc[k] + static_cast<double>(d) * fac);
    }
  } else {
    for (int k = 0; k < n; ++k) {
      float const d = in[k] - state[k];
      state[k] = in[k];
      acc[k] = static_cast<float>(acc[k] + static_cast<double>(d) * fac);
    }
  }
}

// acc[i] += (a[i] - b[i]) fac for the first a.size() bins (fewer when b or acc are shorter),
// the product rounded to float before the single-precision sum.
template <class A, class B>
void filterFreq(A const& a, B const& b, double fac, LorvekVectorDC<float>& acc) {
  int const n = std::min({a.size(), b.size(), acc.size()});
  for (int k = 0; k < n; ++k) acc[k] = acc[k] + static_cast<float>(static_cast<double>(a[k] - b[k]) * fac);
}

QLN_END_NAMESPACE
