// The overlap-add's block loops against their element forms: the same floats bit for bit in four
// and eight lanes, over every remainder length and from starts off the vector alignment, and the
// window-sum bounds with NaN sums in the block or at its start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "float_bits.h"
#include "qln/foundations/cpu_features.h"
#include "qln/modules/synthese/block_sums.h"

using namespace QLN_NAMESPACE;

namespace {
using qlntest::bits;

// Sums that round differently in every order: values spread over many binades, with a NaN, an
// infinity and a subnormal among them.
std::vector<float> spread(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> mant(-1.0f, 1.0f);
  std::uniform_int_distribution<int> expo(-30, 30);
  std::vector<float> v(n);
  for (float& x : v) x = std::ldexp(mant(rng), expo(rng));
  if (n > 20) {
    v[5] = std::numeric_limits<float>::quiet_NaN();
    v[11] = std::numeric_limits<float>::infinity();
    v[17] = std::numeric_limits<float>::denorm_min();
  }
  return v;
}
}  // namespace

TEST(BlockSums, LanesAreTheElementLoops) {
  int const most = 45;
  std::vector<float> const a = spread(most + 1, 1), b = spread(most + 1, 2), w = spread(most + 1, 3);
  for (bool vector : {false, true})
    for (bool avx : {false, cpu_features::avx()})
      for (int first : {0, 1})
        for (int n : {0, 1, 3, 4, 7, 8, 9, 16, 17, most}) {
          SCOPED_TRACE(std::string(vector ? "vector" : "plain") + (avx ? " avx" : "") + ", first " +
                       std::to_string(first) + ", length " + std::to_string(n));
          std::vector<float> sum(a), squares(a), quotient(most + 1, 0.0f);
          block_sums::addInto(sum.data() + first, b.data() + first, n, vector, avx);
          block_sums::addSquaresInto(squares.data() + first, b.data() + first, n, vector, avx);
          block_sums::divide(quotient.data() + first, a.data() + first, w.data() + first, n, avx);
          for (int j = 0; j <= most; ++j) {
            bool const in = j >= first && j < first + n;
            float const s = in ? a[j] + b[j] : a[j], q = in ? a[j] + b[j] * b[j] : a[j];
            float const d = in ? a[j] / w[j] : 0.0f;
            EXPECT_EQ(bits(s), bits(sum[j])) << "sum at " << j;
            EXPECT_EQ(bits(q), bits(squares[j])) << "squares at " << j;
            EXPECT_EQ(bits(d), bits(quotient[j])) << "quotient at " << j;
          }
        }
}

// The element loop's bounds: a NaN in the block never becomes one, a NaN first sum stays the
// lower bound (and so fails the caller's test), and the upper bound starts from the given one.
TEST(BlockSums, BoundsAreTheElementLoops) {
  float const nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    char const* name;
    std::vector<float> w;
  };
  std::vector<float> ramp(37);
  for (int j = 0; j < 37; ++j) ramp[j] = 1.0f + 0.25f * ((j * 7) % 37);
  std::vector<float> holes = ramp;
  holes[0] = 3.0f;
  holes[6] = nan;
  holes[33] = nan;
  std::vector<float> nanFirst = ramp;
  nanFirst[0] = nan;
  std::vector<float> negative = ramp;
  negative[22] = -2.0f;
  Case const cases[] = {{"ramp", ramp}, {"NaN inside", holes}, {"NaN first", nanFirst}, {"negative", negative},
                        {"three", {2.0f, 1.0f, 4.0f}}};
  for (Case const& c : cases)
    for (int n : {1, 3, 4, 5, 8, 36, 37}) {
      if (n > static_cast<int>(c.w.size())) continue;
      SCOPED_TRACE(std::string(c.name) + ", length " + std::to_string(n));
      float lo = c.w[0], hi = 0.0f, wantLo = c.w[0], wantHi = 0.0f;
      for (int j = 0; j < n; ++j) {
        wantLo = std::min(wantLo, c.w[j]);
        wantHi = std::max(wantHi, c.w[j]);
      }
      block_sums::bounds(c.w.data(), n, lo, hi);
      if (std::isnan(wantLo))
        EXPECT_TRUE(std::isnan(lo));
      else
        EXPECT_EQ(wantLo, lo);
      EXPECT_EQ(wantHi, hi);
    }
}
