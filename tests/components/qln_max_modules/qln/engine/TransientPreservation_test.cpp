// Attacks through the C interface at stretch 2: with transient preservation (switch 4) the
// phases restart at each attack, so a percussive hit over a quiet tone keeps its sharp rise and
// leaves no pre-echo in front of it; without it both are logged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "HostLoop.h"
#include "StereoSounds.h"
#include "sound_level.h"

namespace {
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);
constexpr double kRate = 44100.0;
constexpr int kHits = 8;
double hitTime(int k) { return 0.5 + 0.5 * k; }

// A hit: a damped 4.1 kHz sine (10 ms decay) from its first sample, whose envelope is smooth.
double hit(double t) { return t < 0 ? 0.0 : std::sin(2 * M_PI * 4100.0 * t + 1.0) * std::exp(-t / 0.010); }

// Hits every 0.5 s over a 220 Hz tone of five partials whose peak lies 35 dB below theirs.
qlntest::Sound sound(double& hitPeak) {
  long const n = static_cast<long>(4.5 * kRate);
  std::vector<double> h(static_cast<size_t>(n), 0.0), tone(static_cast<size_t>(n), 0.0);
  double tonePeak = 0.0;
  hitPeak = 0.0;
  for (long i = 0; i < n; ++i) {
    double const t = i / kRate;
    for (int k = 0; k < kHits; ++k) h[i] += hit(t - hitTime(k));
    for (int p = 1; p <= 5; ++p) tone[i] += std::sin(2 * M_PI * 220.0 * p * t + p) / p;
    hitPeak = std::max(hitPeak, std::fabs(h[i]));
    tonePeak = std::max(tonePeak, std::fabs(tone[i]));
  }
  double const g = 0.5 / hitPeak, toneGain = g * hitPeak * std::pow(10.0, -35.0 / 20.0) / tonePeak;
  hitPeak *= g;
  std::vector<double> x(static_cast<size_t>(n));
  for (long i = 0; i < n; ++i) x[i] = g * h[i] + toneGain * tone[i];
  return bothChannels(x, kRate);
}

// The Hilbert envelope: a step of the hit's sine rises in it within a few samples.
std::vector<double> hilbertEnvelope(qlntest::Sound const& s) { return qlntest::envelope(s, 0, 0, s.frames(), 0); }

struct Attack {
  double preEchoDb;  // peak in the 2 to 30 ms before the onset against the attack's peak
  double riseMs;     // 10 to 90 % of the envelope's peak
};

// The attack near `expected` seconds (within -0.25 .. +0.35 s): its onset is where the
// envelope rises through 10 % of its peak on the way to its 50 %.
Attack measure(qlntest::Sound const& s, std::vector<double> const& env, double expected) {
  long const from = std::max(0L, static_cast<long>((expected - 0.25) * kRate));
  long const to = std::min(s.frames(), static_cast<long>((expected + 0.35) * kRate));
  long top = from;
  for (long i = from; i < to; ++i)
    if (env[i] > env[top]) top = i;
  double const P = env[top];
  long half = from;
  while (half < top && env[half] < 0.5 * P) ++half;
  long t10 = half;
  while (t10 > from && env[t10 - 1] >= 0.1 * P) --t10;
  long t90 = half;
  while (t90 < top && env[t90] < 0.9 * P) ++t90;
  float peak = 0.0f, pre = 0.0f;
  for (long i = t10; i < std::min(to, t10 + static_cast<long>(0.02 * kRate)); ++i)
    peak = std::max(peak, std::fabs(s.at(i, 0)));
  for (long i = std::max(0L, t10 - static_cast<long>(0.030 * kRate)); i < t10 - static_cast<long>(0.002 * kRate); ++i)
    pre = std::max(pre, std::fabs(s.at(i, 0)));
  return {qlntest::db(pre / peak), (t90 - t10) * 1000.0 / kRate};
}

qlntest::Sound render(qlntest::Sound const& in, int switches, double stretch) {
  return renderPlayerSetUp(in, switches, stretch, 4096, [](QLN_handleS*) {});
}
}  // namespace

// At stretch 2 every hit, 35 dB above the tone, comes out with its peak in the 2 to 30 ms before
// it at least 25 dB below the attack's (the tone's own level there is 35 dB below) and rising
// within 1 ms. The engine's delay (tens of ms) lies inside the search span around each
// stretched hit. Without preservation the attack is smeared over the stretched grains: logged.
TEST(TransientPreservation, HitsKeepTheirRiseWithoutPreEchoAtStretchTwo) {
  double hitPeak = 0.0;
  qlntest::Sound const in = sound(hitPeak);
  std::vector<double> const inEnv = hilbertEnvelope(in);
  for (int k = 0; k < kHits; ++k) {
    Attack const a = measure(in, inEnv, hitTime(k));
    ASSERT_LT(a.riseMs, 0.1) << "the input's hit " << k;
    ASSERT_LT(a.preEchoDb, -34.0) << "the input's hit " << k;
  }
  double const stretch = 2.0;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  int const settings[] = {0x4};  // under a sanitizer the logged comparison is left out
#else
  int const settings[] = {0x0, 0x4};
#endif
  for (int switches : settings) {
    SCOPED_TRACE(switches == 0x4 ? "preserved" : "not preserved");
    qlntest::Sound const out = render(in, switches, stretch);
    ASSERT_GT(out.frames(), static_cast<long>(stretch * in.frames()));
    std::vector<double> const env = hilbertEnvelope(out);
    for (int k = 0; k < kHits; ++k) {
      Attack const a = measure(out, env, stretch * hitTime(k));
      std::printf("%s hit %d: pre-echo %.1f dB, rise %.2f ms\n", switches == 0x4 ? "preserved" : "plain", k,
                  a.preEchoDb, a.riseMs);
      if (switches == 0x4) {
        EXPECT_LE(a.preEchoDb, -25.0) << "hit " << k;
        EXPECT_LT(a.riseMs, 1.0) << "hit " << k;
      }
    }
  }
}
