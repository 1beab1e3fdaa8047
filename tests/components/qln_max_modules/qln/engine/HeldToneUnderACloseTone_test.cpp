// A held tone under a hit whose tone starts within the held tone's main lobe, stretched through
// the C interface with the player's set-up: the held tone keeps its level and its phase.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "HostLoop.h"
#include "StereoSounds.h"
#include "sound_level.h"

namespace {
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);
constexpr double kRate = 44100.0, kHeldHz = 220.0, kHit = 1.0;
constexpr int kTransposition = 0x2, kTransients = 0x4;

// 2.5 s of a 220 Hz tone at 0.2 and, from 1 s, a hit: a 190 Hz tone at 0.25 decaying over 80 ms
// under a burst of bright noise decaying over 50 ms. At a window of 1024 the two tones lie 0.7
// bins apart, in one main lobe.
qlntest::Sound sound() {
  long const n = static_cast<long>(2.5 * kRate);
  std::vector<double> x(static_cast<size_t>(n));
  uint32_t state = 0x9e3779b9u;
  double previous = 0.0;
  for (long i = 0; i < n; ++i) {
    double const t = i / kRate, u = t - kHit;
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    double const white = double(state) / 2147483648.0 - 1.0;
    x[static_cast<size_t>(i)] = 0.2 * std::sin(2 * M_PI * kHeldHz * t);
    if (u >= 0)
      x[static_cast<size_t>(i)] += 0.25 * std::sin(2 * M_PI * 190.0 * u) * std::exp(-u / 0.08) +
                                   0.3 * (white - previous) * std::exp(-u / 0.05);
    previous = white;
  }
  return bothChannels(x, kRate);
}
}  // namespace

// The held tone's level (its amplitude at 220 Hz) over the hit's span, 0 to 0.35 s after it, and
// over 0.5 to 1.9 s, which holds the time before, through and after the hit, each against the same
// span of the input and then against the span before the hit (0.4 to 0.95 s): within 0.5 dB.
// Over the whole span a step in the tone's phase at the hit cancels part of it. Stretched as one
// sinusoid with the hit's tone, the held tone lost 0.64 dB through the hit at stretch 3 and 1.17
// dB at 4 (0.68 and 1.10 over the whole), the same with transients on or off; carried along its
// own track, at most 0.1 dB (the hit's tone leaks under 0.1 dB into the reading, in the input as
// in the output). Under a sanitizer stretch 3 with transients only.
TEST(HeldToneUnderACloseTone, KeepsItsLevelAndPhaseThroughTheHit) {
  struct Case {
    double stretch;
    int switches;
  };
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  Case const cases[] = {{3.0, kTransposition | kTransients}};
#else
  Case const cases[] = {{2.0, kTransposition},  {3.0, kTransposition},  {4.0, kTransposition},
                        {2.0, kTransposition | kTransients}, {3.0, kTransposition | kTransients},
                        {4.0, kTransposition | kTransients}};
#endif
  qlntest::Sound const in = sound();
  for (Case const& c : cases) {
    SCOPED_TRACE("stretch " + std::to_string(c.stretch) + ", switches " + std::to_string(c.switches));
    qlntest::Sound const out = renderPlayerSetUp(in, c.switches, c.stretch, 4096, [](QLN_handleS*) {});
    // dB of the output's held tone against the input's over [a, b) s of the input
    auto level = [&](double a, double b) {
      double const i =
          qlntest::partial_amplitude(in, 0, std::lround(a * kRate), std::lround((b - a) * kRate), kHeldHz, 1.0);
      double const o = qlntest::partial_amplitude(out, 0, std::lround(a * c.stretch * kRate),
                                                  std::lround((b - a) * c.stretch * kRate), kHeldHz, 1.0);
      return qlntest::db(o / i);
    };
    double const before = level(0.4, 0.95), through = level(kHit, kHit + 0.35), whole = level(0.5, 1.9);
    std::printf("stretch %g, switches %d: through the hit %+.2f dB, over the whole %+.2f dB\n", c.stretch, c.switches,
                through - before, whole - before);
    EXPECT_NEAR(through, before, 0.5);
    EXPECT_NEAR(whole, before, 0.5);
  }
}
