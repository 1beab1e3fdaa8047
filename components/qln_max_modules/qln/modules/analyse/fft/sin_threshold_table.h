// The sinusoid-threshold outcomes made at build time for the settings hosts start with, by the
// same simulation an analysis runs, each under the complete inputs it came from.
#pragma once

#include <cstdint>

#include "qln/modules/analyse/fft/sin_threshold_cache.h"

QLN_BEGIN_NAMESPACE

struct BuiltInSinThresholds {
  float const* window;
  int Lw, N, W, advance;
  float errLevel, fade;
  bool vector;
  std::uint64_t rngState;
  float const* edges;
  int edgeCount;
  float const* prob;
  int probCount;
  int const* hist;
  int histCount;
  Globals::SinClassThresholds thresholds;
  std::uint64_t rngAfter;
};

extern BuiltInSinThresholds const kBuiltInSinThresholds[];
extern int const kBuiltInSinThresholdCount;

// Entry i's inputs and outcome as the simulation takes and gives them.
void builtInSinThresholds(int i, SinThresholdInputs& in, SinThresholdOutcome& out);
// The outcome built in for exactly these inputs, if there is one.
bool findBuiltInSinThresholds(SinThresholdInputs const& in, SinThresholdOutcome& out);

QLN_END_NAMESPACE
