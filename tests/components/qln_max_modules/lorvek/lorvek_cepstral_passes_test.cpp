// The cepstral iteration's passes on four lanes against the plain loops (the same bits, sums in
// the same order), and the DCT-I fold's skipped zero pairs against folding them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "lorvek/lorvek_cepstral_passes.h"

using namespace lorvek::sig_proc;

namespace {

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct FoldCase {
  int n;
  int zeroFrom, zeroTo;  // pairs held at +0 (empty: none)
  bool inPlace;
  bool negativeZeroStart;  // x_0 = -0, x_n = +0: the sum starts at -0
};

// Sizes leave every scalar tail of the four-lane blocks on both sides of a zero region;
// a zero region reaching n/2, one starting at 1, one past the ends and an empty one.
TEST(Dct1Fold, FourLanesAndSkippedZeroPairsGiveThePlainFoldsBits) {
  std::vector<FoldCase> const cases = {
      {1, 0, 0, true, false},      {2, 0, 0, false, false},   {8, 0, 0, true, false},
      {16, 0, 0, false, false},    {16, 5, 11, true, false},  {64, 0, 0, false, true},
      {64, 1, 63, true, true},     {128, 37, 91, true, false}, {128, 37, 91, true, true},
      {256, 60, 300, true, false}, {256, 90, 90, true, false}, {1024, 301, 723, true, false},
  };
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> u(-3.f, 3.f);
  for (FoldCase const& fc : cases) {
    SCOPED_TRACE(testing::Message() << "n " << fc.n << " zero " << fc.zeroFrom << ".." << fc.zeroTo);
    int const n = fc.n, h = n / 2;
    std::vector<float> x(n + 1), s(h + 1), c(h + 1);
    for (float& v : x) v = u(gen);
    for (int j = 0; j <= h; ++j) {
      s[j] = static_cast<float>(std::sin(M_PI * j / n));
      c[j] = static_cast<float>(std::cos(M_PI * j / n));
    }
    for (int j = std::max(fc.zeroFrom, 1); j < std::min(fc.zeroTo, h); ++j) x[j] = x[n - j] = 0.f;
    if (fc.negativeZeroStart) {
      x[0] = -0.f;
      x[n] = 0.f;
    }
    // The plain fold of every pair is the reference.
    std::vector<float> ref(n + 1, 9.f);
    float const refSum = dct1FoldPlain(x.data(), ref.data(), n, s.data(), c.data());
    std::vector<float> plainSkip = x, lanes = x, lanesOut(n + 1, 9.f);
    float const plainSkipSum =
        dct1FoldPlain(plainSkip.data(), plainSkip.data(), n, s.data(), c.data(), fc.zeroFrom, fc.zeroTo);
    float const lanesSum = fc.inPlace ? dct1Fold(lanes.data(), lanes.data(), n, s.data(), c.data(), fc.zeroFrom,
                                                 fc.zeroTo)
                                      : dct1Fold(x.data(), lanesOut.data(), n, s.data(), c.data(), fc.zeroFrom,
                                                 fc.zeroTo);
    std::vector<float> const& y = fc.inPlace ? lanes : lanesOut;
    EXPECT_TRUE(sameBits(plainSkipSum, refSum)) << plainSkipSum << " vs " << refSum;
    EXPECT_TRUE(sameBits(lanesSum, refSum)) << lanesSum << " vs " << refSum;
    // y_n is not written by the fold (the transform's output takes its place).
    for (int j = 0; j < n; ++j) {
      ASSERT_TRUE(sameBits(plainSkip[j], ref[j])) << j;
      ASSERT_TRUE(sameBits(y[j], ref[j])) << j;
    }
  }
}

TEST(CepstralPasses, SumsOfSquaresScalingAndLifterGiveThePlainLoopsBits) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<float> u(-1e3f, 1e3f);
  for (int n : {0, 1, 3, 4, 7, 129, 1025}) {
    std::vector<float> x(n);
    for (float& v : x) v = u(gen);
    for (int from : {0, 1, 5}) {
      if (from > n) continue;
      EXPECT_TRUE(sameBits(sumSquares(x.data(), from, n), sumSquaresPlain(x.data(), from, n))) << n << " " << from;
    }
    std::vector<float> a = x, b = x;
    scaleInPlace(a.data(), n, 0.0078125f * 3);
    scaleInPlacePlain(b.data(), n, 0.0078125f * 3);
    for (int k = 0; k < n; ++k) ASSERT_TRUE(sameBits(a[k], b[k])) << n << " " << k;
    std::vector<float> w(n), acc0(n);
    for (int k = 0; k < n; ++k) {
      w[k] = static_cast<float>(0.54 + 0.46 * std::cos(M_PI * k / (n + 1)));
      acc0[k] = u(gen);
    }
    for (bool weights : {false, true})
      for (bool first : {false, true}) {
        std::vector<float> c1 = x, c2 = x, acc1 = acc0, acc2 = acc0;
        float const* wp = weights ? w.data() : nullptr;
        liftAndAccumulate(c1.data(), wp, 1.7f, acc1.data(), n, first);
        liftAndAccumulatePlain(c2.data(), wp, 1.7f, acc2.data(), n, first);
        for (int k = 0; k < n; ++k) {
          ASSERT_TRUE(sameBits(c1[k], c2[k])) << n << " " << k;
          ASSERT_TRUE(sameBits(acc1[k], acc2[k])) << n << " " << k;
        }
      }
  }
}

}  // namespace
