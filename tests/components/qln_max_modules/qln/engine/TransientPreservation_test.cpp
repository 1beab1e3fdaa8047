// Attacks through the C interface at stretch 2: with transient preservation (switch 4) the
// phases restart at each attack, so a percussive hit over a quiet tone keeps its sharp rise and
// leaves no pre-echo in front of it; without it both are logged. Stretched by 1.5 to 4, each hit
// sounds at its stretched time with its rise and level, a noise burst keeps its level, and
// channels with tied phases sound each hit together.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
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
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kFewHits = 3;  // the sounds of the later tests under a sanitizer
#else
constexpr int kFewHits = kHits;
#endif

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
  double time;       // s, the onset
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
  return {qlntest::db(pre / peak), (t90 - t10) * 1000.0 / kRate, t10 / kRate};
}

qlntest::Sound render(qlntest::Sound const& in, int switches, double stretch) {
  return renderPlayerSetUp(in, switches, stretch, 4096, [](QLN_handleS*) {});
}

// The energy of channel 0 of `s` from `from` to `to` s.
double energy(qlntest::Sound const& s, double from, double to) {
  double e = 0.0;
  for (long i = std::max(0L, std::lround(from * kRate)); i < std::min(s.frames(), std::lround(to * kRate)); ++i)
    e += double(s.at(i, 0)) * s.at(i, 0);
  return e;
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

// A hit lasts longer than a click (above half its peak for 7 ms): stretched by 1.5 to 4 it keeps
// its start as it is, so it starts at the stretched time of its onset and its 10 % point lies as
// far after that as in the input (the host loop's output lines up with its input). Each hit
// sounds there within 0.5 ms (measured 0.11 ms at worst; the 10 % point of a 4.1 kHz sine's
// envelope can move by about half a cycle, 0.12 ms): left where the attack frame's grain put it, a
// hit sounded up to (stretch - 1) half analysis steps early or late, 0.84 ms at 1.5 and 2.1 ms at
// 4; moved in that grain alone, the next grain still sounded the start where it placed it, a
// shelf of up to a third of the peak in the 1.4 ms ahead of the moved onset, which made the 10 %
// point up to 1.5 ms early and the rise as long. The rise stays within 1 ms (measured 0.18 ms)
// and the hits' first 5 ms within 1.5 dB of the input's, summed over the hits (measured +0.34 to
// +0.71 dB; -0.02 to -1.40 dB before). Under a sanitizer, stretch 2 only.
TEST(TransientPreservation, StretchedHitsSoundAtTheirStretchedTime) {
  double hitPeak = 0.0;
  qlntest::Sound const in = sound(hitPeak);
  std::vector<double> const inEnv = hilbertEnvelope(in);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  double const stretches[] = {2.0};
#else
  double const stretches[] = {1.5, 2.0, 3.0, 4.0};
#endif
  for (double const stretch : stretches) {
    SCOPED_TRACE("stretch " + std::to_string(stretch));
    qlntest::Sound const out = render(in, 0x4, stretch);
    ASSERT_GT(out.frames(), static_cast<long>(stretch * in.frames()));
    std::vector<double> const env = hilbertEnvelope(out);
    double worstTime = 0.0, worstRise = 0.0, hitsIn = 0.0, hitsOut = 0.0;
    for (int k = 0; k < kHits; ++k) {
      Attack const a = measure(in, inEnv, hitTime(k));
      Attack const b = measure(out, env, stretch * hitTime(k));
      double const expected = stretch * hitTime(k) + (a.time - hitTime(k));
      worstTime = std::max(worstTime, std::fabs(b.time - expected) * 1000);
      worstRise = std::max(worstRise, b.riseMs);
      hitsIn += energy(in, a.time, a.time + 0.005);
      hitsOut += energy(out, b.time, b.time + 0.005);
      EXPECT_NEAR(b.time, expected, 0.0005) << "hit " << k;
      EXPECT_LE(b.riseMs, 1.0) << "hit " << k;
    }
    double const level = 10 * std::log10(hitsOut / hitsIn);
    EXPECT_NEAR(level, 0.0, 1.5) << "the hits' first 5 ms";
    std::printf("stretch %g: time within %.2f ms at worst, rise %.2f ms, first 5 ms %+.2f dB\n", stretch, worstTime,
                worstRise, level);
  }
}

// A burst of noise lasting 20 ms over noise 26 dB below it: the bins its attack makes are a
// scattered subset, so the next frame's samples rebuilt from them do not fall with the window.
// Stretched by 2 to 4 the burst keeps its level: no 5 ms of it, from its onset over its stretched
// length and decay, comes out more than 2 dB above the input's loudest 5 ms (the energy of 220
// samples of noise varies by about 0.4 dB, the loudest of some 25 slices lies up to about 1 dB
// above; measured +0.9 dB at worst). Divided by a window down to a hundredth of its peak, the
// moved samples came out up to 3.4 dB louder. Under a sanitizer, stretch 4 and three bursts only.
TEST(TransientPreservation, StretchedNoiseBurstsKeepTheirLevel) {
  std::mt19937 gen(7);
  std::normal_distribution<double> gauss(0.0, 1.0);
  long const n = static_cast<long>((hitTime(kFewHits - 1) + 0.5) * kRate);
  std::vector<double> x(static_cast<size_t>(n), 0.0);
  for (long i = 0; i < n; ++i) {
    double const t = i / kRate;
    x[i] = 0.01 * gauss(gen);
    for (int k = 0; k < kFewHits; ++k) {
      double const u = t - hitTime(k);
      if (u >= 0) x[i] += 0.2 * gauss(gen) * (u < 0.02 ? 1.0 : std::exp(-(u - 0.02) / 0.004));
    }
  }
  qlntest::Sound const in = bothChannels(x, kRate);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  double const stretches[] = {4.0};
#else
  double const stretches[] = {2.0, 3.0, 4.0};
#endif
  constexpr double kSlice = 0.005;
  for (double const stretch : stretches) {
    SCOPED_TRACE("stretch " + std::to_string(stretch));
    qlntest::Sound const out = render(in, 0x4, stretch);
    ASSERT_GT(out.frames(), static_cast<long>(stretch * in.frames()));
    double worst = -100.0;
    for (int k = 0; k < kFewHits; ++k) {
      double const from = hitTime(k), to = stretch * hitTime(k);
      double inLoudest = 0.0, outLoudest = 0.0;
      for (int j = 0; j < 4; ++j) inLoudest = std::max(inLoudest, energy(in, from + kSlice * j, from + kSlice * (j + 1)));
      for (int j = 0; j * kSlice < stretch * 0.030; ++j)
        outLoudest = std::max(outLoudest, energy(out, to + kSlice * j, to + kSlice * (j + 1)));
      double const over = 10 * std::log10(outLoudest / inLoudest);
      worst = std::max(worst, over);
      EXPECT_LE(over, 2.0) << "burst " << k;
    }
    std::printf("stretch %g: loudest 5 ms %+.2f dB over the input's at worst\n", stretch, worst);
  }
}

// The hits 8 dB quieter in the right channel, over a tone 15 dB louder and a steady 4 kHz sine
// there, with the channels' phases tied (switch 1): the level test that picks the bins a longer
// attack moves gives each channel its own answer, and a channel moving bins its partner restarts
// in place sounded its hit up to 5.6 ms early with a rise of up to 26 ms. Tied channels restart
// such attacks in place alike: each hit's onsets in the two channels lie within 2 ms of each
// other (measured 0.61 ms; unmoved, an onset may lie up to (stretch - 1) half analysis steps
// off, and the channels' 10 % points differ with their balance). The left channel, its hits
// 36 dB over its tone, rises within 1 ms as a lone channel's hits do; the right one, its hits
// only 9 dB over a tone and a sine that blur its 10 % point, within 2 ms. The grains of tied
// channels no longer hold their attack's bins when the window-loss gain sees them; taken for
// steady ones at stretch 4, their free bins were raised past the bound around every hit, and
// the left channel rose over 1.2 to 9.9 ms, 1.4 ms early. Under a sanitizer, stretch 4 and three
// hits only.
TEST(TransientPreservation, TiedChannelsSoundEachHitTogether) {
  long const n = static_cast<long>((hitTime(kFewHits - 1) + 0.5) * kRate);
  std::vector<float> x(static_cast<size_t>(n) * kChannels);
  for (long i = 0; i < n; ++i) {
    double const t = i / kRate;
    double h = 0.0, tone = 0.0;
    for (int k = 0; k < kFewHits; ++k) h += hit(t - hitTime(k));
    for (int p = 1; p <= 5; ++p) tone += std::sin(2 * M_PI * 220.0 * p * t + p) / p;
    x[kChannels * i] = static_cast<float>(0.5 * h + 0.005 * tone);
    x[kChannels * i + 1] = static_cast<float>(0.2 * h + 0.03 * tone + 0.02 * std::sin(2 * M_PI * 4000.0 * t));
  }
  qlntest::Sound const in = stereo(x, kRate);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  double const stretches[] = {4.0};
#else
  double const stretches[] = {2.0, 4.0};
#endif
  for (double const stretch : stretches) {
    SCOPED_TRACE("stretch " + std::to_string(stretch));
    qlntest::Sound const out = renderPlayerSetUp(in, 0x1 | 0x4, stretch, 4096, [](QLN_handleS*) {});
    ASSERT_GT(out.frames(), static_cast<long>(stretch * in.frames()));
    std::vector<double> const left = qlntest::envelope(out, 0, 0, out.frames(), 0);
    std::vector<double> const right = qlntest::envelope(out, 1, 0, out.frames(), 0);
    double apart = 0.0, leftRise = 0.0, rightRise = 0.0;
    for (int k = 0; k < kFewHits; ++k) {
      Attack const l = measure(out, left, stretch * hitTime(k)), r = measure(out, right, stretch * hitTime(k));
      apart = std::max(apart, std::fabs(l.time - r.time) * 1000);
      leftRise = std::max(leftRise, l.riseMs);
      rightRise = std::max(rightRise, r.riseMs);
      EXPECT_LE(std::fabs(l.time - r.time), 0.002) << "hit " << k;
      EXPECT_LE(l.riseMs, 1.0) << "hit " << k << ", left";
      EXPECT_LE(r.riseMs, 2.0) << "hit " << k << ", right";
    }
    std::printf("stretch %g: onsets %.2f ms apart at worst, rise left %.2f ms, right %.2f ms\n", stretch, apart,
                leftRise, rightRise);
  }
}
