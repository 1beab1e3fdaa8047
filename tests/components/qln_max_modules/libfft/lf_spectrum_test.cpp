// The spectrum helpers of the C-style interface in both precisions: polar and cartesian pairs,
// packed and polar half spectra, packing, phase wrapping, windows made and applied.

#include "libfft/lf_spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "libfft/polar_conversion.h"

using namespace qln_2_99_139;

namespace {

// One set of entry points per precision, so the cases are written once.
template <class T>
struct Api;
template <>
struct Api<float> {
  static constexpr auto poltocar = lf_poltocar_f;
  static constexpr auto cartopol = lf_cartopol_f;
  static constexpr auto poltocarpac = lf_poltocarpac_f;
  static constexpr auto carpactopol = lf_carpactopol_f;
  static constexpr auto pack = lf_packrealfft_f;
  static constexpr auto unpack = lf_unpackrealfft_f;
  static constexpr auto phdetrendph = lf_phdetrendph_f;
  static constexpr auto window = lf_window_f;
  static constexpr auto applyWindow = lf_applyWindow_f;
};
template <>
struct Api<double> {
  static constexpr auto poltocar = lf_poltocar_d;
  static constexpr auto cartopol = lf_cartopol_d;
  static constexpr auto poltocarpac = lf_poltocarpac_d;
  static constexpr auto carpactopol = lf_carpactopol_d;
  static constexpr auto pack = lf_packrealfft_d;
  static constexpr auto unpack = lf_unpackrealfft_d;
  static constexpr auto phdetrendph = lf_phdetrendph_d;
  static constexpr auto window = lf_window_d;
  static constexpr auto applyWindow = lf_applyWindow_d;
};

template <class T>
class Spectrum : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(Spectrum, Precisions);

// Results of one sine, cosine or atan2 of values up to 3: a few rounding units of T.
template <class T>
T tol() {
  return 8 * std::numeric_limits<T>::epsilon();
}

TYPED_TEST(Spectrum, PolarAndCartesianPairs) {
  using T = TypeParam;
  using A = Api<T>;
  T const pi = static_cast<T>(M_PI);
  std::vector<T> p = {2, pi / 2, 0, 0, -1, 0}, c(6);
  A::poltocar(p.data(), p.data() + 2, c.data());
  EXPECT_NEAR(c[0], 0, tol<T>());
  EXPECT_NEAR(c[1], 2, tol<T>());
  A::cartopol(p.data() + 2, p.data() + 6, c.data() + 2);
  EXPECT_EQ(c[2], 0);
  EXPECT_EQ(c[3], 0) << "no phase for a zero amplitude";
  EXPECT_EQ(c[4], 1);
  EXPECT_EQ(c[5], pi);
  // Round trip in place over random pairs.
  std::mt19937 gen(4);
  std::uniform_real_distribution<T> d(-2, 2);
  std::vector<T> x(64);
  for (auto& v : x) v = d(gen);
  std::vector<T> y = x;
  A::cartopol(y.data(), y.data() + y.size(), y.data());
  for (size_t i = 1; i < y.size(); i += 2) ASSERT_LE(std::fabs(y[i]), pi);
  A::poltocar(y.data(), y.data() + y.size(), y.data());
  for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(y[i], x[i], 4 * tol<T>()) << i;
}

TYPED_TEST(Spectrum, PackedAndPolarHalfSpectra) {
  using T = TypeParam;
  using A = Api<T>;
  T const pi = static_cast<T>(M_PI);
  std::vector<T> const packed = {-3, 2, 0, 1};
  std::vector<T> polar(6), back(4);
  A::carpactopol(packed.data(), packed.data() + 4, polar.data());
  std::vector<T> const want = {3, pi, 1, pi / 2, 2, 0};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(polar[i], want[i], tol<T>()) << i;
  EXPECT_EQ(polar[1], pi) << "the type's nearest value to pi";
  A::poltocarpac(polar.data(), polar.data() + 6, back.data());
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i], packed[i], 4 * tol<T>()) << i;
  // A negative zero is not negative: phase 0, the zero copied with its sign.
  std::vector<T> const zeros = {T(-0.0), T(-0.0)};
  std::vector<T> z(4);
  A::carpactopol(zeros.data(), zeros.data() + 2, z.data());
  EXPECT_TRUE(std::signbit(z[0]));
  EXPECT_EQ(z[1], 0);
  EXPECT_EQ(z[3], 0);
}

