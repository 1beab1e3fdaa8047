// The f0 demodulation of a frame: a tone with a vibrato read along its f0 track comes out
// steady, the window is read at the resampler's own positions, and no frame allocates.
#include "qln/modules/analyse/f0/F0Demodulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "../../../test_support/CountingAllocator.h"
#include "qln/core/Globals.h"
#include "qln/core/QLNLibrary.h"

using namespace QLN_NAMESPACE;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSr = 44100;
constexpr int kB = 2048;  // frame length
constexpr int kHop = 256;

class Library : public testing::Environment {
  void SetUp() override { initLibrary(false); }
};
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new Library);

// A connected demodulator for frames of up to 4096 samples.
struct Rig {
  Globals globals;
  F0Demodulator demod{&globals, 0};
  Rig() { demod.connect(4096, kSr, 0x102, 32); }
};

std::vector<float> ramp(int n) {
  std::vector<float> w(n);
  for (int k = 0; k < n; ++k) w[k] = static_cast<float>(k);
  return w;
}

std::vector<float> hann(int n) {
  std::vector<float> w(n);
  for (int k = 0; k < n; ++k) w[k] = static_cast<float>(0.5 - 0.5 * std::cos(2 * kPi * k / n));
  return w;
}

// 220 Hz with a 6 Hz vibrato of +-100 cents whose steepest rise is at the frame's centre:
// across the 46 ms frame the f0 moves by about 170 cents.
double vibratoF0(double n) { return 220 * std::pow(2.0, 100.0 / 1200 * std::sin(2 * kPi * 6 * (n - kB / 2) / kSr)); }

std::vector<float> vibratoTone() {
  std::vector<float> x(kB);
  double phase = 0;
  for (int n = 0; n < kB; ++n) {
    x[n] = static_cast<float>(std::sin(phase));
    phase += 2 * kPi * vibratoF0(n) / kSr;
  }
  return x;
}

// Periods between the upward zero crossings (linearly placed) whose both ends lie in [a, b).
std::vector<double> periods(float const* y, int a, int b) {
  std::vector<double> cross, out;
  for (int n = a; n + 1 < b; ++n)
    if (y[n] < 0 && y[n + 1] >= 0) cross.push_back(n + y[n] / double(y[n] - y[n + 1]));
  for (size_t i = 1; i < cross.size(); ++i) out.push_back(cross[i] - cross[i - 1]);
  return out;
}

double cents(double f, double ref) { return 1200 * std::log2(f / ref); }

}  // namespace

// A ramp window w[k] = k reads back the position it is read at, so the warped window shows
// the law. Map: positions 0, 1000, 2000 with rates 1, 1.2, 0.9. Segment 1: A = (1.44 - 1) /
// 4000 = 1.1e-4, 2000 / 2.2 = 909.0909 outputs, p(j) = j + 1.1e-4 j^2. Segment 2 starts at
// output 909.0909: A = (0.81 - 1.44) / 4000 = -1.575e-4, p(j) = 1000 + 1.2 j - 1.575e-4 j^2,
// 2000 / 2.1 = 952.381 outputs, so the map ends after output 1861. Values by hand; the
// bound is the float storage of positions up to 2000 (1.2e-4).
TEST(F0Demodulator, WindowIsReadAlongTheGlidingLaw) {
  std::vector<float> const w = ramp(4000);
  double const pos[] = {0, 1000, 2000}, v[] = {1.0, 1.2, 0.9};
  std::vector<float> out(kB, -1.0f);
  readAlongMap(w.data(), 4000, pos, v, 3, out.data(), kB);
  struct Case {
    int k;
    double p;
  } const cases[] = {
      {0, 0.0},
      {100, 101.1},
      {500, 527.5},
      {909, 999.8909},       // 909 + 1.1e-4 x 909^2
      {910, 1001.090779},    // j = 0.909091
      {1861, 1999.575290},   // j = 951.909091
      {1862, 0.0},           // past the map
      {kB - 1, 0.0},
  };
  for (Case const& c : cases) EXPECT_NEAR(out[c.k], c.p, 1e-3) << "output " << c.k;

  // A window shorter than the map reads 0 past its end, and interpolates towards 0 on its
  // last sample: positions above 1500 give 0.
  std::vector<float> shortOut(kB);
  readAlongMap(w.data(), 1500, pos, v, 3, shortOut.data(), kB);
  for (int k = 0; k < 1861; ++k) {
    if (out[k] < 1499) {
      EXPECT_EQ(shortOut[k], out[k]) << k;
    } else if (out[k] >= 1500) {
      EXPECT_EQ(shortOut[k], 0.0f) << k;
    }
  }
}

