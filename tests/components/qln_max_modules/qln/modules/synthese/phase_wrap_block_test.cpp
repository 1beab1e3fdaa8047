// Whole vectors of phases wrapped four lanes a step: bit for bit the one-phase wrap with halves
// away from zero, at the halves themselves, far beyond 2^23 turns, at infinities and NaN.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "qln/modules/frames/phase_wrap.h"
#include "qln/modules/synthese/phase_wrap_block.h"

using namespace QLN_NAMESPACE;

namespace {
std::uint32_t bits(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}
}  // namespace

TEST(PhaseWrapBlock, EveryLaneIsTheOnePhaseWrap) {
  std::vector<float> values = {0.0f, -0.0f, kPiF, -kPiF, 1e7f, -3e9f, 1e30f, -1e38f,
                               std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min()};
  // Odd multiples of pi and their neighbours, where a turn count rounds at a half.
  for (int k = -40; k <= 40; ++k) {
    float v = static_cast<float>((k + 0.5) * 2 * M_PI);
    for (int s = 0; s < 3; ++s) v = std::nextafter(v, -INFINITY);
    for (int s = 0; s < 7; ++s, v = std::nextafter(v, INFINITY)) values.push_back(v);
  }
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> wide(-200.0f, 200.0f);
  for (int i = 0; i < 1000; ++i) values.push_back(wide(rng));
  // Every length up to two groups and a remainder, then all at once.
  for (int n : {0, 1, 3, 4, 5, 9, static_cast<int>(values.size())})
    for (std::size_t first = 0; first + n <= values.size(); first += n == 0 ? values.size() : n) {
      std::vector<float> p(values.begin() + first, values.begin() + first + n);
      wrapPhasesAway(p.data(), n);
      for (int k = 0; k < n; ++k) {
        float const want = wrapPhaseAway(values[first + k]);
        if (std::isnan(want))
          EXPECT_TRUE(std::isnan(p[k])) << "value " << values[first + k];
        else
          EXPECT_EQ(bits(want), bits(p[k])) << "value " << values[first + k] << ", length " << n;
      }
    }
}
