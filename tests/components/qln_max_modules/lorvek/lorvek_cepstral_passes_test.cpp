// The cepstral iteration's passes on four and eight lanes against the plain loops (the same bits,
// sums in the same order), and the DCT-I fold of a truncated input against folding it padded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "lorvek/lorvek_cepstral_passes.h"

using namespace lorvek::sig_proc;

namespace {

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every form the processor can run: the dispatching one, the four-lane one and, with AVX, the
// eight-lane one.
struct Forms {
  char const* name;
  float (*fold)(float const*, float*, int, float const*, float const*, int);
  float (*sumSquares)(float const*, int, int);
  void (*scale)(float*, int, float);
  void (*lift)(float*, float const*, float, float*, int, bool);
};

std::vector<Forms> formsHere() {
  std::vector<Forms> f = {
      {"chosen", &dct1Fold<float>, &sumSquares<float>, &scaleInPlace<float>, &liftAndAccumulate<float>}};
#ifdef LORVEK_CEPSTRAL_PASSES_SSE
  f.push_back({"four lanes", &dct1FoldSse, &sumSquaresSse, &scaleInPlaceSse, &liftAndAccumulateSse});
#endif
#ifdef LORVEK_CEPSTRAL_PASSES_AVX
  if (QLN_NAMESPACE::cpu_features::avx())
    f.push_back({"eight lanes", &dct1FoldAvx, &sumSquaresAvx, &scaleInPlaceAvx, &liftAndAccumulateAvx});
#endif
  return f;
}

struct FoldCase {
  int n;
  int count;  // values of x read (n + 1: all); the rest are +0
  bool inPlace;
  bool negativeZeroStart;  // x_0 = -0, x_n = +0: the sum starts at -0
};

// Sizes leave every scalar tail of the four- and eight-lane blocks; counts end the read values
// below, at and above n/2, at n and at n + 1, so that the pairs with one or both values +0 lie in
// every position.
TEST(Dct1Fold, LanesAndTruncatedInputsGiveThePlainFoldOfTheZeroPaddedInput) {
  std::vector<FoldCase> const cases = {
      {1, 2, true, false},       {1, 1, false, false},      {2, 3, false, false},    {8, 9, true, false},
      {16, 17, false, false},    {16, 5, true, false},      {16, 12, true, false},   {64, 65, false, true},
      {64, 1, true, true},       {128, 37, true, false},    {128, 37, false, true},  {128, 91, true, false},
      {256, 129, true, false},   {256, 128, false, false},  {256, 256, true, false}, {1024, 512, true, false},
      {1024, 1024, true, false}, {1024, 301, false, false}, {46, 9, true, false},    {46, 40, false, false},
  };
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> u(-3.f, 3.f);
  for (Forms const& form : formsHere())
    for (FoldCase const& fc : cases) {
      SCOPED_TRACE(testing::Message() << form.name << ", n " << fc.n << ", count " << fc.count
                                      << (fc.inPlace ? ", in place" : ""));
      int const n = fc.n, h = n / 2;
      std::vector<float> x(n + 1), s(h + 1), c(h + 1);
      for (float& v : x) v = u(gen);
      for (int j = 0; j <= h; ++j) {
        s[j] = static_cast<float>(std::sin(M_PI * j / n));
        c[j] = static_cast<float>(std::cos(M_PI * j / n));
      }
      if (fc.negativeZeroStart) {
        x[0] = -0.f;
        x[n] = 0.f;
      }
      // The reference folds every pair of the input with its tail set to +0.
      std::vector<float> padded = x;
      for (int k = fc.count; k <= n; ++k) padded[k] = 0.f;
      std::vector<float> ref(n + 1, 9.f);
      float const refSum = dct1FoldPlain(padded.data(), ref.data(), n, s.data(), c.data(), n + 1);
      // The tail the forms must not read holds NaN, and the output starts as NaN.
      std::vector<float> in = x;
      for (int k = fc.count; k <= n; ++k) in[k] = std::nanf("");
      std::vector<float> plainOut(n + 1, std::nanf("")), out(n + 1, std::nanf(""));
      std::vector<float> plainIn = in;
      float const plainSum = dct1FoldPlain(plainIn.data(), plainIn.data(), n, s.data(), c.data(), fc.count);
      float const sum = fc.inPlace ? form.fold(in.data(), in.data(), n, s.data(), c.data(), fc.count)
                                   : form.fold(in.data(), out.data(), n, s.data(), c.data(), fc.count);
      std::vector<float> const& y = fc.inPlace ? in : out;
      EXPECT_TRUE(sameBits(plainSum, refSum)) << plainSum << " vs " << refSum;
      EXPECT_TRUE(sameBits(sum, refSum)) << sum << " vs " << refSum;
      // y_n is not written by the fold (the transform's output takes its place).
      for (int j = 0; j < n; ++j) {
        ASSERT_TRUE(sameBits(plainIn[j], ref[j])) << j;
        ASSERT_TRUE(sameBits(y[j], ref[j])) << j << ": " << y[j] << " vs " << ref[j];
      }
    }
}

TEST(CepstralPasses, SumsOfSquaresScalingAndLifterGiveThePlainLoopsBits) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<float> u(-1e3f, 1e3f);
  for (Forms const& form : formsHere())
    for (int n : {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 129, 1025})
      for (int offset : {0, 1}) {  // an unaligned start
        SCOPED_TRACE(testing::Message() << form.name << ", n " << n << ", offset " << offset);
        std::vector<float> buf(n + offset);
        for (float& v : buf) v = u(gen);
        float* x = buf.data() + offset;
        for (int from : {0, 1, 5}) {
          if (from > n) continue;
          EXPECT_TRUE(sameBits(form.sumSquares(x, from, n), sumSquaresPlain(x, from, n))) << from;
        }
        std::vector<float> a(x, x + n), b(x, x + n);
        form.scale(a.data(), n, 0.0078125f * 3);
        scaleInPlacePlain(b.data(), n, 0.0078125f * 3);
        for (int k = 0; k < n; ++k) ASSERT_TRUE(sameBits(a[k], b[k])) << k;
        std::vector<float> w(n), acc0(n);
        for (int k = 0; k < n; ++k) {
          w[k] = static_cast<float>(0.54 + 0.46 * std::cos(M_PI * k / (n + 1)));
          acc0[k] = u(gen);
        }
        for (bool weights : {false, true})
          for (bool first : {false, true}) {
            std::vector<float> c1(x, x + n), c2(x, x + n), acc1 = acc0, acc2 = acc0;
            float const* wp = weights ? w.data() : nullptr;
            form.lift(c1.data(), wp, 1.7f, acc1.data(), n, first);
            liftAndAccumulatePlain(c2.data(), wp, 1.7f, acc2.data(), n, first);
            for (int k = 0; k < n; ++k) {
              ASSERT_TRUE(sameBits(c1[k], c2[k])) << k;
              ASSERT_TRUE(sameBits(acc1[k], acc2[k])) << k;
            }
          }
      }
}

}  // namespace
