// The power-matching gain of overlap-added blocks on grains made here: copies of one sine pass
// unchanged, grains of unrelated noise get the grains' power back, and the gain returns to 1
// without a step once it stops counting.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "qln/modules/synthese/coherence_gain.h"

using namespace QLN_NAMESPACE;

namespace {
constexpr int kL = 1024, kHop = 128, kFrames = 40000;

// The block sums of Hann-weighted grains of length kL every kHop samples, each grain g_m =
// w_m^2 x_m with x_m from `source(m, n)`: the output divided by the window sum, and the sums
// the gain reads.
struct Sums {
  std::vector<float> out, power, win, quad;
};
template <class Source>
Sums overlapAdd(Source&& source) {
  Sums s;
  std::vector<float> ola(kFrames, 0.0f);
  s.power.assign(kFrames, 0.0f);
  s.win.assign(kFrames, 0.0f);
  s.quad.assign(kFrames, 0.0f);
  for (int m = 0; m * kHop + kL <= kFrames; ++m)
    for (int i = 0; i < kL; ++i) {
      int const n = m * kHop + i;
      float const w = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / kL));
      float const g = w * w * static_cast<float>(source(m, n));
      ola[n] += g;
      s.power[n] += g * g;
      s.win[n] += w * w;
      s.quad[n] += w * w * w * w;
    }
  s.out.resize(kFrames);
  for (int n = 0; n < kFrames; ++n) s.out[n] = s.win[n] > 0.0f ? ola[n] / s.win[n] : 0.0f;
  return s;
}

// The samples [kL, kFrames - kL), where every grain's neighbours are all there, in blocks of 256.
void applyInBlocks(CoherenceGain& gain, Sums& s, bool count, int from = kL, int to = kFrames - kL) {
  for (int a = from; a < to; a += 256) {
    int const d = std::min(256, to - a);
    gain.apply(s.out.data() + a, s.power.data() + a, s.win.data() + a, s.quad.data() + a, d, count);
  }
}

double meanSquare(std::vector<float> const& x, int from, int to) {
  double e = 0.0;
  for (int n = from; n < to; ++n) e += double(x[n]) * x[n];
  return e / (to - from);
}
}  // namespace

// Grains that are windowed copies of one sine add in phase: the divided block is the sine, and
// the gain leaves it within rounding (1e-5 of its amplitude), whether it counts or not.
TEST(CoherenceGain, GrainsOfOneSignalPassUnchanged) {
  for (bool count : {true, false}) {
    Sums s = overlapAdd([](int, int n) { return 0.5 * std::sin(2 * M_PI * 0.0113 * n); });
    std::vector<float> const before = s.out;
    CoherenceGain gain;
    gain.setSpan(256);
    applyInBlocks(gain, s, count);
    for (int n = kL; n < kFrames - kL; ++n) ASSERT_NEAR(s.out[n], before[n], 5e-6) << "sample " << n;
  }
}

// Grains of unrelated white noise (each its own draw) add in power: with eight overlapping the
// divided block is 6 dB below the noise. The gain gives back the grains' power, within 0.2 dB
// over 35000 samples, where the spread of the mean square of noise smoothed over 256 samples
// is far smaller; without counting it leaves the block as it is.
TEST(CoherenceGain, GrainsOfUnrelatedNoiseGetTheirPowerBack) {
  std::mt19937 gen(5);
  std::normal_distribution<double> white(0.0, 1.0);
  std::vector<double> draws(static_cast<size_t>(kFrames / kHop + 1) * kL);
  for (double& v : draws) v = white(gen);
  auto source = [&](int m, int n) { return draws[static_cast<size_t>(m) * kL + (n - m * kHop)]; };
  Sums s = overlapAdd(source);
  double const divided = 10 * std::log10(meanSquare(s.out, kL, kFrames - kL));
  EXPECT_NEAR(divided, 10 * std::log10(35.0 / 128 * 8 / 9), 0.2) << "the block before the gain";
  CoherenceGain gain;
  gain.setSpan(256);
  applyInBlocks(gain, s, true);
  EXPECT_NEAR(10 * std::log10(meanSquare(s.out, 2 * kL, kFrames - kL)), 0.0, 0.2);

  Sums t = overlapAdd(source);
  std::vector<float> const before = t.out;
  CoherenceGain idle;
  idle.setSpan(256);
  applyInBlocks(idle, t, false);
  EXPECT_EQ(t.out, before);
}

// Counting stopped after a stretch of unrelated grains: the gain falls back to 1 from where it
// stood, never rising on the way, and is 1 within 1 % after ten spans (e^-10 of the way left).
TEST(CoherenceGain, ReturnsToOneWithoutAStepOnceItStopsCounting) {
  std::mt19937 gen(9);
  std::normal_distribution<double> white(0.0, 1.0);
  std::vector<double> draws(static_cast<size_t>(kFrames / kHop + 1) * kL);
  for (double& v : draws) v = white(gen);
  Sums s = overlapAdd([&](int m, int n) { return draws[static_cast<size_t>(m) * kL + (n - m * kHop)]; });
  std::vector<float> const before = s.out;
  CoherenceGain gain;
  gain.setSpan(256);
  int const half = kFrames / 2;
  applyInBlocks(gain, s, true, kL, half);
  applyInBlocks(gain, s, false, half, kFrames - kL);
  double last = std::fabs(s.out[half - 1] / before[half - 1]);
  EXPECT_GT(last, 1.5) << "the gain before counting stopped";
  for (int n = half; n < half + 10 * 256; ++n) {
    if (std::fabs(before[n]) < 1e-3f) continue;
    double const g = s.out[n] / before[n];
    ASSERT_GT(g, 0.0);
    ASSERT_LT(g - last, 1e-6) << "sample " << n << ": the gain rises";
    last = g;
  }
  for (int n = half + 10 * 256; n < kFrames - kL; ++n) {
    if (std::fabs(before[n]) > 1e-3f) {
      ASSERT_NEAR(s.out[n] / before[n], 1.0, 0.01) << "sample " << n;
    }
  }
}

// Silence stays silence: no NaN from a ratio of zeros, and a later signal in phase passes.
TEST(CoherenceGain, SilenceStaysSilentAndFinite) {
  Sums s = overlapAdd([](int, int n) { return n < kFrames / 2 ? 0.0 : 0.25 * std::sin(0.05 * n); });
  std::vector<float> const before = s.out;
  CoherenceGain gain;
  gain.setSpan(256);
  applyInBlocks(gain, s, true);
  for (int n = kL; n < kFrames - kL; ++n) {
    ASSERT_TRUE(std::isfinite(s.out[n])) << "sample " << n;
    ASSERT_NEAR(s.out[n], before[n], 5e-6) << "sample " << n;
  }
}
