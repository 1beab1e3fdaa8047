// The phase wrapping's own rounding against the library's std::round, bit for bit: halves,
// signed zeros, the edge of whole floats, infinities and NaN, and a spread of every exponent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "qln/modules/frames/phase_wrap.h"

using namespace QLN_NAMESPACE;

namespace {

uint32_t bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

float fromBits(uint32_t b) {
  float v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

// Same bits, or both NaN (the library may return another NaN payload).
::testing::AssertionResult sameAsLibrary(float v) {
  float const want = std::round(v), got = roundAway(v);
  if (bits(want) == bits(got) || (std::isnan(want) && std::isnan(got))) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "roundAway(" << v << ") = " << got << ", std::round gives " << want;
}

TEST(RoundAway, EqualsTheLibraryRounding) {
  float const inf = std::numeric_limits<float>::infinity();
  float const cases[] = {0.0f, -0.0f, 0.49999997f, 0.5f, -0.5f, 1.5f, -1.5f, 2.5f, -2.5f, 0.3f, -0.3f,
                         8388607.5f, -8388607.5f, 8388608.0f, 8388609.0f, 16777216.0f, 3.0e38f, -3.0e38f,
                         std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::min(), inf, -inf,
                         std::numeric_limits<float>::quiet_NaN()};
  for (float v : cases) EXPECT_TRUE(sameAsLibrary(v));
  // Around every half from -1000.5 to 1000.5: the half and its two float neighbours.
  for (int i = -1001; i <= 1000; ++i) {
    float const h = static_cast<float>(i) + 0.5f;
    for (float v : {std::nextafter(h, -inf), h, std::nextafter(h, inf)}) ASSERT_TRUE(sameAsLibrary(v));
  }
  // Every exponent and sign, a spread of mantissas.
  for (uint32_t b = 0; b < 0xFFFFFFFFu - 9973u; b += 9973u) ASSERT_TRUE(sameAsLibrary(fromBits(b)));
}

}  // namespace
