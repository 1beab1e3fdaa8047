// The four-lane logarithm against a double-precision reference, its limits, and the array
// form's scalar tail.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "lorvek/lorvek_fast_math.h"

using lorvek::fastmath::kLogFloor;
using lorvek::fastmath::log_floats;

namespace {
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
}  // namespace

// The polynomial is accurate to about 1e-7 on its reduced interval; with the reduction and the
// roundings of float arithmetic a few float ulps (2^-23 = 1.2e-7) of max(1, |ln x|) remain.
TEST(FastMath, FourLaneLogarithmFollowsTheDoubleReference) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> logExp(-82.5f, 88.0f);
  std::vector<float> x(4001), y(4001);
  for (float& v : x) v = std::exp(logExp(gen));
  log_floats(x.data(), y.data(), static_cast<int>(x.size()));
  for (size_t i = 0; i < x.size(); ++i) {
    double const ref = std::log(static_cast<double>(x[i]));
    ASSERT_NEAR(y[i], ref, 2.5e-7 * std::fmax(1.0, std::fabs(ref))) << x[i];
  }
}

TEST(FastMath, LogarithmLimitsAreTheSameInBothLanesAndTheTail) {
  // Logarithm: floored arguments, NaN for negative ones and NaN, infinity kept, 1 -> 0; the
  // same values through a group of four and through the tail of a 5-element array.
  float const logIn[] = {0.0f, 1e-38f, -1.0f, kNaN, kInf, 1.0f, 1.23f, 1.2300001f};
  for (float x : logIn) {
    SCOPED_TRACE(x);
    float lane[5] = {x, x, x, x, x}, res[5];
    log_floats(lane, res, 5);
    if (!(x >= 0.0f)) {
      EXPECT_TRUE(std::isnan(res[0]) && std::isnan(res[4]));
      continue;
    }
    if (std::isinf(x)) {
      EXPECT_EQ(res[0], kInf);
      EXPECT_EQ(res[4], kInf);
      continue;
    }
    double const ref = std::log(std::fmax(static_cast<double>(x), static_cast<double>(kLogFloor)));
    EXPECT_NEAR(res[0], ref, 2.5e-7 * std::fmax(1.0, std::fabs(ref)));
    EXPECT_NEAR(res[4], ref, 2.5e-7 * std::fmax(1.0, std::fabs(ref)));
  }
}
