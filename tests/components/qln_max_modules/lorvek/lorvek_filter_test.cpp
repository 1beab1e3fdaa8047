// filter_vec in both forms with state carried across calls, its checks, VEPRINTF, and
// polyval.
#include "lorvek/lorvek.h"
#include "lorvek_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using lorvek::sig_proc::filter_vec;

namespace {

using lorvek_test::error_text;

}  // namespace

TEST(LorvekFilter, StateCarriesAcrossCalls) {
  // With b = {1, 1} and a = {1} the filter is y[n] = x[n] + x[n-1], so one state element is
  // enough: it holds the last input, 3, for the next call.
  const LorvekVector<double> b{1, 1}, a{1};
  LorvekVector<double> z{0}, y(3, 0.0);
  filter_vec(b, a, LorvekVector<double>{1, 2, 3}, z, y);
  EXPECT_EQ(y[0], 1.0);
  EXPECT_EQ(y[1], 3.0);
  EXPECT_EQ(y[2], 5.0);
  EXPECT_EQ(z[0], 3.0);
  LorvekVector<double> y2(1, 0.0);
  // The carried 3 is added to the new input 4, giving 7; a cleared state would give 4.
  filter_vec(b, a, LorvekVector<double>{4}, z, y2);
  EXPECT_EQ(y2[0], 7.0);
}

TEST(LorvekFilter, SplitInputEqualsOneCall) {
  // A second-order IIR on a longer signal: two halves with the carried state give the
  // same samples as one call (the same operations in the same order).
  const LorvekVector<double> b{0.2, 0.3, 0.1}, a{1, -0.5, 0.25};
  LorvekVector<double> x(40, 0.0);
  // The unit jumps at every seventh sample keep exciting the recursive part on both sides of the
  // split.
  for (int n = 0; n < 40; ++n) x[n] = std::sin(0.3 * n) + (n % 7 == 0 ? 1.0 : 0.0);
  LorvekVector<double> z(2, 0.0), whole(40, 0.0);
  filter_vec(b, a, x, z, whole);
  LorvekVector<double> z2(2, 0.0), first(17, 0.0), second(23, 0.0);
  // Range includes both ends, so 0..16 is 17 samples and 17..39 is 23; the split is uneven and
  // must match the output sizes.
  filter_vec(b, a, x(lorvek::Range<int>(0, 16)), z2, first);
  filter_vec(b, a, x(lorvek::Range<int>(17, 39)), z2, second);
  for (int n = 0; n < 17; ++n) EXPECT_EQ(first[n], whole[n]);
  for (int n = 0; n < 23; ++n) EXPECT_EQ(second[n], whole[17 + n]);
  EXPECT_EQ(z2[0], z[0]);
  // Against the difference equation y[n] = sum b x - a1 y[n-1] - a2 y[n-2].
  for (int n = 0; n < 40; ++n) {
    // The reference feeds back the filter's own earlier outputs, so rounding does not build up
    // along the signal and a tolerance of 1e-15 holds for each sample.
    double ref = 0;
    for (int k = 0; k < 3; ++k)
      if (n - k >= 0) ref += b[k] * x[n - k];
    if (n >= 1) ref -= a[1] * whole[n - 1];
    if (n >= 2) ref -= a[2] * whole[n - 2];
    EXPECT_NEAR(whole[n], ref, 1e-15);  // same terms, different association
  }
}

