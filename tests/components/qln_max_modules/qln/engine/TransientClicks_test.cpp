// Clicks through the C interface, fed as the player feeds it, with transient preservation:
// stretched by 2 and 4, over silence and over a held tone, each click keeps a sharp rise, leaves
// no pre- or post-echo and sounds at the stretched input's time; a click's decaying tail keeps
// the level of an ideal stretch.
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
#include "spectral_filter.h"

namespace {
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);
constexpr double kRate = 44100.0, kSpacing = 0.25, kBandFrom = 2000.0;
constexpr int kClicks = 8;
constexpr double kTailTau = 0.020;

double clickTime(int k) { return kSpacing * (k + 1); }

// A click every 250 ms, each 1 ms of white noise at a peak of 0.5, alone or over a held tone of
// 220 Hz and five partials (0.05 / p each, all below 1.2 kHz), the same in both channels. With a
// tail, each click is followed by white noise of RMS `tail` at its onset decaying with a time
// constant of 20 ms.
qlntest::Sound clicks(bool tone, double tail = 0.0) {
  long const n = static_cast<long>((kSpacing * (kClicks + 1) + 0.25) * kRate);
  std::vector<double> x(static_cast<size_t>(n), 0.0);
  if (tone)
    for (long i = 0; i < n; ++i)
      for (int p = 1; p <= 5; ++p) x[i] += 0.05 / p * std::sin(2 * M_PI * 220.0 * p * i / kRate + p);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-0.5, 0.5);
  for (int k = 0; k < kClicks; ++k) {
    long const at = std::lround(clickTime(k) * kRate);
    for (long j = 0; j < std::lround(0.001 * kRate); ++j) x[at + j] += u(rng);
    if (tail > 0)
      for (long j = 0; j < std::lround(0.2 * kRate); ++j)
        x[at + j] += tail * std::sqrt(12.0) * u(rng) * std::exp(-j / (kTailTau * kRate));
  }
  return bothChannels(x, kRate);
}

// Channel 0 above 2 kHz: the clicks without the tone, whose partials end at 1.1 kHz.
qlntest::Sound highBand(qlntest::Sound const& s) {
  std::vector<double> x(static_cast<size_t>(s.frames()));
  for (long i = 0; i < s.frames(); ++i) x[i] = s.at(i, 0);
  qlntest::filter_by_gain(x, [](double hz) { return hz < 1500 ? 0.0 : hz < kBandFrom ? 0.5 - 0.5 * std::cos(M_PI * (hz - 1500) / 500) : 1.0; },
                          s.samplerate);
  qlntest::Sound h;
  h.samplerate = s.samplerate;
  h.samples.assign(x.begin(), x.end());
  return h;
}

struct Attack {
  double time;       // s, where the envelope rises through 10 % of its peak
  double riseMs;     // 10 to 90 % of the peak
  double preEchoDb;   // energy 30 to 3 ms before the attack against the 10 ms after it
  double postEchoDb;  // energy 5 to 40 ms after the attack against its first 10 ms
};

// The energy of channel 0 of `h` from `from` to `to` s.
double energy(qlntest::Sound const& h, double from, double to) {
  double e = 0;
  for (long i = std::max(0L, std::lround(from * kRate)); i < std::min(h.frames(), std::lround(to * kRate)); ++i)
    e += double(h.at(i, 0)) * h.at(i, 0);
  return e;
}

// The attack nearest `expected` s (within 100 ms) of the high band `h` and its envelope `env`.
Attack measure(qlntest::Sound const& h, std::vector<double> const& env, double expected) {
  long const from = std::max(0L, std::lround((expected - 0.1) * kRate));
  long const to = std::min(h.frames(), std::lround((expected + 0.1) * kRate));
  long top = from;
  for (long i = from; i < to; ++i)
    if (env[i] > env[top]) top = i;
  double const P = env[top];
  long half = top;
  while (half > from && env[half - 1] >= 0.5 * P) --half;
  long t10 = half;
  while (t10 > from && env[t10 - 1] >= 0.1 * P) --t10;
  long t90 = half;
  while (t90 < top && env[t90] < 0.9 * P) ++t90;
  double const t = t10 / kRate;
  auto after = [&](double a, double b) { return energy(h, t + a, t + b); };
  double const first = after(0.0, 0.010);
  return {t, (t90 - t10) * 1000.0 / kRate, 10 * std::log10(after(-0.030, -0.003) / first),
          10 * std::log10(after(0.005, 0.040) / first)};
}

qlntest::Sound render(qlntest::Sound const& in, double stretch) {
  return renderPlayerSetUp(in, 0x2 | 0x4, stretch, 8192, [](QLN_handleS*) {});
}
}  // namespace

// Every click stretched by 2 and by 4 keeps a pre-echo of -25 dB or less (measured -46 dB at
// worst), a post-echo of -25 dB or less (measured -27.7 dB at worst, the input's -69 to -79 dB;
// frames after the attack whose free phases carried the click round the grain gave -2.8 dB at
// stretch 4) and a 10 to 90 % rise of its high band's envelope within 1 ms (measured 0.86 ms; the
// input's up to 0.79 ms, the Hilbert envelope of 1 ms of noise). The tone's partials lie below
// 1.2 kHz and the band read starts at 1.5 kHz, so it leaves the high band alone. A click is kept
// as it is, not stretched: it starts at the stretched time of its onset, and its 10 % point lies
// as far after that as in the input. It sounds there within 1 ms (measured 0.66 ms at worst; the
// host loop's output lines up with its input); with the attack left where the attack frame's
// grain put it, the click was 1.5 and 3.7 ms late at stretch 2 and 4. The clicks' first 10 ms keep
// the input's energy within 1.5 dB, summed over the clicks since one burst's varies by several dB
// (measured +0.3 to +1.1 dB; taking the click out of every frame after the attack costs 3 dB).
// Under a sanitizer, stretch 2 only.
TEST(TransientClicks, StretchedClicksKeepTheirRiseAndTimeWithoutPreEcho) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  double const stretches[] = {2.0};
#else
  double const stretches[] = {2.0, 4.0};
