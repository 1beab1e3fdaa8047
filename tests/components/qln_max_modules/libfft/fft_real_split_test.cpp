// Every variant of the even/odd split (not only the one this processor picks) against the
// split computed from its definition in long double.

#include "libfft/fft_real_split.h"
#include "libfft/fft_plan_lists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

using namespace qln_2_99_139;

namespace {

using Cx = std::complex<long double>;

template <class T>
struct Tables {
  explicit Tables(int n) {
    for (int k = 0; k <= n / 4; ++k) {
      long double const a = 2 * 3.141592653589793238462643383279502884L * k / n;
      T const c = static_cast<T>(std::cos(a)), s = static_cast<T>(std::sin(a));
      twc.insert(twc.end(), {c, c});
      tws.insert(tws.end(), {s, -s});
    }
  }
  std::vector<T> twc, tws;
};

// X_k from the h-point spectrum Z: X_k = (Z_k + conj Z_(h-k))/2 - i W^k (Z_k - conj Z_(h-k))/2.
std::vector<long double> packedFrom(std::vector<Cx> const& Z) {
  size_t const h = Z.size(), n = 2 * h;
  long double const pi = 3.141592653589793238462643383279502884L;
  std::vector<long double> s(n);
  s[0] = Z[0].real() + Z[0].imag();
  s[1] = Z[0].real() - Z[0].imag();
  for (size_t k = 1; k < h; ++k) {
    Cx const w = std::polar(1.0L, -2 * pi * k / n);
    Cx const a = Z[k], b = std::conj(Z[h - k]);
    Cx const x = (a + b) / 2.0L + w * (a - b) / Cx(0, 2);
    s[2 * k] = x.real();
    s[2 * k + 1] = x.imag();
  }
  return s;
}

template <class T>
using ToPacked = void (*)(T const*, T*, int, T const*, T const*);
template <class T>
using FromPacked = void (*)(T const*, T*, int, T const*, T const*, T);

template <class T>
void checkVariant(ToPacked<T> to, FromPacked<T> from) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> d(-1, 1);
  for (int h : {1, 2, 3, 4, 5, 7, 8, 9, 12, 16, 17, 24, 31, 32, 64, 100}) {
    SCOPED_TRACE(h);
    int const n = 2 * h;
    Tables<T> tables(n);
    std::vector<Cx> Z(static_cast<size_t>(h));
    std::vector<T> z(static_cast<size_t>(n));
    for (int k = 0; k < h; ++k) {
      z[2 * k] = static_cast<T>(d(gen));
      z[2 * k + 1] = static_cast<T>(d(gen));
      Z[k] = Cx(z[2 * k], z[2 * k + 1]);
    }
    auto const ref = packedFrom(Z);
    // a few operations per value, each within one rounding of the working precision
    T const tol = 8 * std::numeric_limits<T>::epsilon();
    std::vector<T> s(static_cast<size_t>(n));
    to(z.data(), s.data(), h, tables.twc.data(), tables.tws.data());
    for (int i = 0; i < n; ++i) ASSERT_NEAR(s[i], ref[i], tol) << i;
    std::vector<T> inPlace = z;
    to(inPlace.data(), inPlace.data(), h, tables.twc.data(), tables.tws.data());
    for (int i = 0; i < n; ++i) ASSERT_NEAR(inPlace[i], ref[i], tol) << "in place " << i;
    // The inverse with scale 1/n gives Z/h back.
    std::vector<T> back(static_cast<size_t>(n));
    from(s.data(), back.data(), h, tables.twc.data(), tables.tws.data(), T(1) / n);
    for (int i = 0; i < n; ++i) ASSERT_NEAR(back[i] * h, z[i], tol * h) << "inverse " << i;
  }
}

template <class T>
class Split : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(Split, Precisions);

TYPED_TEST(Split, BaselineVariantMatchesTheDefinition) {
  using T = TypeParam;
  checkVariant<T>(static_cast<ToPacked<T>>(&libfft::splitToPackedSse),
                  static_cast<FromPacked<T>>(&libfft::splitFromPackedSse));
}

TYPED_TEST(Split, Avx2VariantMatchesTheDefinition) {
  using T = TypeParam;
  if (!libfft::splitHasAvx2()) GTEST_SKIP() << "processor without AVX2";
  checkVariant<T>(static_cast<ToPacked<T>>(&libfft::splitToPackedAvx),
                  static_cast<FromPacked<T>>(&libfft::splitFromPackedAvx));
}

// The record's own tables, up to sizes where a cheaper evaluation would first round one value
// differently: each equals the long-double definition rounded, the quarter turn included.
TYPED_TEST(Split, PlanRecordTwiddlesEqualTheDefinition) {
  using T = TypeParam;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  int const sizes[] = {4, 6, 1024, 1030};
#else
  int const sizes[] = {4, 6, 1024, 1030, 1 << 20};
#endif
  for (int n : sizes) {
    libfft::FftwInfo<T> record(n);
    Tables<T> const want(n);
    size_t const count = want.twc.size();
    size_t cosMiss = 0, sinMiss = 0;
    for (size_t i = 0; i < count; ++i) {
      cosMiss += record.twiddleCos()[i] != want.twc[i];
      sinMiss += record.twiddleSin()[i] != want.tws[i];
    }
    EXPECT_EQ(cosMiss, 0u) << "n " << n;
    EXPECT_EQ(sinMiss, 0u) << "n " << n;
  }
}

}  // namespace
