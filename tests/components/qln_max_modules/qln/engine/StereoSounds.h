// Test support of the end-to-end tests: interleaved stereo or one signal in both channels as a
// sound, uniform white noise of RMS 0.25 and renderings through the player's set-up.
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

// `x` in both channels.
inline qlntest::Sound bothChannels(std::vector<double> const& x, double rate = 44100.0) {
  std::vector<float> s(x.size() * kChannels);
  for (size_t i = 0; i < x.size(); ++i) s[i * kChannels] = s[i * kChannels + 1] = static_cast<float>(x[i]);
  return stereo(std::move(s), rate);
}

// `in` through the player's set-up (window 1024, oversampling 4, up to 1200 cents) for
// `switches` at `stretch`, `set` pushing further settings before the first block, for the
// stretched input and `tail` frames more; the host loop's output lines up with the input times
// the stretch.
template <class Set>
qlntest::Sound renderPlayerSetUp(qlntest::Sound const& in, int switches, double stretch, double tail, Set&& set) {
  QLN_handleS* h = qln_init_cf_transform_sr(kChannels, 1024, 0, 44100, 44100, 1200.0, 4.0, kVector, switches, 0, 1);
  EXPECT_NE(h, nullptr) << qln_test::errorText();
  qlntest::Sound out = stereo({});
  if (!h) return out;
  qln_set_stretch(h, stretch);
  set(h);
  HostResult r = hostRun(h, in.samples, static_cast<int>((stretch * in.frames() + tail) / kVector));
  qln_deinit(h);
  EXPECT_EQ(r.error, "");
  out.samples = std::move(r.out);
  return out;
}

inline qlntest::Sound whiteNoise(long frames, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(-0.25f * std::sqrt(3.0f), 0.25f * std::sqrt(3.0f));
  std::vector<float> x(static_cast<size_t>(frames) * kChannels);
  for (float& v : x) v = u(gen);
  return stereo(std::move(x));
}

}  // namespace
