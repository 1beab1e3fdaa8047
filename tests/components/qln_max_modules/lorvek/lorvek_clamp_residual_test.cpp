// The four-lane residual step against the plain loop: the same bits for every element and the
// same maximum, over lengths that leave every tail and with NaN, -0 and negative differences.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "lorvek/lorvek_clamp_residual.h"

using lorvek::sig_proc::clampResidual;
using lorvek::sig_proc::clampResidualPlain;

namespace {

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ClampResidual, FourLanesGiveThePlainLoopsValuesAndMaximum) {
  float const nan = std::numeric_limits<float>::quiet_NaN();
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> u(-2.f, 2.f);
  for (int n : {0, 1, 3, 4, 5, 7, 8, 9, 513}) {
    for (int variant = 0; variant < 3; ++variant) {
      std::vector<float> t(n), c(n);
      for (int j = 0; j < n; ++j) {
        t[j] = u(gen);
        c[j] = u(gen);
      }
      if (variant == 1 && n >= 3) {
        // A NaN difference, a -0 difference (0 - 0 rounds to +0, -0 - +0 gives -0) and the
        // largest value in the scalar tail.
        t[n / 2] = nan;
        t[0] = -0.f;
        c[0] = 0.f;
        t[n - 1] = 100.f;
        c[n - 1] = 0.f;
      }
      if (variant == 2)
        for (int j = 0; j < n; ++j) c[j] = t[j] + 1.f;  // every difference negative: maximum 0
      std::vector<float> a = t, b = t;
      float const fast = clampResidual(a.data(), c.data(), n);
      float const plain = clampResidualPlain(b.data(), c.data(), n);
      EXPECT_TRUE(sameBits(fast, plain)) << "n " << n << " variant " << variant << ": " << fast << " vs " << plain;
      for (int j = 0; j < n; ++j)
        ASSERT_TRUE(sameBits(a[j], b[j])) << "n " << n << " variant " << variant << " element " << j;
      if (variant == 1 && n >= 3) {
        EXPECT_TRUE(std::isnan(a[n / 2]));
        EXPECT_EQ(fast, 100.f);
      }
      if (variant == 2) {
        EXPECT_TRUE(sameBits(fast, 0.f));
      }
    }
  }
}

}  // namespace
