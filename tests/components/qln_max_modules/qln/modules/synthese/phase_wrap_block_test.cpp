// Whole vectors of phases wrapped four or eight lanes a step, and the inline one-phase wrap: bit
// for bit their plain forms, at the halves themselves, far beyond 2^23 turns, at infinities and NaN.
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
#include "qln/modules/frames/phase_wrap.h"
#include "qln/modules/synthese/phase_wrap_block.h"

using namespace QLN_NAMESPACE;

using qlntest::bits;

namespace {
// The phases where the block and one-phase wraps must agree: zeros, pi, whole turns far beyond
// 2^23, infinities, NaN, a subnormal, odd multiples of pi with their neighbours (where a turn
// count rounds at a half) and random phases.
std::vector<float> testPhases() {
  std::vector<float> values = {0.0f, -0.0f, kPiF, -kPiF, 1e7f, -3e9f, 1e30f, -1e38f,
                               std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min()};
  for (int k = -40; k <= 40; ++k) {
    float v = static_cast<float>((k + 0.5) * 2 * M_PI);
    for (int s = 0; s < 3; ++s) v = std::nextafter(v, -INFINITY);
    for (int s = 0; s < 7; ++s, v = std::nextafter(v, INFINITY)) values.push_back(v);
  }
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> wide(-200.0f, 200.0f);
  for (int i = 0; i < 1000; ++i) values.push_back(wide(rng));
  return values;
}

void expectSame(float want, float got, float value) {
  if (std::isnan(want))
    EXPECT_TRUE(std::isnan(got)) << "value " << value;
  else
    EXPECT_EQ(bits(want), bits(got)) << "value " << value;
}
}  // namespace

// Four lanes, and eight where the processor has AVX; every length up to two groups of eight and
// a remainder, then all at once, from a start off the vector alignment too.
TEST(PhaseWrapBlock, EveryLaneIsTheOnePhaseWrap) {
  std::vector<float> const values = testPhases();
  for (bool avx : {false, wrapPhasesAvxAvailable()})
    for (int offset : {0, 1})
      for (int n : {0, 1, 3, 4, 5, 8, 9, 15, 17, static_cast<int>(values.size())})
        for (std::size_t first = 0; first + n <= values.size(); first += n == 0 ? values.size() : n) {
          SCOPED_TRACE(std::string(avx ? "eight" : "four") + " lanes, offset " + std::to_string(offset) +
                       ", length " + std::to_string(n));
          std::vector<float> p(n + offset);
          std::copy(values.begin() + first, values.begin() + first + n, p.begin() + offset);
          wrapPhasesAway(p.data() + offset, n, avx);
          for (int k = 0; k < n; ++k) expectSame(wrapPhaseAway(values[first + k]), p[offset + k], values[first + k]);
        }
}

// The one-phase wrap, written without the rounding call, is the library's rounding, ties to even,
// bit for bit: at turn counts of exact halves (where the two roundings part) and over the table.
TEST(PhaseWrapBlock, TheOnePhaseWrapIsTheLibrarysRoundingTiesToEven) {
  std::vector<float> values = testPhases();
  for (float h : {0.5f, 1.5f, 2.5f, -0.5f, -1.5f, -2.5f, 4194304.5f}) {
    // The phase whose product with 1/2pi is exactly h, when there is one.
    float y = h / kInvTwoPiF;
    for (int s = 0; s < 8 && y * kInvTwoPiF != h; ++s) y = std::nextafter(y, y * kInvTwoPiF < h ? INFINITY : -INFINITY);
    values.push_back(y);
    values.push_back(-y);
  }
  int halves = 0;
  for (float v : values) {
    float const t = v * kInvTwoPiF;
    if (std::isfinite(t) && t - std::trunc(t) == (t > 0 ? 0.5f : -0.5f)) ++halves;
    expectSame(v - kTwoPiF * std::nearbyint(v * kInvTwoPiF), wrapPhase(v), v);
  }
  EXPECT_GE(halves, 6);
}
