// The vector exponential: the four-wide polynomial form against the standard exponential over
// the whole finite range, its saturation bounds, NaN, the scalar tail, strides and sign.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "lorvek/lorvek_vexp.h"

using lorvek::sig_proc::exp_vec;

TEST(ExpVec, PolynomialFormWithinAMillionthOfExpf) {
  // Dense over [-87, 88]: every reduction interval of ln 2 is visited many times.
  int const n = 1 << 20;
  std::vector<float> x(n), y(n);
  for (int i = 0; i < n; ++i) x[i] = -87.0f + 175.0f * float(i) / float(n - 1);
  exp_vec(x.data(), 1, y.data(), 1, n, 1.0f, true);
  double worst = 0;
  for (int i = 0; i < n; ++i) {
    double const ref = std::exp(x[i]);  // float argument, float result
    worst = std::max(worst, std::fabs(y[i] - ref) / ref);
  }
  EXPECT_LE(worst, 1e-6);
}

TEST(ExpVec, BoundsNaNTailStrideAndSign) {
  float const inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> x{-87.33654f, -100.0f, -inf, 88.72283f, 100.0f, inf, nan, 0.0f};
  std::vector<float> y(8, -1.0f);
  exp_vec(x.data(), 1, y.data(), 1, 8, 1.0f, true);
  EXPECT_EQ(y[0], 0.0f);
  EXPECT_EQ(y[1], 0.0f);
  EXPECT_EQ(y[2], 0.0f);
  EXPECT_EQ(y[3], inf);
  EXPECT_EQ(y[4], inf);
  EXPECT_EQ(y[5], inf);
  EXPECT_TRUE(std::isnan(y[6]));
  EXPECT_NEAR(y[7], 1.0f, 1e-6f);
  // Just inside the bounds the values are finite and near the standard ones.
  float const in[4] = {std::nextafter(-87.33654f, 0.0f), std::nextafter(88.72283f, 0.0f), -1.0f, 1.0f};
  float out[4];
  exp_vec(in, 1, out, 1, 4, 1.0f, true);
  for (int k = 0; k < 4; ++k) {
    EXPECT_GT(out[k], 0.0f);
    EXPECT_LT(out[k], inf);
    EXPECT_NEAR(out[k] / std::exp(in[k]), 1.0, 2e-6) << k;
  }

  // Six values with stride 2, negated: four by the polynomial, two (the tail) by std::exp;
  // the skipped elements stay.
  std::vector<float> s{0.5f, 9.f, -2.0f, 9.f, 3.0f, 9.f, 1.25f, 9.f, -0.75f, 9.f, 7.0f, 9.f};
  exp_vec(s.data(), 2, s.data(), 2, 6, -1.0f, true);
  float const args[6] = {0.5f, -2.0f, 3.0f, 1.25f, -0.75f, 7.0f};
  for (int k = 0; k < 6; ++k) {
    EXPECT_NEAR(s[2 * k] / std::exp(-args[k]), 1.0, 1e-6) << k;
    EXPECT_EQ(s[2 * k + 1], 9.0f);
  }
  EXPECT_EQ(s[8], std::exp(0.75f)) << "the tail is the standard exponential";
  EXPECT_EQ(s[10], std::exp(-7.0f));

  // Without the vector form every value is the standard exponential.
  std::vector<float> plain(x.begin(), x.end());
  exp_vec(plain.data(), 1, plain.data(), 1, 8, 1.0f, false);
  EXPECT_EQ(plain[0], std::exp(-87.33654f));
  EXPECT_EQ(plain[7], 1.0f);
}
