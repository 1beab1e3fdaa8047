// One lane of amplitude/phase pairs four bins at a time: bit for bit the one-bin loops at
// strides 1, 2 and 3 and sizes around the groups, with zeros, infinities and NaN among the
// values, the other lane untouched and nothing read or written past the lane's last value.
#include "qln/modules/peaks/pair_lanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace QLN_NAMESPACE;

namespace {

float const kInf = std::numeric_limits<float>::infinity();
float const kNaN = std::numeric_limits<float>::quiet_NaN();

// NaN against NaN of any sign: which operand's NaN a product passes on is the compiler's
// choice of operand order, in the reference loop as in the code.
bool sameBits(float a, float b) { return (a != a && b != b) || std::memcmp(&a, &b, sizeof a) == 0; }

// n values at the given stride in a buffer that ends right after the last one; the other
// places hold distinct markers.
std::vector<float> laneBuffer(int n, int stride, bool specials, std::mt19937& rng) {
  std::uniform_real_distribution<float> u(0.0f, 4.0f);
  std::uniform_int_distribution<int> pick(0, 9);
  std::vector<float> b(n == 0 ? 0 : static_cast<size_t>((n - 1) * stride + 1));
  for (size_t i = 0; i < b.size(); ++i) b[i] = -1.0f - static_cast<float>(i);
  float const special[] = {0.0f, kInf, kNaN, 1e-41f};
  for (int k = 0; k < n; ++k) {
    int const p = pick(rng);
    b[static_cast<size_t>(k) * stride] = specials && p < 4 ? special[p] : u(rng);
  }
  return b;
}

}  // namespace

TEST(PairLanes, FourBinsAtATimeEqualOneBinAtATime) {
  std::mt19937 rng(17);
  for (int stride : {1, 2, 3})
    for (int n : {0, 1, 4, 5, 8, 9, 10, 12, 13, 14, 16, 17, 18, 21, 24, 25, 26, 1025})
      for (bool specials : {false, true}) {
        SCOPED_TRACE("stride " + std::to_string(stride) + ", n " + std::to_string(n) + (specials ? ", specials" : ""));
        std::vector<float> const b = laneBuffer(n, stride, specials, rng);
        std::vector<unsigned char> classes(n);
        for (int k = 0; k < n; ++k) classes[k] = static_cast<unsigned char>(k % 5 == 0 ? 63 : k % 5 == 1 ? 62 : k % 3);

        std::vector<float> gathered(n + 1, 7.0f), sinusoidal(n + 1, 7.0f);
        gatherLane(b.data(), stride, n, gathered.data());
        sinusoidalLane(b.data(), stride, classes.data(), n, sinusoidal.data());
        EXPECT_TRUE(sameBits(gathered[n], 7.0f) && sameBits(sinusoidal[n], 7.0f)) << "written past n";
        for (int k = 0; k < n; ++k) {
          float const v = b[static_cast<size_t>(k) * stride];
          ASSERT_TRUE(sameBits(gathered[k], v)) << "gather, bin " << k;
          ASSERT_TRUE(sameBits(sinusoidal[k], classes[k] == 63 ? v : 0.0f)) << "sinusoidal, bin " << k;
        }

        std::vector<float> scaled = b, want = b;
        scaleLane(scaled.data(), stride, n, 0.37f);
        for (int k = 0; k < n; ++k) want[static_cast<size_t>(k) * stride] *= 0.37f;
        for (size_t i = 0; i < b.size(); ++i) ASSERT_TRUE(sameBits(scaled[i], want[i])) << "scale, float " << i;

        if (n > 0) {
          float U = b[0];
          for (int k = 1; k < n; ++k) U = std::max(U, b[static_cast<size_t>(k) * stride]);
          EXPECT_TRUE(sameBits(largestOfLane(b.data(), stride, n), U)) << U;
        }
      }
}

// The upward scan's rules for NaN: passed over after bin 0, the result when at bin 0.
TEST(PairLanes, LargestPassesOverNaNAfterTheFirstBinAndKeepsOneThere) {
  int const n = 21;
  std::vector<float> pairs(2 * n, 100.0f);  // the phases are larger than any amplitude
  for (int k = 0; k < n; ++k) pairs[2 * k] = 1.0f + static_cast<float>(k % 7);
  for (int at : {1, 2, 5, 12, 19, 20}) {
    std::vector<float> p = pairs;
    p[2 * at] = kNaN;
    EXPECT_EQ(largestOfLane(p.data(), 2, n), 7.0f) << "NaN at " << at;
  }
  pairs[0] = kNaN;
  EXPECT_TRUE(std::isnan(largestOfLane(pairs.data(), 2, n)));
}
