// The four- and eight-lane residual steps against the plain loop: the same bits for every element
// and the same maximum, over lengths that leave every tail and with NaN, -0 and negative differences.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "lorvek/lorvek_clamp_residual.h"

using namespace lorvek::sig_proc;

namespace {

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Form {
  char const* name;
  float (*clamp)(float*, float const*, int);
};

TEST(ClampResidual, LanesGiveThePlainLoopsValuesAndMaximum) {
  std::vector<Form> forms = {{"chosen", &clampResidual<float>}};
#ifdef LORVEK_CLAMP_RESIDUAL_SSE
  forms.push_back({"four lanes", &clampResidualSse});
#endif
#ifdef LORVEK_CLAMP_RESIDUAL_AVX
  if (QLN_NAMESPACE::cpu_features::avx()) forms.push_back({"eight lanes", &clampResidualAvx});
#endif
  float const nan = std::numeric_limits<float>::quiet_NaN();
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> u(-2.f, 2.f);
  for (Form const& form : forms)
    for (int n : {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 23, 513}) {
      SCOPED_TRACE(form.name);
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
        float const fast = form.clamp(a.data(), c.data(), n);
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
