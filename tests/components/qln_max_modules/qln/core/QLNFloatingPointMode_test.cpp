// The floating-point mode guard: a denormal product is flushed to zero and rounding is to
// nearest inside it; outside, the caller's flush and rounding settings are as before.
#include "qln/core/QLNFloatingPointMode.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>

using QLN_NAMESPACE::qln_internal::QLNFloatingPointMode;

namespace {
// Through volatile operands, so the compiler cannot fold the product at compile time.
float denormalProduct() {
  volatile float a = 1e-20f, b = 1e-20f;
  return a * b;  // 1e-40: below FLT_MIN, a denormal unless flushed
}
float oneThird() {
  volatile float one = 1.0f, three = 3.0f;
  return one / three;
}
bool flushes() { return denormalProduct() == 0.0f; }
}  // namespace

TEST(FloatingPointMode, FlushesDenormalsInsideAndRestoresOutside) {
  ASSERT_FALSE(flushes()) << "the test process itself starts with flush-to-zero";
  EXPECT_EQ(std::fpclassify(denormalProduct()), FP_SUBNORMAL);
  {
    QLNFloatingPointMode guard("test");
    EXPECT_STREQ(guard.label(), "test");
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__)
    EXPECT_TRUE(flushes());
#endif
    {
      QLNFloatingPointMode inner("nested");  // a nested entry point gives back the outer mode
    }
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__)
    EXPECT_TRUE(flushes());
#endif
  }
  EXPECT_FALSE(flushes());
}

TEST(FloatingPointMode, RoundsToNearestInsideAndGivesTheCallersRoundingBack) {
  int const before = std::fegetround();
  float const nearest = oneThird();
  ASSERT_EQ(std::fesetround(FE_DOWNWARD), 0);
  float const downward = oneThird();
  ASSERT_NE(downward, nearest);  // 1/3 is not a float: the two modes differ in the last bit
  {
    QLNFloatingPointMode guard("test");
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    EXPECT_EQ(oneThird(), nearest);
  }
  EXPECT_EQ(std::fegetround(), FE_DOWNWARD);
  EXPECT_EQ(oneThird(), downward);
  std::fesetround(before);
}

TEST(FloatingPointMode, StatusFlagsRaisedInsideStay) {
  std::feclearexcept(FE_ALL_EXCEPT);
  {
    QLNFloatingPointMode guard("test");
    volatile float one = 1.0f, three = 3.0f;
    volatile float q = one / three;
    (void)q;
  }
  EXPECT_TRUE(std::fetestexcept(FE_INEXACT));
}
