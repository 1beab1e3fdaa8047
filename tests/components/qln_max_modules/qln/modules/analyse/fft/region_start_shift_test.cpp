// The region starts moved up where the bound's frequency lies below its bin: eight peaks at a
// time the same as one after the other, on frequencies at, just off and far from the bins,
// NaN and infinities, at counts of peaks around the groups.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "qln/modules/analyse/fft/region_start_shift.h"

using namespace QLN_NAMESPACE;

TEST(RegionStartShift, EightPeaksAtATimeEqualOneAfterTheOther) {
  std::mt19937 rng(23);
  float const s = 4096.0f / 44100.0f;  // bins per hertz
  int const bins = 400;
  float const specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 0.0f, -0.0f, -30.0f};
  for (int K : {0, 1, 2, 7, 8, 9, 15, 16, 17, 33, 100})
    for (int trial = 0; trial < 4; ++trial) {
      SCOPED_TRACE("peaks " + std::to_string(K) + ", trial " + std::to_string(trial));
      std::vector<float> fre(bins);
      for (int b = 0; b < bins; ++b) {
        float const exact = static_cast<float>(b) / s;
        switch (rng() % 6) {
          case 0: fre[b] = exact; break;  // on the bin: float(b) > fre * s decides on rounding
          case 1: fre[b] = std::nextafter(exact, 0.0f); break;
          case 2: fre[b] = std::nextafter(exact, 1e9f); break;
          case 3: fre[b] = specials[rng() % 6]; break;
          default: fre[b] = exact + (static_cast<float>(rng() % 200) - 100.0f);
        }
      }
      std::vector<int> lo(K + 1), top(K + 1);
      int m = 0;
      for (int i = 0; i <= K; ++i) {
        m = std::min(m + static_cast<int>(rng() % 4), bins - 1);
        lo[i] = m;
        top[i] = m + static_cast<int>(rng() % 3) - 1;  // below, at or past the bound
      }
      std::vector<int> want(K + 2), got;
      for (int i = 0; i < K + 2; ++i) want[i] = 10 * i;
      got = want;
      shiftRegionStartsScalar(lo.data(), top.data(), fre.data(), s, 1, K, want.data());
      shiftRegionStarts(lo.data(), top.data(), fre.data(), s, K, got.data());
      EXPECT_EQ(got, want);
    }
}
