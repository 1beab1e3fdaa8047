// The noise simulation behind the sinusoid classification thresholds, as a function of its
// inputs alone, so that a build-time table and the analysis compute it by the same code.
#pragma once

#include "qln/modules/analyse/fft/sin_threshold_cache.h"

QLN_BEGIN_NAMESPACE

// Simulates white noise through `in.window` until the peaks' bandwidth distribution and the
// noise bands' sinusoid share are known; `out.rngState` is the generator after the last draw.
void simulateSinThresholds(SinThresholdInputs const& in, SinThresholdOutcome& out);

QLN_END_NAMESPACE