TEST(LorvekFilter, NormalisationAndScalarForms) {
  LorvekVector<double> z0, y(2, 0.0);
  // Single coefficients need no state, hence the empty z0. The gain is b[0] / a[0] = 2 / 4, so 1
  // becomes 0.5 and -2 becomes -1.
  filter_vec(LorvekVector<double>{2}, LorvekVector<double>{4}, LorvekVector<double>{1, -2}, z0, y);
  EXPECT_EQ(y[0], 0.5);
  EXPECT_EQ(y[1], -1.0);
  LorvekVector<double> longer(5, 9.0);
  filter_vec(LorvekVector<double>{0.5}, LorvekVector<double>{1, -2}, z0, longer);
  EXPECT_EQ(longer.size(), 2);  // the stateless non-recursive form sizes its output
  EXPECT_EQ(longer[1], -1.0);

  LorvekVector<double> z{0}, imp(4, 0.0);
  // Dividing by a[0] = 2 gives y[n] = x[n] + 0.5 y[n-1], whose impulse response halves at each
  // step. The values are powers of two, so they compare exactly.
  filter_vec(LorvekVector<double>{2, 0}, LorvekVector<double>{2, -1}, LorvekVector<double>{1, 0, 0, 0}, z, imp);
  const double expected[] = {1, 0.5, 0.25, 0.125};
  for (int n = 0; n < 4; ++n) EXPECT_EQ(imp[n], expected[n]);
}

TEST(LorvekFilter, PolynomialDivisionQuotient) {
  LorvekVector<double> z(2, 0.0), q(2, 0.0);
  // Filtering an impulse yields the leading quotient coefficients of b / a: (x^2 + 3x + 2) / (x +
  // 1) = x + 2. The second one is 3 - 1 * 1 = 2. The state has two elements because the longer
  // polynomial has three.
  filter_vec(LorvekVector<double>{1, 3, 2}, LorvekVector<double>{1, 1}, LorvekVector<double>{1, 0}, z, q);
  EXPECT_EQ(q[0], 1.0);
  EXPECT_EQ(q[1], 2.0);
}

TEST(LorvekFilter, ComplexDataThroughStridedConjugateViews) {
  LorvekVector<cplx<float>> in{cplx<float>(1, 1), cplx<float>(2, -1), cplx<float>(0, 3)};
  // The slice starts at the last element and steps by -1, so it reads the elements of in
  // backwards; in must outlive it.
  VectorSlice<cplx<float>> reversed(in.data() + 2, 3, -1);
  LorvekVector<float> b{1, 0.5f};
  LorvekVector<cplx<float>> z(1, cplx<float>()), y(3, cplx<float>());
  filter_vec(b, conj(reversed), z, y);
  // x = conj(0+3i), conj(2-i), conj(1+i) = -3i, 2+i, 1-i; y[n] = x[n] + 0.5 x[n-1].
  EXPECT_EQ(y[0], cplx<float>(0, -3));
  // 2+i + 0.5 * (-3i) = 2 - 0.5i, and for the next sample 1-i + 0.5 * (2+i) gives the same value.
  EXPECT_EQ(y[1], cplx<float>(2, -0.5f));
  EXPECT_EQ(y[2], cplx<float>(2, -0.5f));
}

TEST(LorvekFilter, ShortOutputPrintsAndRaisesWithoutTouchingState) {
  LorvekVector<double> z{1.5}, y(2, 0.0);
  // The sizes go to stderr while the raised error has its own text, so the capture must surround
  // the call to check both.
  testing::internal::CaptureStderr();
  const std::string msg = error_text([&] {
    filter_vec(LorvekVector<double>{1, 1}, LorvekVector<double>{1}, LorvekVector<double>{1, 2, 3}, z, y);
  });
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(msg, "lorvek error: ERROR:: output vector size too small \n");
  EXPECT_EQ(printed, "filter_vec:: input size 3 does not fit in output container of size 2 \n");
  // The non-zero start value shows that the size check comes before any filtering: one processed
  // sample would have set y[0] to 1 + 1.5 = 2.5 and the state to 1.
  EXPECT_EQ(z[0], 1.5);
  EXPECT_EQ(y[0], 0.0);
}

