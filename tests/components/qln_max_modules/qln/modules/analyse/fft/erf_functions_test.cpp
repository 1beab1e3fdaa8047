// The single-precision error function against the library's double-precision erf, and its
// inverse at the confidences the transient detection uses.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "fft_test_support.h"
#include "qln/modules/analyse/fft/erf_functions.h"

using namespace QLN_NAMESPACE;

TEST(ErrorFunction, MatchesTheDoublePrecisionErfInEveryRangeAndIsOdd) {
  // The rational approximations are accurate far beyond float; what remains is single-precision
  // evaluation, a few ulps of values below 1.
  for (float x : {0.0f, 1e-6f, 0.1f, 0.3f, 0.46875f, 0.46876f, 0.8f, 1.5f, 2.5f, 3.9f, 4.0f, 4.1f, 6.0f, 30.0f}) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(f_erf(x), std::erf(double(x)), 4 * FLT_EPSILON);
    EXPECT_EQ(f_erf(-x), -f_erf(x));
  }
  EXPECT_EQ(f_erf(0.0f), 0.0f);
}

TEST(ErrorFunction, InverseAtTheConfidencesOfTransientDetection) {
  EXPECT_NEAR(f_erfinv(0.95f), 1.3859f, 5e-5f);
  EXPECT_EQ(f_erfinv(1.0f), FLT_MAX);
  EXPECT_EQ(f_erfinv(1.5f), FLT_MAX);
  // Without a refinement step both approximations stay within 1e-3 of the true inverse, which
  // f_erf checks independently.
  for (float y : {-0.7f, -0.5f, 0.0f, 0.2f, 0.5f, 0.7f, 0.70001f, 0.8f, 0.9f, 0.99f}) {
    SCOPED_TRACE(y);
    float const v = f_erfinv(y);
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_NEAR(std::erf(double(v)), y, 1e-3);
  }
  EXPECT_LT(f_erfinv(-0.5f), 0.0f);
  qln_test::loadCatalogue();
  EXPECT_NE(qln_test::fatalText([] { f_erfinv(-0.8f); }).find("erfinv not defined for negative confidence"),
            std::string::npos);
}
