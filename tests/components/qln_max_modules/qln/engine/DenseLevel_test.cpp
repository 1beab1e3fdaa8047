// The level of dense material through the C interface, fed as the player feeds it: the demo's
// sound comes out, stretched and transposed or transposed alone, at the level it went in; a
// mix of piano-like chords, a bass line and drums is logged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <DemoSound.h>

#include "HostLoop.h"
#include "StereoSounds.h"
#include "sound_level.h"

namespace {
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);
constexpr double kRate = 44100.0;

// Seconds of a mix at 120 beats a minute: three-note chords of slightly inharmonic decaying
// partials every half beat, a bass note a beat, a kick on the beats, a snare (noise and a
// 190 Hz tone) between them and a hi-hat on every half beat. Both channels alike.
// Logged only outside sanitizer builds, which skip the ten-second mix.
[[maybe_unused]] qlntest::Sound mix(double seconds) {
  long const n = static_cast<long>(seconds * kRate);
  std::vector<double> x(static_cast<size_t>(n), 0.0);
  std::mt19937 rng(29);
  std::normal_distribution<double> white(0.0, 1.0);
  std::uniform_int_distribution<int> degree(0, 6);
  int const scale[] = {0, 2, 4, 5, 7, 9, 11};
  auto add = [&](double start, double length, auto&& voice) {
    long const a = static_cast<long>(start * kRate), b = std::min(n, a + static_cast<long>(length * kRate));
    for (long i = a; i < b; ++i) x[i] += voice((i - a) / kRate);
  };
  for (double t = 0.0; t + 0.5 < seconds; t += 0.25) {
    for (int v = 0; v < 3; ++v) {
      double const f = 261.63 * std::exp2((scale[degree(rng)] + 12 * (v == 2)) / 12.0);
      add(t, 1.5, [f](double u) {
        double s = 0.0;
        for (int p = 1; p <= 8; ++p) s += std::sin(2 * M_PI * f * p * std::sqrt(1 + 0.0004 * p * p) * u) / p;
        return 0.03 * s * std::min(1.0, u / 0.002) * std::exp(-u / 0.5);
      });
    }
    bool const beat = std::fmod(t, 0.5) < 0.01;
    if (beat) {
      double const f = 55.0 * std::exp2(scale[degree(rng)] / 12.0);
      add(t, 0.5, [f](double u) {
        double s = 0.0;
        for (int p = 1; p <= 4; ++p) s += std::sin(2 * M_PI * f * p * u) / p;
        return 0.08 * s * std::min(1.0, u / 0.005) * std::exp(-u / 0.3);
      });
      add(t, 0.3, [](double u) { return 0.3 * std::sin(2 * M_PI * (50 * u + 70 * 0.04 * (1 - std::exp(-u / 0.04)))) * std::exp(-u / 0.08); });
    }
    if (std::fmod(t + 0.25, 1.0) < 0.01) {
      std::vector<double> noise(static_cast<size_t>(0.2 * kRate));
      for (double& v : noise) v = white(rng);
      add(t, 0.2, [&noise](double u) {
        size_t const i = std::min(noise.size() - 1, static_cast<size_t>(u * kRate));
        return (0.1 * noise[i] + 0.15 * std::sin(2 * M_PI * 190 * u)) * std::exp(-u / 0.05);
      });
    }
    std::vector<double> hat(static_cast<size_t>(0.05 * kRate));
    double last = 0.0;
    for (double& v : hat) {
      double const w = white(rng);
      v = w - last;  // a first difference: the noise's energy moved up
      last = w;
    }
    add(t, 0.05, [&hat](double u) { return 0.03 * hat[std::min(hat.size() - 1, static_cast<size_t>(u * kRate))] * std::exp(-u / 0.01); });
  }
  return bothChannels(x, kRate);
}

// The first frame of channel 0 above `threshold` in magnitude.
long onset(qlntest::Sound const& s, float threshold) {
  for (long i = 0; i < s.frames(); ++i)
    if (std::fabs(s.at(i, 0)) > threshold) return i;
  return -1;
}

// The RMS of `in`'s seconds 1 to `seconds` - 1, stretched, against theirs, dB (the engine's delay
// taken from where the sound starts; where a fade-in hides it, from the longest stretch's).
double levelThrough(qlntest::Sound const& in, double stretch, double cents) {
  QLN_handleS* h = qln_init_cf_transform_sr(kChannels, 1024, 0, 44100, 44100, 1200.0, 4.0, kVector, 0x2, 0, 1);
  EXPECT_NE(h, nullptr) << qln_test::errorText();
  if (!h) return 0.0;
  qln_set_stretch(h, stretch);
  qln_set_transpose(h, cents);
  HostResult r = hostRun(h, in.samples, static_cast<int>((stretch * in.frames() + 8192) / kVector));
  qln_deinit(h);
  EXPECT_EQ(r.error, "");
  qlntest::Sound out;
  out.channels = kChannels;
  out.samplerate = kRate;
  out.samples = std::move(r.out);
  long const delay = std::max(0L, onset(out, 0.01f) - static_cast<long>(stretch * onset(in, 0.01f)));
  long const from = static_cast<long>(kRate), frames = in.frames() - 2 * from;
  return qlntest::level_db(out, 0, delay + static_cast<long>(stretch * from), static_cast<long>(stretch * frames), in,
                           from, frames);
}
}  // namespace

// The demo's sound (a phrase over a held tone, hits, a noise swell) at stretch 1.5 with +300 cents
// and at +300 cents alone: its RMS over all but its first and last second within 0.5 dB of the
// input's, a level a listener takes for the same. The synthetic mix above, whose drums hold much
// noise (white noise alone loses over 1 dB at stretch 1.5), is logged. Under a sanitizer, the
// first setting only.
TEST(DenseLevel, TheDemosSoundKeepsItsLevelStretchedAndTransposed) {
  struct Case {
    double stretch, cents;
  };
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  Case const cases[] = {{1.5, 300.0}};
#else
  Case const cases[] = {{1.5, 300.0}, {1.0, 300.0}};
#endif
  qlntest::Sound demo;
  demo.channels = kChannels;
  demo.samplerate = kRate;
  demo.samples = qlndemo::render();
  for (Case const& c : cases) {
    SCOPED_TRACE("stretch " + std::to_string(c.stretch) + ", " + std::to_string(c.cents) + " cents");
    double const level = levelThrough(demo, c.stretch, c.cents);
    std::printf("demo at stretch %g, %+g cents: %+.2f dB\n", c.stretch, c.cents, level);
    EXPECT_NEAR(level, 0.0, 0.5);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    std::printf("mix of piano, bass and drums at stretch %g, %+g cents: %+.2f dB\n", c.stretch, c.cents,
                levelThrough(mix(10.0), c.stretch, c.cents));
#endif
  }
}