#endif
  for (bool const tone : {false, true}) {
    qlntest::Sound const in = clicks(tone);
    qlntest::Sound const inHigh = highBand(in);
    std::vector<double> const inEnv = qlntest::envelope(inHigh, 0, 0, inHigh.frames(), 0);
    for (double const stretch : stretches) {
      SCOPED_TRACE(std::string(tone ? "over the tone" : "over silence") + ", stretch " + std::to_string(stretch));
      qlntest::Sound const out = highBand(render(in, stretch));
      ASSERT_GT(out.frames(), std::lround(stretch * in.frames()) - 8192);
      std::vector<double> const env = qlntest::envelope(out, 0, 0, out.frames(), 0);
      double worstPre = -400, worstPost = -400, worstRise = 0, worstTime = 0, clickIn = 0, clickOut = 0;
      for (int k = 0; k < kClicks; ++k) {
        Attack const a = measure(inHigh, inEnv, clickTime(k));
        Attack const b = measure(out, env, stretch * a.time);
        clickIn += energy(inHigh, a.time, a.time + 0.010);
        clickOut += energy(out, b.time, b.time + 0.010);
        worstPre = std::max(worstPre, b.preEchoDb);
        worstPost = std::max(worstPost, b.postEchoDb);
        worstRise = std::max(worstRise, b.riseMs);
        double const expected = stretch * clickTime(k) + (a.time - clickTime(k));
        worstTime = std::max(worstTime, std::fabs(b.time - expected) * 1000);
        EXPECT_LE(b.preEchoDb, -25.0) << "click " << k;
        EXPECT_LE(b.postEchoDb, -25.0) << "click " << k << ", the input's " << a.postEchoDb << " dB";
        EXPECT_LE(b.riseMs, 1.0) << "click " << k << ", the input's " << a.riseMs << " ms";
        EXPECT_NEAR(b.time, expected, 0.001) << "click " << k;
      }
      double const level = 10 * std::log10(clickOut / clickIn);
      EXPECT_NEAR(level, 0.0, 1.5) << "the clicks' first 10 ms";
      std::printf("%s, stretch %g: pre-echo %.1f dB, post-echo %.1f dB, rise %.2f ms, time within %.2f ms at worst, "
                  "level %+.2f dB\n",
                  tone ? "over the tone" : "over silence", stretch, worstPre, worstPost, worstRise, worstTime, level);
    }
  }
}

// The level the stretch gives steady white noise in the high band, dB against the input: the
// loss of a stretched noise that has no attack (-0.1 and -0.3 dB at stretch 2 and 4), which a
// tail shares.
double steadyNoiseDb(double stretch) {
  long const n = std::lround(1.5 * kRate);
  std::vector<double> x(static_cast<size_t>(n));
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-0.1, 0.1);
  for (double& v : x) v = u(rng);
  qlntest::Sound const in = highBand(bothChannels(x, kRate));
  qlntest::Sound const out = highBand(render(bothChannels(x, kRate), stretch));
  return 10 * std::log10(energy(out, 0.25 * stretch, 1.25 * stretch) / (stretch * energy(in, 0.25, 1.25)));
}

// A click followed by a decaying noise tail (20 ms time constant, starting at a third of the
// click's RMS): stretched by 2 and by 4, the tail's energy 5 to 40 ms after each attack stays
// within 1.5 dB of an ideal stretch of it, the input's energy 5/S to 40/S ms after the attack
// times S, less the loss of steady noise at that stretch (measured -0.1 and -1.0 dB; silencing
// the attack's bins in the frames after it instead of taking out its samples lost about 2.5 and
// 6 dB). The level is taken over all clicks, so that the noise's own fluctuation averages out.
// Under a sanitizer, stretch 2 only.
TEST(TransientClicks, StretchedClickTailsKeepTheirLevel) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  double const stretches[] = {2.0};
#else
  double const stretches[] = {2.0, 4.0};
#endif
  qlntest::Sound const in = clicks(false, 0.1);
  qlntest::Sound const inHigh = highBand(in);
  std::vector<double> const inEnv = qlntest::envelope(inHigh, 0, 0, inHigh.frames(), 0);
  for (double const stretch : stretches) {
    SCOPED_TRACE("stretch " + std::to_string(stretch));
    qlntest::Sound const out = highBand(render(in, stretch));
    ASSERT_GT(out.frames(), std::lround(stretch * in.frames()) - 8192);
    std::vector<double> const env = qlntest::envelope(out, 0, 0, out.frames(), 0);
    double ideal = 0, got = 0;
    for (int k = 0; k < kClicks; ++k) {
      Attack const a = measure(inHigh, inEnv, clickTime(k));
      Attack const b = measure(out, env, stretch * a.time);
      ideal += stretch * energy(inHigh, a.time + 0.005 / stretch, a.time + 0.040 / stretch);
      got += energy(out, b.time + 0.005, b.time + 0.040);
    }
    double const db = 10 * std::log10(got / ideal), steady = steadyNoiseDb(stretch);
    std::printf("stretch %g: tail 5 to 40 ms after the attacks %.2f dB against an ideal stretch, steady noise %.2f dB\n",
                stretch, db, steady);
    EXPECT_NEAR(db, steady, 1.5);
  }
}
