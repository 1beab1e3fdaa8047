// The sinusoidal part of a complex spectrum eight bins at a time against one bin after the
// other, bit for bit, with the last marked bin, at lengths around the groups and off alignment.
#include "qln/modules/analyse/fft/sinusoidal_bins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace QLN_NAMESPACE;
using Bin = lorvek::cplx<float>;

namespace {

TEST(SinusoidalBins, EightAtATimeEqualOneBinAfterTheOther) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::uniform_int_distribution<int> cls(0, 5);
  float const nan = std::numeric_limits<float>::quiet_NaN();
  for (int n : {0, 1, 7, 8, 9, 15, 16, 17, 40, 1025})
    for (int marked : {0, 1, 2}) {  // none, some, and (for the even sizes) all bins marked
      SCOPED_TRACE("n " + std::to_string(n) + ", marked " + std::to_string(marked));
      // One element in front: the groups start off any 16-byte alignment.
      std::vector<unsigned char> mask(n + 1, 0);
      std::vector<Bin> in(n + 1), fast(n + 1, Bin(-3.0f)), slow(n + 1, Bin(-3.0f));
      for (int k = 1; k <= n; ++k) {
        in[k] = Bin(u(rng), u(rng));
        if (k % 5 == 0) in[k] = Bin(-0.0f, nan);
        if (marked == 1) mask[k] = static_cast<unsigned char>(cls(rng) < 2 ? 0 : cls(rng) * 40);
        if (marked == 2) mask[k] = static_cast<unsigned char>(k % 2 == 0 ? 63 : 1);
      }
      int const a = sinusoidalBins(mask.data() + 1, in.data() + 1, n, fast.data() + 1);
      int const b = sinusoidalBinsScalar(mask.data() + 1, in.data() + 1, n, slow.data() + 1);
      EXPECT_EQ(a, b);
      EXPECT_EQ(0, std::memcmp(fast.data(), slow.data(), fast.size() * sizeof(Bin)));
    }
}

TEST(SinusoidalBins, KeepsMarkedBinsAndClearsTheRest) {
  unsigned char const mask[] = {0, 3, 0, 0, 1, 0, 0, 0, 0, 9, 0};
  std::vector<Bin> in(11), out(11, Bin(5.0f, 5.0f));
  for (int k = 0; k < 11; ++k) in[k] = Bin(static_cast<float>(k), -static_cast<float>(k));
  EXPECT_EQ(sinusoidalBins(mask, in.data(), 11, out.data()), 9);
  for (int k = 0; k < 11; ++k) {
    bool const kept = mask[k] != 0;
    EXPECT_EQ(out[k].re, kept ? in[k].re : 0.0f) << k;
    EXPECT_EQ(out[k].im, kept ? in[k].im : 0.0f) << k;
    if (!kept) {
      EXPECT_FALSE(std::signbit(out[k].re) || std::signbit(out[k].im)) << "a cleared bin is +0: " << k;
    }
  }
  EXPECT_EQ(sinusoidalBins(mask, in.data(), 1, out.data()), -1);
}

}  // namespace