TYPED_TEST(Spectrum, UnpackThenPackGivesThePackedSpectrumBack) {
  using T = TypeParam;
  using A = Api<T>;
  int const n = 8;
  std::vector<T> s = {5, -1, 1, 2, 3, 4, 6, 7, 99, 99};
  A::unpack(s.data(), n);
  EXPECT_EQ(s, (std::vector<T>{5, 0, 1, 2, 3, 4, 6, 7, -1, 0})) << "half spectrum of n/2 + 1 bins";
  A::pack(s.data(), n);
  EXPECT_EQ(std::vector<T>(s.begin(), s.begin() + n), (std::vector<T>{5, -1, 1, 2, 3, 4, 6, 7}));
}

// With a = 1 there is no trend: bins from 1 on are only wrapped into [-pi, pi], bin 0 is copied.
TYPED_TEST(Spectrum, PhaseDetrendingWrapsAndRemovesTheTrend) {
  using T = TypeParam;
  using A = Api<T>;
  double const pi = M_PI;
  std::vector<T> ph = {T(5), T(3 * pi / 2), T(-3 * pi / 2), T(0.5), T(7 * pi)}, out(5);
  A::phdetrendph(ph.data(), ph.data() + 5, 1, out.data(), 1, 1, 64, 1);
  EXPECT_EQ(out[0], T(5));
  EXPECT_NEAR(out[1], -pi / 2, 4 * tol<T>());
  EXPECT_NEAR(out[2], pi / 2, 4 * tol<T>());
  EXPECT_NEAR(out[3], 0.5, tol<T>());
  EXPECT_NEAR(std::fabs(out[4]), pi, 16 * tol<T>());
  // A window of L = 17 centred in N = 64 puts -k pi 16/64 on bin k; strides 2 in, 3 out.
  int const N = 64, L = 17, bins = 10;
  std::vector<T> in(2 * bins), res(3 * bins, T(42));
  for (int k = 0; k < bins; ++k) in[2 * k] = static_cast<T>(-k * pi * (L - 1) / N);
  A::phdetrendph(in.data(), in.data() + in.size(), 2, res.data(), 3, L, N, 1);
  for (int k = 1; k < bins; ++k) EXPECT_NEAR(res[3 * k], 0, 64 * tol<T>()) << k;
  EXPECT_EQ(res[1], T(42)) << "only every third value is written";
  A::phdetrendph(res.data(), res.data() + res.size(), 3, res.data(), 3, L, N, -1);
  for (int k = 1; k < bins; ++k) {
    // The trend restored, wrapped: equal to it modulo 2 pi (bin 4 sits on -pi itself).
    EXPECT_NEAR(std::remainder(res[3 * k] + k * pi * (L - 1) / N, 2 * pi), 0, 64 * tol<T>()) << k;
    EXPECT_LE(std::fabs(res[3 * k]), pi + 64 * tol<T>()) << k;
  }
}

TYPED_TEST(Spectrum, WindowsAreMadeAndApplied) {
  using T = TypeParam;
  using A = Api<T>;
  int const n = 33;
  std::vector<T> w(n), ref(n), dw(n), dref(n);
  EXPECT_EQ(A::window(lf_Hanning, n, w.data(), T(0), nullptr, dw.data(), nullptr, nullptr), 1);
  lf_WindowType const type = lf_Hanning;
  EXPECT_EQ(libfft_window::window<T>(type, n, ref.data(), T(0), nullptr, dref.data(), nullptr, nullptr), 1);
  EXPECT_EQ(w, ref);
  EXPECT_EQ(dw, dref);
  EXPECT_EQ(A::window(static_cast<lf_WindowType>(18), n, w.data(), T(0), nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(A::window(lf_Gaussian, n, w.data(), T(0), nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(w, ref) << "a refused window writes nothing";

  std::vector<T> data = {1, 2, 3, 4};
  std::vector<T> const win = {0.5, -1, 2, 10};
  A::applyWindow(data.data(), win.data(), 0);
  A::applyWindow(data.data(), win.data(), -3);
  EXPECT_EQ(data, (std::vector<T>{1, 2, 3, 4}));
  A::applyWindow(data.data(), win.data(), 3);
  EXPECT_EQ(data, (std::vector<T>{0.5, -2, 6, 4}));
}

}  // namespace
