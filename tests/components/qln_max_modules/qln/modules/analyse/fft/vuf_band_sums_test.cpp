// The voiced/unvoiced band sums four bands at a time against one band after the other, bit
// for bit, on amplitudes whose sums depend on their order, and against exact sums.
#include "qln/modules/analyse/fft/vuf_band_sums.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace QLN_NAMESPACE;

namespace {

#if defined(__SSE2__)
TEST(VufBandSums, FourAtATimeEqualOneBandAfterTheOther) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  int const bins = 400;
  std::vector<float> sinusoidal(bins), amp(2 * bins);
  for (int k = 0; k < bins; ++k) {
    // Levels over twelve decades: a sum in another order rounds differently.
    float const a = u(rng) * static_cast<float>(std::pow(10.0, -12.0 * u(rng)));
    amp[2 * k] = a;
    amp[2 * k + 1] = -1.0f;
    sinusoidal[k] = k % 3 ? a : 0.0f;
  }
  struct Case {
    int from, step, width;
  };
  for (std::ptrdiff_t stride : {1, 2})
    for (Case const c : {Case{0, 1, 1}, Case{1, 3, 7}, Case{5, 8, 25}, Case{17, 8, 49}, Case{3, 2, 2}, Case{2, 5, 12},
                         Case{4, 1, 8}, Case{0, 9, 0}, Case{10, 100, 90}}) {
      SCOPED_TRACE("stride " + std::to_string(stride) + ", from " + std::to_string(c.from) + ", step " +
                   std::to_string(c.step) + ", width " + std::to_string(c.width));
      float sin4[4], sum4[4];
      fourVufBandSums(sinusoidal.data(), amp.data(), stride, c.from, c.step, c.width, sin4, sum4);
      for (int l = 0; l < 4; ++l) {
        float sin = -1.0f, sum = -1.0f;
        vufBandSums(sinusoidal.data(), amp.data(), stride, c.from + l * c.step, c.width, sin, sum);
        EXPECT_EQ(0, std::memcmp(&sin, &sin4[l], sizeof sin)) << "band " << l;
        EXPECT_EQ(0, std::memcmp(&sum, &sum4[l], sizeof sum)) << "band " << l;
      }
    }
}
#endif

TEST(VufBandSums, SumTheBandsBins) {
  float const sinusoidal[] = {1, 0, 2, 0, 4, 8};
  float const amp[] = {1, 9, 2, 9, 3, 9, 4, 9, 5, 9, 6, 9};
  float sin = 0.0f, sum = 0.0f;
  vufBandSums(sinusoidal, amp, 2, 1, 4, sin, sum);
  EXPECT_EQ(sin, 6.0f);
  EXPECT_EQ(sum, 14.0f);
  vufBandSums(sinusoidal, amp, 2, 3, 0, sin, sum);
  EXPECT_EQ(sin, 0.0f);
  EXPECT_EQ(sum, 0.0f);
}

}  // namespace
