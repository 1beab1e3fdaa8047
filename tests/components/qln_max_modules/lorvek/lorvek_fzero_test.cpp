// Brent's root finder: roots inside a bracket in either order, and its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lorvek/lorvek_fzero.h"

using lorvek::base_algo::fzero;

TEST(fzero, FindsRootsToTheTolerance) {
  int calls = 0;
  auto cubic = [&calls](double x) {
    ++calls;
    return (x - 1.0) * (x * x + 1.0);
  };
  double const r = fzero(cubic, 3.0, -2.0, 1e-12, 100);
  EXPECT_NEAR(r, 1.0, 1e-12);
  EXPECT_LT(calls, 40);  // superlinear: bisection alone needs over 40 for this bracket
  EXPECT_NEAR(fzero([](double x) { return std::cos(x) - x; }, 0.0, 1.0, 1e-15, 100), 0.7390851332151607, 1e-15);
  EXPECT_EQ(fzero([](double x) { return x; }, 0.0, 5.0, 1e-12, 100), 0.0);  // f(lo) = 0
}

TEST(fzero, RefusesWithInfinity) {
  double const inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(fzero([](double x) { return x * x + 1.0; }, -1.0, 1.0, 1e-12, 100), inf);  // no sign change
  EXPECT_EQ(fzero([](double x) { return x; }, -1.0, 1.0, 1e-12, 0), inf);               // no step allowed
  EXPECT_EQ(fzero([](double x) { return std::atan(x - 0.3); }, -1.0, 1e6, 1e-15, 3), inf);  // too few steps
}
