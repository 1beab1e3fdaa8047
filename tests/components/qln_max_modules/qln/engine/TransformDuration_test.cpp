// Duration through the whole chain: two bursts, 0.5 s after the start and 0.5 s before the
// end of a 4 s input, come out stretch times their input distance apart, within the output
// length of one analysis step, for every stretch and transposition of one table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "HostLoop.h"

namespace {
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);
constexpr int kRate = 44100;
constexpr int kFrames = 4 * kRate;
constexpr int kBurst = kRate / 10;
constexpr int kWindow = 1024;
constexpr double kOversampling = 4.0;  // analysis A; the set-up's minimal synthesis oversampling S equals it

// Without phase locking between the bins of one sinusoid, the relative phases of its
// main-lobe bins at the onset of a tone burst in silence are those the bins accumulated in
// the silence, so the burst's level and edges move by up to a window with the stretch:
// that measures phasiness, not time. Two bursts that measure time instead:
// - noise, whose energy does not depend on how the bins' phases line up;
// - a 1000 Hz tone (between bins) that never stops: a steady floor sets its bins' relative
//   phases once, and both bursts rise from it with the same phases and the same level.
// Hann envelopes: sharp edges would weight the centroid towards the grains that straddle them.
double hann(int i) { return 0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 0.5) / kBurst); }
constexpr int kStarts[2] = {kRate / 2, kFrames - kRate / 2 - kBurst};

std::vector<float> noiseBursts() {
  std::mt19937 gen(5);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> x(static_cast<size_t>(kFrames) * kChannels, 0.0f);
  for (int start : kStarts)
    for (int i = 0; i < kBurst; ++i)
      for (int c = 0; c < kChannels; ++c)  // independent noise per channel
        x[static_cast<size_t>(start + i) * kChannels + c] = static_cast<float>(hann(i)) * u(gen);
  return x;
}

std::vector<float> toneBursts() {
  std::vector<double> level(kFrames, 0.02);
  for (int start : kStarts)
    for (int i = 0; i < kBurst; ++i) level[start + i] += 0.5 * hann(i);
  std::vector<float> x(static_cast<size_t>(kFrames) * kChannels);
  for (int i = 0; i < kFrames; ++i)
    x[static_cast<size_t>(i) * kChannels] = x[static_cast<size_t>(i) * kChannels + 1] =
        static_cast<float>(level[i] * std::sin(2.0 * M_PI * 1000.0 * i / kRate));
  return x;
}

// Centroid (in frames) of the energy above the floor of channel c over frames [from, to); the
// floor is the mean energy of the region's first and last eighths, far from the burst.
double centroid(std::vector<float> const& y, int c, int from, int to) {
  auto energy = [&](int i) {
    double const v = y[static_cast<size_t>(i) * kChannels + c];
    return v * v;
  };
  int const edge = (to - from) / 8;
  double floor = 0.0;
  for (int i = 0; i < edge; ++i) floor += energy(from + i) + energy(to - 1 - i);
  floor /= 2 * edge;
  double s = 0.0, m = 0.0;
  for (int i = from; i < to; ++i) {
    s += energy(i) - floor;
    m += i * (energy(i) - floor);
  }
  return m / s;
}

// Distance between the bursts' centroids in y, for a sound stretched by `stretch`.
double burstDistance(std::vector<float> const& y, int c, double stretch) {
  auto at = [stretch](double seconds) { return static_cast<int>(stretch * seconds * kRate); };
  return centroid(y, c, at(2.0), at(3.8)) - centroid(y, c, at(0.2), at(2.0));
}

TEST(TransformDuration, BurstsComeOutStretchTimesTheirDistanceApart) {
  struct Signal {
    char const* name;
    std::vector<float> x;
  };
  Signal const signals[] = {{"noise bursts", noiseBursts()}, {"tone bursts on a floor", toneBursts()}};
  for (Signal const& s : signals) {
    for (double stretch : {0.5, 1.0, 1.5, 2.0}) {
      for (double cents : {0.0, 700.0, -1200.0}) {
        SCOPED_TRACE(std::string(s.name) + ", stretch " + std::to_string(stretch) + ", " + std::to_string(cents) +
                     " cents");
        QLN_handleS* h =
            qln_init_cf_transform_sr(2, kWindow, 0, kRate, kRate, 1200.0, kOversampling, kVector, 0x2, 0, 1);
        ASSERT_NE(h, nullptr) << qln_test::errorText();
        qln_set_stretch(h, stretch);
        qln_set_transpose(h, cents);
        HostResult const r = hostRun(h, s.x, static_cast<int>(stretch * kFrames / kVector));
        qln_deinit(h);
        ASSERT_EQ(r.error, "");
        // One synthesis hop in output samples: an analysis step is W / max(r * stretch * S, A)
        // input samples, and the output stretches it. The time map places each step's output
        // within it; nothing finer is promised between grains.
        double const r0 = std::pow(2.0, cents / 1200.0);
        double const hop = stretch * kWindow / std::max(r0 * stretch * kOversampling, kOversampling);
        for (int c = 0; c < kChannels; ++c)
          EXPECT_NEAR(burstDistance(r.out, c, stretch), stretch * burstDistance(s.x, c, 1.0), hop) << "channel " << c;
      }
    }
  }
}
}  // namespace
