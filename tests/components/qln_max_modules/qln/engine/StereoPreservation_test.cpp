// Stereo preservation (switch 1, "-icps") through the C interface: a harmonic tone with noise
// whose right channel is 10 samples late keeps its inter-channel delay when stretched, and the
// delay shrinks with a transposition by its factor; a pan by level keeps its level difference
// and no delay. Without the switch the delay error is logged.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "HostLoop.h"

namespace {
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

constexpr double kRate = 44100.0;
constexpr double kNoise = 0.112;  // the tone's RMS

// The tone (220 Hz, ten partials) with noise below the inter-channel limit (1500 Hz) at the
// tone's level, 300 partials of random frequency and phase; the right channel is the left
// delayed by `delay` samples and scaled by `gain`.
std::vector<float> stereoSound(int frames, int delay, float gain) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  constexpr int kPartials = 300;
  double w[kPartials], ph[kPartials];
  for (int p = 0; p < kPartials; ++p) {
    w[p] = 2.0 * M_PI * (50.0 + 1350.0 * uni(gen)) / kRate;
    ph[p] = 2.0 * M_PI * uni(gen);
  }
  double const a = kNoise * std::sqrt(2.0 / kPartials);
  std::vector<double> m(static_cast<size_t>(frames) + delay);
  for (size_t i = 0; i < m.size(); ++i) {
    double v = 0.0;
    for (int k = 1; k <= 10; ++k) v += 0.05 * std::sin(2.0 * M_PI * 220.0 * k * i / kRate + k);
    for (int p = 0; p < kPartials; ++p) v += a * std::sin(w[p] * double(i) + ph[p]);
    m[i] = v;
  }
  std::vector<float> x(static_cast<size_t>(frames) * kChannels);
  for (int i = 0; i < frames; ++i) {
    x[2 * i] = static_cast<float>(m[i + delay]);
    x[2 * i + 1] = static_cast<float>(gain * m[i]);
  }
  return x;
}

// The lag of the right channel behind the left in samples over the output's middle half:
// the cross-correlation's peak within +-30 samples, refined by a parabola through its neighbours.
double channelDelay(std::vector<float> const& out) {
  size_t const n = out.size() / 2;
  size_t const from = n / 4, to = 3 * n / 4;
  int const reach = 30;
  std::vector<double> c(2 * reach + 1);
  for (int lag = -reach; lag <= reach; ++lag) {
    double s = 0.0;
    for (size_t i = from; i < to; ++i) s += double(out[2 * i]) * out[2 * (i + lag) + 1];
    c[lag + reach] = s;
  }
  int best = 1;
  for (int j = 1; j < 2 * reach; ++j)
    if (c[j] > c[best]) best = j;
  double const a = c[best - 1], b = c[best], d = c[best + 1];
  return best - reach + 0.5 * (a - d) / (a - 2 * b + d);
}

double channelLevelDifferenceDb(std::vector<float> const& out) {
  size_t const n = out.size() / 2;
  double l = 0.0, r = 0.0;
  for (size_t i = n / 4; i < 3 * n / 4; ++i) {
    l += double(out[2 * i]) * out[2 * i];
    r += double(out[2 * i + 1]) * out[2 * i + 1];
  }
  return 10.0 * std::log10(l / r);
}

struct Result {
  double delay, levelDb;
};

Result transform(int switches, double stretch, double cents, int delay, float gain) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  int const seconds = 2;
#else
  int const seconds = 4;
#endif
  QLN_handleS* h = qln_init_cf_transform_sr(2, 1024, 0, 44100, 44100, 1200.0, 4.0, kVector, switches, 0, 1);
  EXPECT_NE(h, nullptr) << qln_test::errorText();
  if (!h) return {0.0, 0.0};
  qln_set_stretch(h, stretch);
  if (cents != 0.0) qln_set_transpose(h, cents);
  int const frames = static_cast<int>(seconds * kRate);
  HostResult const r = hostRun(h, stereoSound(frames, delay, gain), static_cast<int>(stretch * frames / kVector));
  qln_deinit(h);
  EXPECT_EQ(r.error, "");
  return {channelDelay(r.out), channelLevelDifferenceDb(r.out)};
}

// 20 microseconds.
constexpr double kDelayTolerance = 20e-6 * kRate;

TEST(StereoPreservation, TheInterChannelDelayFollowsTheTimeAxis) {
  struct Case {
    double stretch, cents;
  } const cases[] = {{1.5, 0.0}, {1.5, 300.0}};
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << "stretch " << c.stretch << ", " << c.cents << " cents");
    double const factor = std::pow(2.0, c.cents / 1200.0);
    double const expected = 10.0 / factor;
    int const switches = 0x1 | (c.cents != 0.0 ? 0x2 : 0);
    Result const with = transform(switches, c.stretch, c.cents, 10, 1.0f);
    EXPECT_NEAR(with.delay, expected, kDelayTolerance);
    Result const without = transform(switches & ~0x1, c.stretch, c.cents, 10, 1.0f);
    std::string const name = c.cents == 0.0 ? "delay_error_us_without_stereo" : "delay_error_us_without_stereo_300c";
    RecordProperty(name, std::to_string((without.delay - expected) / kRate * 1e6));
    RecordProperty(c.cents == 0.0 ? "delay_error_us" : "delay_error_us_300c", std::to_string((with.delay - expected) / kRate * 1e6));
  }
}

TEST(StereoPreservation, APanByLevelKeepsItsLevelDifferenceAndNoDelay) {
  Result const r = transform(0x1, 1.5, 0.0, 0, 0.5f);
  EXPECT_NEAR(r.levelDb, 20.0 * std::log10(2.0), 0.5);
  EXPECT_NEAR(r.delay, 0.0, kDelayTolerance);
  RecordProperty("pan_level_db", std::to_string(r.levelDb));
  RecordProperty("pan_delay_us", std::to_string(r.delay / kRate * 1e6));
}

}  // namespace
