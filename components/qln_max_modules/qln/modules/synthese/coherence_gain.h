// The gain that gives an overlap-added block the power of the grains that make it where they
// add in power, as grains of frames that share little input do, rather than in phase.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// Dividing by the summed squared windows is exact for grains in phase. Grains that share
// little input add in power and come out up to (sum w^2)^2 / sum w^4 lower in power (3 dB at an
// overlap of four Hann windows). The squared grains summed over the fourth powers of their
// windows read the input's power at every sample whatever the grains' phases, and equal the
// squared output sample by sample when the grains are copies of one signal: the gain is the
// root of their ratio, both smoothed over `span` samples, 1 for grains in phase and never
// below 1. While not counting, the block's own power stands for the grains', so that the gain
// returns to 1 over the span instead of stepping.
class CoherenceGain {
 public:
  void setSpan(int span);
  void reset();
  // out[j] (the block divided by the window sum) times the gain, for j < d; `power` holds the
  // grains' summed squares, `win` their squared windows' sum and `quad` their windows' fourth
  // powers' sum (both read only when `count`).
  void apply(float* out, float const* power, float const* win, float const* quad, int d, bool count);

 private:
  double mRate = 1.0 / 256;
  double mGrains = 0.0;  // smoothed power the grains carry
  double mOutput = 0.0;  // smoothed power of the divided block
};

QLN_END_NAMESPACE
