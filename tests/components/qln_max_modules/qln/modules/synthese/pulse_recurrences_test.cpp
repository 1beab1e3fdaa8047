// The pulse's recurrences taken eight partials and both sides at a time: bit for bit the sums
// of one partial after the other, the cosines they stand for, and nothing written outside; the
// centred taper's factors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qln/modules/synthese/pulse_recurrences.h"

using namespace QLN_NAMESPACE;

namespace {

struct Partials {
  std::vector<float> kappa, y0, below, above;
  std::vector<double> w, phi, theta;
};

// Partials as the delay search makes them: y(k) = w cos(phi + k theta).
Partials partials(int count, std::mt19937& rng) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Partials p;
  for (int g = 0; g < count; ++g) {
    double const w = 0.1 + unit(rng), phi = 2 * M_PI * unit(rng), theta = 0.01 + 0.5 * unit(rng);
    p.w.push_back(w);
    p.phi.push_back(phi);
    p.theta.push_back(theta);
    p.kappa.push_back(static_cast<float>(2 * std::cos(theta)));
    p.y0.push_back(static_cast<float>(w * std::cos(phi)));
    p.below.push_back(static_cast<float>(w * std::cos(phi - theta)));
    p.above.push_back(static_cast<float>(w * std::cos(phi + theta)));
  }
  return p;
}

TEST(PulseRecurrences, BothSidesAtOnceGiveTheSumsOfOnePartialAfterTheOther) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> start(-1.0f, 1.0f);
  constexpr int kGuard = 3;
  // Both register widths where the processor has the wide one; H across their blocks of steps.
  std::vector<bool> widths = {false};
  if (pulse_recurrences::avxAvailable()) widths.push_back(true);
  for (bool avx : widths)
    for (int count = 1; count <= pulse_recurrences::kLanes; ++count)
      for (int H : {1, 2, 3, 4, 5, 7, 8, 9, 11, 16, 17, 64, 301}) {
        SCOPED_TRACE(std::string(avx ? "wide" : "narrow") + ", count " + std::to_string(count) + ", H " +
                     std::to_string(H));
        Partials const p = partials(count, rng);
        std::vector<float> fast(2 * (H + kGuard) + 1);
        for (float& v : fast) v = start(rng);
        std::vector<float> slow = fast, before = fast;
        float* const cf = fast.data() + H + kGuard;
        float* const cs = slow.data() + H + kGuard;
        pulse_recurrences::addBothSides(cf, H, count, p.kappa.data(), p.y0.data(), p.below.data(), p.above.data(),
                                        avx);
        pulse_recurrences::addOneSide(cs, 1, H, count, p.kappa.data(), p.y0.data(), p.below.data());
        pulse_recurrences::addOneSide(cs, -1, H, count, p.kappa.data(), p.y0.data(), p.above.data());
        EXPECT_EQ(0, std::memcmp(fast.data(), slow.data(), fast.size() * sizeof(float)));
        // The centre and the places beyond either side are not the recurrences' to touch.
        for (int k : {0, H + 1, H + kGuard, -H - 1, -H - kGuard}) {
          int const i = k + H + kGuard;
          EXPECT_EQ(before[i], fast[i]) << "place " << k;
        }
        // Each side adds the partials' cosines. A recurrence's error grows as its rounded
        // kappa's frequency error, about k 2^-24 w / sin(theta) by place k (four times that
        // allowed), with a few ulps for the sum at each place.
        double drift = 0;
        for (int g = 0; g < count; ++g) drift += p.w[g] / std::sin(p.theta[g]);
        for (int k = 1; k <= H; ++k)
          for (int side : {1, -1}) {
            double exact = before[side * k + H + kGuard];
            for (int g = 0; g < count; ++g) exact += p.w[g] * std::cos(p.phi[g] + side * k * p.theta[g]);
            EXPECT_NEAR(exact, cf[side * k], std::ldexp((2 + k) * drift + count + 2, -22)) << "place " << side * k;
          }
      }
}

// Each place k of either side scaled by 1 - 0.1 k / H, the product taken in double and rounded
// once to float; the centre and the places beyond the ends left alone.
TEST(PulseRecurrences, TaperScalesEachSideTowardsNineTenthsAtItsEnd) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  constexpr int kGuard = 2;
  for (bool avx : {false, pulse_recurrences::avxAvailable()}) {
    for (int H : {1, 2, 3, 4, 5, 7, 8, 9, 10, 615}) {
      SCOPED_TRACE(std::string(avx ? "four" : "two") + " places a step, H " + std::to_string(H));
      std::vector<float> v(2 * (H + kGuard) + 1);
      for (float& x : v) x = value(rng);
      std::vector<float> const before = v;
      float* const c = v.data() + H + kGuard;
      float const* const b = before.data() + H + kGuard;
      pulse_recurrences::taper(c, H, avx);
      for (int k = 1; k <= H; ++k)
        for (int side : {1, -1}) {
          double const t = 1.0 - 0.1 * k / H;
          EXPECT_EQ(static_cast<float>(static_cast<double>(b[side * k]) * t), c[side * k]) << "place " << side * k;
        }
      for (int k : {0, H + 1, H + kGuard, -H - 1, -H - kGuard}) EXPECT_EQ(b[k], c[k]) << "place " << k;
      EXPECT_NEAR(0.9 * b[H], c[H], 1e-6);
    }
  }
}

}  // namespace
