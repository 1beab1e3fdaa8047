// A state vector that follows an input from call to call by steps of bounded size, adding
// every step, scaled, to an accumulator: the envelope application's phase-envelope tracker.
#pragma once

#include <algorithm>

#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// n = in.size(); state and acc hold at least n elements. A negative (or NaN) maxStep resets
// the state to the input; an empty acc leaves everything alone. A NaN difference meets the
// lower bound first and moves by -maxStep.
template <class In, class State>
void filterFreqLim(In const& in, State& state, float maxStep, double fac, LorvekVectorDC<float>& acc) {
  if (acc.size() == 0) return;
  int const n = in.size();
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

QLN_END_NAMESPACE
