// The 18 window shapes against their closed forms, the derivatives against central
// differences of those closed forms, and the generator's documented small cases.

#include "libfft/fft_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace qln_2_99_139;

namespace {

using LD = long double;
LD const kPi = 3.141592653589793238462643383279502884L;

struct Coeffs {
  LD a0, a1, a2, a3;
};

// The textbook coefficient sets, indexed by type (rows 1, 4 and 5 are other forms).
Coeffs const kSets[18] = {
    {1, 0, 0, 0},           {0, 0, 0, 0},
    {0.5L, -0.5L, 0, 0},    {0.54L, -0.46L, 0, 0},
    {0, 0, 0, 0},           {0, 0, 0, 0},
    {0.42L, -0.5L, 0.08L, 0}, {0.42659L, -0.49656L, 0.07685L, 0},
    {0.375L, -0.5L, 0.125L, 0}, {0.42323L, -0.49755L, 0.07922L, 0},
    {0.44959L, -0.49364L, 0.05677L, 0}, {0.35875L, -0.48829L, 0.14128L, -0.01168L},
    {0.40217L, -0.49703L, 0.09392L, -0.00183L}, {0.40897L, -0.5L, 0.09103L, 0},
    {0.375L, -0.5L, 0.125L, 0}, {0.3635819L, -0.4891775L, 0.1365995L, -0.0106411L},
    {0.338946L, -0.481973L, 0.161054L, -0.018027L}, {0.3125L, -0.46875L, 0.1875L, -0.03125L},
};

LD const kGaussParam = 5;  // n / sigma
LD const kKaiserBeta = 7;

// I0(sqrt(4u)) = sum u^k / (k!)^2, analytic in u, so the Kaiser closed form can be
// differentiated across its end samples.
LD i0OfSquare(LD u) {
  LD term = 1, sum = 1;
  for (int k = 1; k < 200; ++k) {
    term *= u / (static_cast<LD>(k) * k);
    sum += term;
  }
  return sum;
}

// The window as a function of a continuous index i, straight from its definition.
LD closedForm(int type, int n, LD i) {
  LD const c = (n - 1) / 2.0L;
  LD const t = i - c;
  switch (type) {
    case 1:
      return 1 - std::fabs(t) / c;
    case 4: {
      LD const sigma = n / kGaussParam;
      return std::exp(-t * t / (2 * sigma * sigma));
    }
    case 5: {
      LD const x = t / c;
      return i0OfSquare(kKaiserBeta * kKaiserBeta * (1 - x * x) / 4) / i0OfSquare(kKaiserBeta * kKaiserBeta / 4);
    }
    default: {
      Coeffs const& a = kSets[type];
      LD const th = 2 * kPi * i / (n - 1);
      return a.a0 + a.a1 * std::cos(th) + a.a2 * std::cos(2 * th) + a.a3 * std::cos(3 * th);
    }
  }
}

template <class T>
T paramFor(int type) {
  return type == 4 ? T(kGaussParam) : type == 5 ? T(kKaiserBeta) : T(0);
}

template <class T>
struct Companions {
  explicit Companions(int n) : w(n), tw(n), dw(n), tdw(n), ddw(n) {}
  int make(int type, int n) {
    lf_WindowType const t = static_cast<lf_WindowType>(type);
    return libfft_window::window<T>(t, n, w.data(), paramFor<T>(type), tw.data(), dw.data(), tdw.data(), ddw.data());
  }
  std::vector<T> w, tw, dw, tdw, ddw;
};

template <class T>
class WindowShapes : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(WindowShapes, Precisions);

// The generator works with the single-precision 2 pi (relative error 3e-8 in every phase)
// and single-precision coefficients, so even the double instance agrees with the exact
// closed forms to a few 1e-7; 2e-6 bounds that with margin for float rounding.
TYPED_TEST(WindowShapes, AllShapesMatchTheirClosedForms) {
  using T = TypeParam;
  for (int type = 0; type < 18; ++type) {
    for (int n : {2, 3, 4, 5, 8, 17, 64, 255}) {
      SCOPED_TRACE(::testing::Message() << "type " << type << " n " << n);
      Companions<T> c(n);
      ASSERT_EQ(c.make(type, n), 1);
      LD const centre = (n - 1) / 2.0L;
      for (int i = 0; i < n; ++i) {
        LD const ref = closedForm(type, n, i);
        ASSERT_NEAR(c.w[i], ref, 2e-6) << i;
        ASSERT_NEAR(c.tw[i], (i - centre) * ref, 2e-6 * n) << i;
        ASSERT_NEAR(c.tdw[i], (i - centre) * c.dw[i], 1e-5 * n * (1 + std::fabs(c.dw[i]))) << i;
      }
    }
  }
}

// Central differences of the closed form in long double with step 1e-4: truncation error
// about 1e-9 times the third (or fourth) derivative, rounding about 1e-11; both far below
// the float tolerance used.
TYPED_TEST(WindowShapes, DerivativesMatchCentralDifferences) {
  using T = TypeParam;
  LD const e = 1e-4L;
  for (int type = 0; type < 18; ++type) {
    for (int n : {3, 4, 9, 16, 65, 128}) {
      SCOPED_TRACE(::testing::Message() << "type " << type << " n " << n);
      Companions<T> c(n);
      ASSERT_EQ(c.make(type, n), 1);
      LD const scale = 1 + (type == 5 ? kKaiserBeta * kKaiserBeta : 0);
      for (int i = 0; i < n; ++i) {
        LD const centre = (n - 1) / 2.0L;
        // the triangle has a kink at its centre (and at its ends for the mirror rule)
        if (type == 1 && std::fabs(i - centre) < 1) continue;
        auto f = [&](LD x) { return closedForm(type, n, x); };
        LD const d1 = (f(i + e) - f(i - e)) / (2 * e);
        LD const d2 = (f(i + e) - 2 * f(i) + f(i - e)) / (e * e);
        ASSERT_NEAR(c.dw[i], d1, 2e-5 * scale) << "dw at " << i;
        if (type != 1) {
          ASSERT_NEAR(c.ddw[i], d2, 2e-5 * scale) << "ddw at " << i;
        }
      }
    }
  }
}

TYPED_TEST(WindowShapes, DocumentedSmallCases) {
  using T = TypeParam;
  {
    Companions<T> c(4);
    ASSERT_EQ(c.make(2, 4), 1);  // Hann
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(c.w[i], (std::vector<T>{0, 0.75, 0.75, 0})[i], 1e-6);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(c.tw[i], (std::vector<T>{0, -0.375, 0.375, 0})[i], 1e-6);
    EXPECT_NEAR(c.dw[0], 0, 1e-6);
    EXPECT_EQ(c.dw[3], -c.dw[0]);
    EXPECT_EQ(c.dw[1], -c.dw[2]);
  }
  {
    Companions<T> c(5);
    ASSERT_EQ(c.make(1, 5), 1);  // triangular, odd
    EXPECT_EQ(c.w, (std::vector<T>{0, 0.5, 1, 0.5, 0}));
    EXPECT_EQ(c.dw, (std::vector<T>{0.5, 0.5, 0, -0.5, -0.5}));
    EXPECT_EQ(c.ddw, std::vector<T>(5, T(0)));
  }
  {
    Companions<T> c(6);
    ASSERT_EQ(c.make(1, 6), 1);  // triangular, even
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(c.w[i], (std::vector<T>{0, 0.4, 0.8, 0.8, 0.4, 0})[i], 1e-6);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(c.dw[i], (std::vector<T>{0.4, 0.4, 0, 0, -0.4, -0.4})[i], 1e-6);
  }
  for (int n : {2, 7, 100}) {
    Companions<T> c(n);
    ASSERT_EQ(c.make(3, n), 1);  // Hamming ends
    EXPECT_NEAR(c.w[0], 0.08, 1e-7);
    EXPECT_NEAR(c.w[n - 1], 0.08, 1e-7);
  }
  {
    std::vector<T> w(33), dw(33);
    lf_WindowType const kaiser = lf_Kaiser;
    ASSERT_EQ(libfft_window::window<T>(kaiser, 33, w.data(), T(0), nullptr, dw.data(), nullptr, nullptr), 1);
    EXPECT_EQ(w, std::vector<T>(33, T(1)));
    EXPECT_EQ(dw, std::vector<T>(33, T(0)));
    ASSERT_EQ(libfft_window::window<T>(kaiser, 33, w.data(), T(6), nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_NEAR(w[16], 1, 1e-6) << "normalised to its centre";
  }
  {
    Companions<T> a(40), b(40);
    ASSERT_EQ(a.make(8, 40), 1);
    ASSERT_EQ(b.make(14, 40), 1);
    EXPECT_EQ(a.w, b.w);
    EXPECT_EQ(a.dw, b.dw);
    EXPECT_EQ(a.ddw, b.ddw);
  }
}

TYPED_TEST(WindowShapes, InvalidRequestsWriteNothing) {
  using T = TypeParam;
  std::vector<T> w(8, T(-9)), d(8, T(-9));
  for (int type : {18, -1, 1000}) {
    lf_WindowType const t = static_cast<lf_WindowType>(type);
    EXPECT_EQ(libfft_window::window<T>(t, 8, w.data(), T(1), d.data(), d.data(), d.data(), d.data()), 0) << type;
  }
  lf_WindowType const gauss = lf_Gaussian;
  EXPECT_EQ(libfft_window::window<T>(gauss, 8, w.data(), T(0), nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(libfft_window::window<T>(gauss, 8, w.data(), std::numeric_limits<T>::quiet_NaN(), nullptr, nullptr, nullptr, nullptr), 1)
      << "a NaN parameter is not zero";
  std::fill(w.begin(), w.end(), T(-9));
  lf_WindowType const hann = lf_Hanning;
  EXPECT_EQ(libfft_window::window<T>(hann, 0, w.data(), T(0), d.data(), nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(libfft_window::window<T>(hann, -3, w.data(), T(0), d.data(), nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(w, std::vector<T>(8, T(-9)));
  EXPECT_EQ(d, std::vector<T>(8, T(-9)));
}

TYPED_TEST(WindowShapes, OnlyRequestedCompanionsAreWritten) {
  using T = TypeParam;
  std::vector<T> w(16, T(-9)), tw(16, T(-9)), dw(16, T(-9)), tdw(16, T(-9)), ddw(16, T(-9));
  lf_WindowType const blackman = lf_Blackman;
  ASSERT_EQ(libfft_window::window<T>(blackman, 16, w.data(), T(0), nullptr, nullptr, nullptr, ddw.data()), 1);
  EXPECT_NE(w[5], T(-9));
  EXPECT_NE(ddw[5], T(-9));
  EXPECT_EQ(tw, std::vector<T>(16, T(-9)));
  EXPECT_EQ(dw, std::vector<T>(16, T(-9)));
  EXPECT_EQ(tdw, std::vector<T>(16, T(-9)));
}

TYPED_TEST(WindowShapes, OneSampleIsOneWithZeroCompanions) {
  using T = TypeParam;
  for (int type = 0; type < 18; ++type) {
    SCOPED_TRACE(type);
    Companions<T> c(1);
    c.w[0] = c.tw[0] = c.dw[0] = c.tdw[0] = c.ddw[0] = T(-9);
    ASSERT_EQ(c.make(type, 1), 1);
    EXPECT_EQ(c.w[0], T(1));
    EXPECT_EQ(c.tw[0], T(0));
    EXPECT_EQ(c.dw[0], T(0));
    EXPECT_EQ(c.tdw[0], T(0));
    EXPECT_EQ(c.ddw[0], T(0));
  }
}

}  // namespace
