// The outcome of the sinusoid-threshold noise simulation, kept for the inputs it came from:
// instances and rebuilds with the same window, sizes, error levels and generator state take it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qln/core/Globals.h"

QLN_BEGIN_NAMESPACE

struct SinThresholdInputs {
  std::vector<float> window;  // the Lw samples simulated through
  int N = 0, W = 0, advance = 0;
  float errLevel = 0.0f, fade = -1.0f;  // fade < 0: no fade zone asked
  bool vector = false;
  std::uint64_t rngState = 0;
  bool operator==(SinThresholdInputs const& o) const {
    return N == o.N && W == o.W && advance == o.advance && errLevel == o.errLevel && fade == o.fade &&
           vector == o.vector && rngState == o.rngState && window == o.window;
  }
};

struct SinThresholdOutcome {
  std::vector<float> edges, prob;
  std::vector<int> hist;
  Globals::SinClassThresholds thresholds;
  std::uint64_t rngState = 0;  // the generator after the simulation
};

// Connections take and keep outcomes from the main thread; the lock is never taken while
// audio runs. The outcomes built in for the settings hosts start with come first and are not
// kept again; a few more entries cover a player's rebuilds, the oldest going first.
bool findSinThresholds(SinThresholdInputs const& in, SinThresholdOutcome& out);
void keepSinThresholds(SinThresholdInputs const& in, SinThresholdOutcome const& out);
// Outcomes kept beside the built-in ones.
size_t keptSinThresholdCount();

QLN_END_NAMESPACE