TEST(LorvekFilter, CoefficientAndStateChecks) {
  LorvekVector<double> y(3, 0.0), z1(1, 0.0), z2(2, 0.0), x{1, 2, 3};
  struct Case {
    std::string text;
    std::string prefix;
  };
  // The state must have one element fewer than the longer coefficient vector. For b = {1, 1} that
  // is one, so z2 is refused; for b = {1, 2, 3} it is two, so z1 is refused. y is as long as x,
  // which keeps the output size check out of these cases.
  const Case cases[] = {
      {error_text([&] { filter_vec(LorvekVector<double>{1, 1}, LorvekVector<double>{0, 1}, x, z1, y); }),
       "lorvek error: filter_vec:: leading coefficient a[0] is zero"},
      {error_text([&] { filter_vec(LorvekVector<double>{1, 1}, LorvekVector<double>{1}, x, z2, y); }),
       "lorvek error: filter_vec:: state vector has 2 elements"},
      {error_text([&] { filter_vec(LorvekVector<double>(), LorvekVector<double>{1}, x, z1, y); }),
       "lorvek error: filter_vec:: coefficient vector b is empty"},
      {error_text([&] { filter_vec(LorvekVector<double>{1}, LorvekVector<double>(), x, z1, y); }),
       "lorvek error: filter_vec:: coefficient vector a is empty"},
      {error_text([&] { filter_vec(LorvekVector<double>{1, 2, 3}, x, z1, y); }),
       "lorvek error: filter_vec:: state vector has 1 elements"},
  };
  // rfind from position 0 can match only at the start, so this tests the prefix and leaves the
  // rest of the message open.
  for (const Case& c : cases) EXPECT_EQ(c.text.rfind(c.prefix, 0), 0u) << c.text;
}

TEST(LorvekVeprintf, WritesExactlyTheFormattedText) {
  testing::internal::CaptureStderr();
  VEPRINTF("a%db", 5);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "a5b");
}

TEST(LorvekPolyval, Examples) {
  const LorvekVector<float> x{0, 1, 2, 3};
  LorvekVector<float> y;
  // Set beforehand so that the later check shows polyval clearing the flag.
  y.set_text(true);
  // Coefficients run from the highest power down: x^2 - 3x + 2 has its roots at 1 and 2, hence the
  // two zeros.
  lorvek::poly::polyval(LorvekVector<double>{1, -3, 2}, x, y);
  const float expected[] = {2, 0, 0, 2};
  ASSERT_EQ(y.size(), 4);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(y[k], expected[k]);
  EXPECT_FALSE(y.is_text());
  lorvek::poly::polyval(LorvekVector<double>{5}, x, y);
  for (float v : y) EXPECT_EQ(v, 5.f);
  LorvekVector<float> col{1, 2};
  col.set_column(true);
  // The polynomial is x itself, and the output takes its column orientation from the abscissae.
  lorvek::poly::polyval(LorvekVector<double>{1, 0}, col, y);
  EXPECT_TRUE(y.is_column());
  EXPECT_EQ(y[1], 2.f);
}

TEST(LorvekPolyval, CoefficientsAreAddedInDoublePrecision) {
  // 1 + (2^-24 + 2^-50): the double sum lies just above the float midpoint and rounds up to
  // 1 + 2^-23; adding the coefficient rounded to float (2^-24) would tie and round to 1.
  const double p1 = std::ldexp(1.0, -24) + std::ldexp(1.0, -50);
  LorvekVector<float> y;
  // At x = 1 the products are exact, so the result depends only on how the coefficients are added.
  lorvek::poly::polyval(LorvekVector<double>{1, p1}, LorvekVector<float>{1}, y);
  EXPECT_EQ(y[0], std::nextafter(1.f, 2.f));
}

TEST(LorvekPolyval, EmptyCoefficientsRaiseEvenForEmptyX) {
  // The output starts with two elements, so an early resize to the empty x would show in the size
  // check below.
  LorvekVector<float> y(2, 1.f);
  EXPECT_EQ(error_text([&] { lorvek::poly::polyval(LorvekVector<double>(), LorvekVector<float>(), y); }),
            "lorvek error: polyval:InvalidP -- P  must be a vector.\n");
  EXPECT_EQ(y.size(), 2);
}
