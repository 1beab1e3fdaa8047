// The single-precision inverse error function: round trip through erf, its limits and the
// fatal refusal of confidences below -0.7.

#include "qln/modules/analyse/fft/f_erf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qln/foundations/QLNError.h"

using namespace QLN_NAMESPACE;

TEST(ErfInv, InvertsErfToSinglePrecision) {
  for (float q = -0.7f; q < 0.9999f; q += 0.0125f) {
    SCOPED_TRACE(q);
    float const x = f_erfinv(q);
    // The Newton steps converge to the double root; the result is that root rounded to a
    // float, so erf of it is q within the slope times half a float step, plus rounding of q.
    double const slope = 2.0 / std::sqrt(M_PI) * std::exp(-double(x) * x);
    double const tolerance = slope * std::abs(x) * std::numeric_limits<float>::epsilon() + 2 * std::numeric_limits<float>::epsilon();
    EXPECT_NEAR(std::erf(double(x)), q, tolerance);
  }
}

TEST(ErfInv, KnownValuesAndLimits) {
  EXPECT_EQ(f_erfinv(0.0f), 0.0f);
  // The two-sided 95 % quantile of the normal distribution is 1.959964 = sqrt(2) erfinv(0.95).
  EXPECT_NEAR(1.4142135f * f_erfinv(0.95f), 1.959964, 1e-5);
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
