// The single-precision error function against the library's double-precision erf, and its
// inverse: round trip through erf, its limits and the fatal refusal of confidences below -0.7.

#include "qln/modules/analyse/fft/f_erf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qln/foundations/QLNError.h"

using namespace QLN_NAMESPACE;

TEST(ErfInv, InvertsErfToTheAccuracyOfItsApproximations) {
  // Without a refinement step both rational approximations stay within 1e-3 of the inverse,
  // on either side of their boundary at 0.7.
  for (float q = -0.7f; q < 0.9999f; q += 0.0125f) {
    SCOPED_TRACE(q);
    float const x = f_erfinv(q);
    EXPECT_TRUE(std::isfinite(x));
    EXPECT_NEAR(std::erf(double(x)), q, 1e-3);
  }
  EXPECT_NEAR(std::erf(double(f_erfinv(0.70001f))), 0.70001, 1e-3);
}

TEST(Erf, MatchesTheDoublePrecisionErfInEveryRangeAndIsOdd) {
  // The rational approximations are accurate far beyond float; what remains is single-precision
  // evaluation, a few ulps of values below 1.
  for (float x : {0.0f, 1e-6f, 0.1f, 0.3f, 0.46875f, 0.46876f, 0.8f, 1.5f, 2.5f, 3.9f, 4.0f, 4.1f, 6.0f, 30.0f}) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(f_erf(x), std::erf(double(x)), 4 * std::numeric_limits<float>::epsilon());
    EXPECT_EQ(f_erf(-x), -f_erf(x));
  }
  EXPECT_EQ(f_erf(0.0f), 0.0f);
}

TEST(ErfInv, KnownValuesAndLimits) {
  EXPECT_EQ(f_erfinv(0.0f), 0.0f);
  // The two-sided 95 % quantile of the normal distribution is 1.959964 = sqrt(2) erfinv(0.95);
  // the tail approximation gives erfinv(0.95) to four decimals.
  EXPECT_NEAR(f_erfinv(0.95f), 1.3859f, 5e-5f);
  EXPECT_NEAR(1.4142135f * f_erfinv(0.95f), 1.959964, 1e-4);
  EXPECT_EQ(f_erfinv(1.0f), std::numeric_limits<float>::max());
  EXPECT_EQ(f_erfinv(2.0f), std::numeric_limits<float>::max());
  EXPECT_LT(f_erfinv(-0.1f), 0.0f);
  EXPECT_FLOAT_EQ(f_erf(7.0710678f), 1.0f);
}

TEST(ErfInv, ConfidenceBelowTheCentralRangeStopsTheEngine) {
  try {
    f_erfinv(-0.9f);
    FAIL() << "accepted";
  } catch (KernelExitError const& e) {
    EXPECT_EQ(e.getCode(), -42);
    EXPECT_NE(std::string(e.what()).find("erfinv not defined for negative confidence"), std::string::npos);
  }
}