// The vibrato tone's periods vary by about 170 cents over the frame; read along its f0 track
// (one map point a hop, rate f0(centre) / f0) its f0 is f0(centre) times the mean 1 / v that
// keeps the frame's length. The piecewise-linear map between points 256 samples apart is
// off the true 1 / f0 by at most h^2 / 8 |d2v/dt2| = (5.8 ms)^2 / 8 x 85 / s^2 = 3.6e-4
// (0.6 cent); the 50 dB kernel's images move a zero crossing by at most 0.003 / 2 pi of a
// period on either end (1 cent); limit 3 cents for every period away from the frame's ends.
TEST(F0Demodulator, VibratoToneBecomesSteady) {
  Rig rig;
  std::vector<float> const x = vibratoTone(), w = hann(kB);
  double const f0 = vibratoF0(kB / 2);
  std::vector<double> pos, v;
  for (int n = 0; n <= kB; n += kHop) {
    pos.push_back(n);
    v.push_back(f0 / vibratoF0(n));
  }
  // The mean of 1 / v, segment by segment: the rates' scale.
  double s = 0;
  for (size_t i = 1; i < pos.size(); ++i) s += (pos[i] - pos[i - 1]) * 2 / (v[i - 1] + v[i]);
  s /= kB;
  double const want = f0 * s;

  std::vector<double> const before = periods(x.data(), 100, kB - 100);
  double spread = 0;
  for (double p : before) spread = std::max(spread, std::fabs(cents(kSr / p, f0)));
  ASSERT_GT(spread, 40) << "the test tone must move";  // about +-60 cents over the measured part

  std::vector<float> y(kB, 7.0f), wy(kB, 7.0f);
  ASSERT_TRUE(rig.demod.demodulate(x.data(), kB, pos.data(), v.data(), static_cast<int>(pos.size()), w.data(), kB,
                                   y.data(), wy.data()));
  std::vector<double> const after = periods(y.data(), 100, kB - 100);
  ASSERT_GE(after.size(), 8u);
  double worst = 0;
  for (double p : after) worst = std::max(worst, std::fabs(cents(kSr / p, want)));
  EXPECT_LE(worst, 3.0) << "f0 " << want;
  // The frame keeps its length: the tone runs up to its last samples.
  int last = kB - 1;
  while (last > 0 && y[last] == 0) --last;
  EXPECT_GE(last, kB - 2);
}

// The signal and the window are read at the same positions: a sine of 100-sample period
// resampled by the kernel against the sine at the ramp window's read-back positions. The
// kernel's 50 dB stop band and pass-band ripple bound the difference to about 0.0032 of the
// amplitude; half a sample of offset would show as 0.03.
TEST(F0Demodulator, SignalAndWindowLineUp) {
  Rig rig;
  std::vector<float> x(kB);
  for (int n = 0; n < kB; ++n) x[n] = static_cast<float>(std::sin(2 * kPi * n / 100));
  std::vector<float> const w = ramp(kB + 1);
  double const pos[] = {0, 700, 1400, kB}, v[] = {0.9, 1.1, 1.05, 0.8};
  std::vector<float> y(kB), wy(kB);
  ASSERT_TRUE(rig.demod.demodulate(x.data(), kB, pos, v, 4, w.data(), kB + 1, y.data(), wy.data()));
  double worst = 0;
  for (int k = 100; k < kB - 100; ++k) worst = std::max(worst, std::fabs(y[k] - std::sin(2 * kPi * wy[k] / 100)));
  EXPECT_LE(worst, 0.01);
  // The scaled rates read the whole frame in about as many outputs: the last read position
  // lies within a sample or two of the end.
  EXPECT_GT(*std::max_element(wy.begin(), wy.end()), kB - 3);
}

// Maps the resampler cannot follow, and frames longer than the connected size, are left as
// they were, for the caller to rate as is.
TEST(F0Demodulator, RefusesMapsWithoutRate) {
  Rig rig;
  std::vector<float> const x(5000, 0.5f), w = hann(5000);
  struct Case {
    char const* name;
    int b;
    std::vector<double> pos, v;
  } const cases[] = {
      {"one point", kB, {0}, {1}},
      {"a rate of 0", kB, {0, 1024, 2048}, {1, 0, 1}},
      {"a negative rate", kB, {0, 2048}, {-1, 1}},
      {"an infinite rate", kB, {0, 2048}, {1, HUGE_VAL}},
      {"5000 samples into 4096", 5000, {0, 5000}, {1, 1.01}},
  };
  for (Case const& c : cases) {
    std::vector<float> y(c.b, 7.0f), wy(c.b, 7.0f);
    EXPECT_FALSE(rig.demod.demodulate(x.data(), c.b, c.pos.data(), c.v.data(), static_cast<int>(c.pos.size()),
                                      w.data(), c.b, y.data(), wy.data()))
        << c.name;
    EXPECT_EQ(std::count(y.begin(), y.end(), 7.0f), c.b) << c.name;
    EXPECT_EQ(std::count(wy.begin(), wy.end(), 7.0f), c.b) << c.name;
  }
}

// After connection frames of changing maps, lengths and point counts allocate nothing.
TEST(F0Demodulator, FramesAllocateNothing) {
  Rig rig;
  std::vector<float> const x = vibratoTone(), w = hann(kB);
  std::vector<float> y(kB), wy(kB);
  std::vector<double> pos, v;
  pos.reserve(32);
  v.reserve(32);
  qln_test::AllocationCounter counter;
  for (int frame = 0; frame < 12; ++frame) {
    int const b = frame % 2 ? kB : kB / 2, hop = frame % 3 ? 128 : 512;
    pos.clear();
    v.clear();
    for (int n = 0; n <= b; n += hop) {
      pos.push_back(n);
      v.push_back(1.0 + 0.04 * std::sin(frame + n * 0.01));
    }
    EXPECT_TRUE(rig.demod.demodulate(x.data(), b, pos.data(), v.data(), static_cast<int>(pos.size()), w.data(), b,
                                     y.data(), wy.data()));
  }
  EXPECT_EQ(counter.count(), 0);
}
