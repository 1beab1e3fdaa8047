// The first place of a run's largest value four lanes at a time against the plain walk: runs
// of every length and offset with ties, signed zeros, infinities and NaN.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "qln/modules/synthese/first_max.h"

using namespace QLN_NAMESPACE;

namespace {

TEST(FirstMax, FourLanesAtATimeFindTheWalksIndex) {
  std::mt19937 rng(5);
  float const inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // Few distinct values, so ties are common; the specials are dropped in now and then.
  std::vector<float> const values = {-2.0f, -1.0f, -0.0f, 0.0f, 0.5f, 1.0f, 3.0f};
  std::vector<float> const specials = {inf, -inf, nan, -0.0f, 0.0f};
  std::uniform_int_distribution<int> pick(0, static_cast<int>(values.size()) - 1), special(0, 40);
  std::vector<int> lengths;
  for (int n = 1; n <= 41; ++n) lengths.push_back(n);
  // Past a few steps of both loops, the pulse's lengths among them.
  for (int n : {63, 64, 65, 100, 257, 1201}) lengths.push_back(n);
  for (int n : lengths)
    for (int first : {0, 1, 3}) {
      for (int trial = 0; trial < 30; ++trial) {
        std::vector<float> z(first + n + 2, 9.0f);  // larger values outside the run
        for (int k = first; k < first + n; ++k) {
          int const s = special(rng);
          // Every other trial without NaN, so that long runs reach the lanes too.
          bool const drawn = s < static_cast<int>(specials.size()) && !(trial % 2 == 1 && std::isnan(specials[s]));
          z[k] = drawn ? specials[s] : values[pick(rng)];
        }
        int const last = first + n - 1;
        ASSERT_EQ(first_max::byWalk(z.data(), first, last), first_max::index(z.data(), first, last))
            << "length " << n << ", offset " << first << ", trial " << trial;
      }
    }
}

TEST(FirstMax, TheWalkKeepsTheFirstOfEqualLargestValues) {
  struct Case {
    std::vector<float> z;
    int expected;
  };
  float const nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<Case> const cases = {
      {{1, 3, 2, 3, 0, 0, 0, 0, 3}, 1},
      {{-0.0f, 0.0f, -1, -1, -1, -1, -1, -1}, 0},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 5}, 9},
      {{nan, 1, 2, 3, 4, 5, 6, 7, 8}, 0},  // nothing is greater than NaN
      {{1, nan, 2, 0, 0, 0, 0, 0, 0}, 2},
  };
  for (Case const& c : cases) {
    int const last = static_cast<int>(c.z.size()) - 1;
    EXPECT_EQ(c.expected, first_max::byWalk(c.z.data(), 0, last));
    EXPECT_EQ(c.expected, first_max::index(c.z.data(), 0, last));
  }
}

}  // namespace
