// Test support of the end-to-end level tests: interleaved stereo as a sound, and uniform white
// noise of RMS 0.25, independent in the two channels.
#pragma once

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "HostLoop.h"
#include "sound_fixture.h"

namespace {

inline qlntest::Sound stereo(std::vector<float> x, double rate = 44100.0) {
  qlntest::Sound s;
  s.channels = kChannels;
  s.samplerate = rate;
  s.samples = std::move(x);
  return s;
}

inline qlntest::Sound whiteNoise(long frames, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(-0.25f * std::sqrt(3.0f), 0.25f * std::sqrt(3.0f));
  std::vector<float> x(static_cast<size_t>(frames) * kChannels);
  for (float& v : x) v = u(gen);
  return stereo(std::move(x));
}

}  // namespace
