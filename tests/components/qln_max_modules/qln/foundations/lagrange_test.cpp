// Four-point peak interpolation against known peaks, including samples without a peak.

#include "qln/foundations/lagrange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../test_support/ErrfileCapture.h"
#include "qln/core/QLNLibrary.h"

using namespace QLN_NAMESPACE;
using qln_internal::lagrange;

TEST(Lagrange, PeaksOfKnownCurves) {
  initLibrary(false);
  // Tolerances: results are rounded to float, so a few float ulps around values near 1.
  struct Case {
    float y[4];
    float value, position, tol;
  };
  Case const cases[] = {
      {{-1, 1, 1, -1}, 1.25f, 1.5f, 1e-6f},                         // parabola, linear domain
      {{0, 1, 0, 0}, 1.0563f, 0.7847f, 1e-4f},                      // cubic, 4-digit reference
      {{1, 3, 3, 1}, static_cast<float>(std::pow(3.0, 1.125)), 1.5f, 1e-5f},  // log domain
      // A Gaussian exp(-(t-1.3)^2) is a parabola in the log domain: exact peak.
      {{static_cast<float>(std::exp(-1.69)), static_cast<float>(std::exp(-0.09)), static_cast<float>(std::exp(-0.49)),
        static_cast<float>(std::exp(-2.89))},
       1.f, 1.3f, 1e-5f},
  };
  for (auto const& c : cases) {
    auto const r = lagrange(c.y[0], c.y[1], c.y[2], c.y[3]);
    EXPECT_NEAR(r.first, c.value, c.tol) << c.y[0] << ' ' << c.y[1] << ' ' << c.y[2] << ' ' << c.y[3];
    EXPECT_NEAR(r.second, c.position, c.tol) << c.y[0] << ' ' << c.y[1] << ' ' << c.y[2] << ' ' << c.y[3];
  }
}

TEST(Lagrange, OutOfRangePeakIsReplacedWithAWarning) {
  initLibrary(false);
  qln_test::ErrfileCapture out;
  auto const r = lagrange(0, 1, 2, 2.9f);
  EXPECT_EQ(r.first, 2.f);
  EXPECT_EQ(r.second, 2.f);
  EXPECT_EQ(out.take(), "warn: lagrange replaced peak out of range \n");
}

TEST(Lagrange, SamplesWithoutAPeakGiveTheLargerMiddleSample) {
  initLibrary(false);
  qln_test::ErrfileCapture out;
  struct Case {
    float y[4];
    float value, position;
  };
  Case const cases[] = {
      {{0, 0, 0, 0}, 0, 2},      // silence
      {{2, 2, 2, 2}, 2, 2},      // flat, log domain
      {{0, 1, 2, 3}, 2, 2},      // linear
      {{3, 2, 1, 0}, 2, 1},      // linear, falling
      {{1, 0, 0, 1}, 0, 2},      // a valley
      {{-5, -1, 0, 1}, 0, 2},    // vertex beyond the samples
  };
  for (auto const& c : cases) {
    auto const r = lagrange(c.y[0], c.y[1], c.y[2], c.y[3]);
    EXPECT_TRUE(std::isfinite(r.first) && std::isfinite(r.second));
    EXPECT_EQ(r.first, c.value) << c.y[0] << ' ' << c.y[1] << ' ' << c.y[2] << ' ' << c.y[3];
    EXPECT_EQ(r.second, c.position) << c.y[0] << ' ' << c.y[1] << ' ' << c.y[2] << ' ' << c.y[3];
  }
}
