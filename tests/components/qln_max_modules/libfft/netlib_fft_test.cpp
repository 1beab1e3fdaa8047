// The mixed-radix real and complex transforms against a long-double DFT for every size from 2
// to 64 and larger mixed sizes, both precisions; their factor tables, twiddle tables, and the
// sizes the tables can hold.

#include "libfft/netlib_fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "dft_reference.h"

using namespace libfft_implementation::netlib;
using dft_reference::Cx;

namespace {

std::vector<int> sizes() {
  std::vector<int> s;
  for (int n = 2; n <= 64; ++n) s.push_back(n);
  for (int n : {77, 96, 97, 100, 101, 120, 143, 343, 441, 1000, 1001, 1323, 2002, 2187, 2310, 4096, 44100, 65536})
    s.push_back(n);
  return s;
}

// Transform error bound: the rounding of log2 n stages, each a few operations, on values of the
// order of the signal's norm. 6 covers the butterflies' operation count per stage.
template <class T>
long double bound(int n, long double norm) {
  return 6 * std::numeric_limits<T>::epsilon() * std::log2(static_cast<long double>(n) + 1) * norm;
}

template <class T>
struct RealPlan {
  explicit RealPlan(int n) : n(n) { dffti(n, wsave, ifac); }
  ~RealPlan() {
    delete[] wsave;
    delete[] ifac;
  }
  int n;
  T* wsave = nullptr;
  int* ifac = nullptr;
};

template <class T>
struct ComplexPlan {
  explicit ComplexPlan(int n) : n(n) { zffti(n, wsave, ifac); }
  ~ComplexPlan() {
    delete[] wsave;
    delete[] ifac;
  }
  int n;
  T* wsave = nullptr;
  int* ifac = nullptr;
};

// X_k for the chosen bins only, each summed directly: large sizes are checked on a spread of
// bins instead of the whole O(n^2) reference.
std::vector<Cx> directBins(std::vector<Cx> const& x, int sign, std::vector<int> const& bins) {
  size_t const n = x.size();
  long double const pi = 3.141592653589793238462643383279502884L;
  std::vector<Cx> w(n), out;
  for (size_t m = 0; m < n; ++m) {
    long double const a = sign * 2 * pi * static_cast<long double>(m) / static_cast<long double>(n);
    w[m] = Cx(std::cos(a), std::sin(a));
  }
  for (int k : bins) {
    Cx s = 0;
    for (size_t j = 0; j < n; ++j) s += x[j] * w[(j * k) % n];
    out.push_back(s);
  }
  return out;
}

// The bins a size is checked on: all of them up to 1024, else 0, 1, the top and a spread.
std::vector<int> checkedBins(int n, int upTo) {
  std::vector<int> bins;
  int const step = n <= 1024 ? 1 : upTo / 97 + 1;
  for (int k = 0; k <= upTo; k += step) bins.push_back(k);
  if (bins.back() != upTo) bins.push_back(upTo);
  return bins;
}

template <class T>
long double checkReal(int n) {
  SCOPED_TRACE(n);
  std::vector<long double> const x = dft_reference::randomSignal(n, 11u + n);
  std::vector<Cx> const xc(x.begin(), x.end());
  std::vector<int> const bins = checkedBins(n, n / 2);
  std::vector<Cx> const X = directBins(xc, -1, bins);
  RealPlan<T> plan(n);
  std::vector<T> r(x.begin(), x.end());
  dfftf(n, r.data(), plan.wsave, plan.ifac);
  long double const norm = dft_reference::norm2(x), unit = bound<T>(n, norm);
  long double worst = 0;
  for (size_t b = 0; b < bins.size(); ++b) {
    int const k = bins[b];
    Cx got;
    if (k == 0) got = Cx(r[0], 0);
    else if (2 * k == n) got = Cx(r[1], 0);
    else if (2 * k + 1 == n) got = Cx(r[n - 1], r[1]);
    else got = Cx(r[2 * k], r[2 * k + 1]);
    worst = std::max(worst, std::abs(got - X[b]));
  }
  EXPECT_LE(worst, unit) << "forward";
  dfftb(n, r.data(), plan.wsave, plan.ifac);
  long double back = 0;
  for (int k = 0; k < n; ++k) back = std::max(back, std::fabs(static_cast<long double>(r[k]) - x[k]));
  // The inverse's rounding on samples of the order of norm / sqrt(n), twice over.
  EXPECT_LE(back, 2 * unit / std::sqrt(static_cast<long double>(n))) << "round trip";
  return worst / unit;
}

template <class T>
long double checkComplex(int n) {
  SCOPED_TRACE(n);
  std::vector<long double> const re = dft_reference::randomSignal(n, 5u + n), im = dft_reference::randomSignal(n, 900u + n);
  std::vector<Cx> x(n);
  for (int k = 0; k < n; ++k) x[k] = Cx(re[k], im[k]);
  long double norm = 0;
  for (Cx const& v : x) norm += std::norm(v);
  norm = std::sqrt(norm);
  std::vector<int> const bins = checkedBins(n, n - 1);
  ComplexPlan<T> plan(n);
  long double ratio = 0;
  for (int sign : {-1, 1}) {
    std::vector<Cx> expected = directBins(x, sign, bins);
    std::vector<T> c(2 * n);
    for (int k = 0; k < n; ++k) {
      c[2 * k] = static_cast<T>(re[k]);
      c[2 * k + 1] = static_cast<T>(im[k]);
    }
    long double unit = bound<T>(n, norm);
    if (sign < 0) {
      zfftf(n, c.data(), plan.wsave, plan.ifac);
    } else {
      zfftb(n, c.data(), plan.wsave, plan.ifac);
      for (Cx& v : expected) v /= static_cast<long double>(n);
      unit /= n;
    }
    long double worst = 0;
    for (size_t b = 0; b < bins.size(); ++b)
      worst = std::max(worst, std::abs(Cx(c[2 * bins[b]], c[2 * bins[b] + 1]) - expected[b]));
    EXPECT_LE(worst, unit) << (sign < 0 ? "forward" : "backward");
    ratio = std::max(ratio, worst / unit);
  }
  return ratio;
}

std::vector<int> factorsOf(int const* ifac) { return std::vector<int>(ifac + 2, ifac + 2 + ifac[1]); }

// Root-mean-square error over all bins (or samples), relative to the rms of the exact values.
long double rmsError(std::vector<Cx> const& got, std::vector<Cx> const& exact) {
  long double e = 0, x = 0;
  for (size_t k = 0; k < got.size(); ++k) {
    e += std::norm(got[k] - exact[k]);
    x += std::norm(exact[k]);
  }
  return std::sqrt(e / x);
}

// Rounding noise of a mixed-radix transform, relative to the signal; independent errors add in
// quadrature. A pass of radix ip sums ip/2 pairs, each rounding at most eps/2 of values of the
// order of the output (counted generously as ip eps^2 of variance); its twiddles and roots come
// from angles below 2 pi rounded twice in T, rms (2 pi eps/sqrt 3)^2 = 13.2 eps^2 (16 here); the
// input's own rounding counts once. Rotations stepped by recurrence in T drift by an ulp or so
// per step, errors growing with the square of the radix: they leave this bound from 97 on.
template <class T>
long double noiseBound(int const* ifac) {
  int sum = 1;
  for (int f : factorsOf(ifac)) sum += f + 16;
  return std::numeric_limits<T>::epsilon() * std::sqrt(static_cast<long double>(sum));
}

template <class T>
long double oddRadixNoise(int n) {
  SCOPED_TRACE(n);
  std::vector<long double> const x = dft_reference::randomSignal(n, 77u + n), y = dft_reference::randomSignal(n, 78u + n);
  std::vector<Cx> xc(n), zc(n);
  for (int j = 0; j < n; ++j) {
    xc[j] = Cx(x[j], 0);
    zc[j] = Cx(x[j], y[j]);
  }
  std::vector<Cx> const X = dft_reference::dft(xc, -1);
  long double ratio = 0;
  auto check = [&](std::vector<Cx> const& got, std::vector<Cx> const& exact, long double limit, char const* what) {
    long double const e = rmsError(got, exact);
    EXPECT_LE(e, limit) << what;
    ratio = std::max(ratio, e / limit);
  };

  RealPlan<T> real(n);
  long double const realLimit = noiseBound<T>(real.ifac);
  std::vector<T> r(x.begin(), x.end());
  dfftf(n, r.data(), real.wsave, real.ifac);
  std::vector<Cx> got(n / 2 + 1), exact(X.begin(), X.begin() + n / 2 + 1);
  for (int k = 0; k <= n / 2; ++k) {
    if (k == 0) got[k] = Cx(r[0], 0);
    else if (2 * k == n) got[k] = Cx(r[1], 0);
    else if (2 * k + 1 == n) got[k] = Cx(r[n - 1], r[1]);
    else got[k] = Cx(r[2 * k], r[2 * k + 1]);
  }
  check(got, exact, realLimit, "real forward");
  // The backward pass on its own: the exact spectrum, rounded to T, gives back the signal.
  std::vector<long double> const packed = dft_reference::pack(X);
  std::vector<T> s(packed.begin(), packed.end());
  dfftb(n, s.data(), real.wsave, real.ifac);
  check(std::vector<Cx>(s.begin(), s.end()), xc, realLimit, "real backward");

  ComplexPlan<T> plan(n);
  long double const complexLimit = noiseBound<T>(plan.ifac);
  for (int sign : {-1, 1}) {
    std::vector<Cx> const Z = dft_reference::dft(zc, sign);
    std::vector<T> c(2 * n);
    for (int j = 0; j < n; ++j) {
      c[2 * j] = static_cast<T>(x[j]);
      c[2 * j + 1] = static_cast<T>(y[j]);
    }
    (sign < 0 ? zfftf<T> : zfftb<T>)(n, c.data(), plan.wsave, plan.ifac);
    std::vector<Cx> z(n);
    for (int k = 0; k < n; ++k) z[k] = Cx(c[2 * k], c[2 * k + 1]) * static_cast<long double>(sign < 0 ? 1 : n);
    check(z, Z, complexLimit, sign < 0 ? "complex forward" : "complex backward");
  }
  return ratio;
}

}  // namespace

TEST(NetlibFft, RealTransformsMatchTheDirectDft) {
  long double worst = 0;
  for (int n : sizes()) worst = std::max({worst, checkReal<double>(n), checkReal<float>(n)});
  std::printf("real: largest error %.3Lf of the bound\n", worst);
}

TEST(NetlibFft, ComplexTransformsMatchTheDirectDft) {
  long double worst = 0;
  // complex transforms serve one point too: the value itself
  worst = std::max({worst, checkComplex<double>(1), checkComplex<float>(1)});
  for (int n : sizes()) worst = std::max({worst, checkComplex<double>(n), checkComplex<float>(n)});
  std::printf("complex: largest error %.3Lf of the bound\n", worst);
}

// Sizes whose passes include the general odd radix: primes alone (one pass over rows of one
// value), and with other factors before and after them (rows of many values, groups many or few).
TEST(NetlibFft, OddRadixPassesAddOnlyRoundingNoise) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // the direct sums of the largest sizes dominate there; 1001 keeps the 7, 11, 13 chain
  std::vector<int> const sizes = {7, 11, 13, 49, 77, 97, 101, 143, 211, 343, 1001};
#else
  std::vector<int> const sizes = {7, 11, 13, 49, 77, 97, 101, 143, 211, 343, 1001, 2002, 2310};
#endif
  long double worst = 0;
  for (int n : sizes)
    worst = std::max({worst, oddRadixNoise<double>(n), oddRadixNoise<float>(n)});
  std::printf("odd radices: largest rms error %.3Lf of the bound\n", worst);
}

TEST(NetlibFft, SmallRealSizesByHand) {
  RealPlan<double> two(2);
  EXPECT_EQ(std::vector<int>(two.ifac, two.ifac + 3), (std::vector<int>{2, 1, 2}));
  double x2[2] = {3, 1};
  dfftf(2, x2, two.wsave, two.ifac);
  EXPECT_EQ(x2[0], 4);
  EXPECT_EQ(x2[1], 2);
  RealPlan<double> three(3);
  double x3[3] = {1, 2, 4};
  dfftf(3, x3, three.wsave, three.ifac);
  EXPECT_NEAR(x3[0], 7, 1e-15);
  EXPECT_NEAR(x3[1], 0.8660254037844386 * (4 - 2), 1e-15);  // Im X_1
  EXPECT_NEAR(x3[2], 1 - (2 + 4) / 2.0, 1e-15);              // Re X_1
  // Constants and alternating signs land in one slot.
  RealPlan<double> six(6);
  double c[6] = {2, 2, 2, 2, 2, 2}, a[6] = {1, -1, 1, -1, 1, -1};
  dfftf(6, c, six.wsave, six.ifac);
  dfftf(6, a, six.wsave, six.ifac);
  EXPECT_NEAR(c[0], 12, 1e-14);
  EXPECT_NEAR(a[1], 6, 1e-14);
  for (int k = 1; k < 6; ++k) EXPECT_NEAR(c[k], 0, 1e-14) << k;
  for (int k : {0, 2, 3, 4, 5}) EXPECT_NEAR(a[k], 0, 1e-14) << k;
}

TEST(NetlibFft, FactorTables) {
  struct Case {
    int n;
    std::vector<int> real, complex;
  };
  Case const cases[] = {
      {6, {2, 3}, {2, 3}},
      {12, {4, 3}, {3, 4}},
      {18, {2, 3, 3}, {2, 3, 3}},
      {24, {2, 4, 3}, {2, 3, 4}},
      {96, {2, 4, 4, 3}, {2, 3, 4, 4}},
      {100, {4, 5, 5}, {4, 5, 5}},
      {120, {2, 4, 3, 5}, {2, 3, 4, 5}},
      {1000, {2, 4, 5, 5, 5}, {2, 4, 5, 5, 5}},
      {44100, {4, 3, 3, 5, 5, 7, 7}, {3, 3, 4, 5, 5, 7, 7}},
      {49, {7, 7}, {7, 7}},
      {11, {11}, {11}},
      {7, {7}, {7}},
      {77, {7, 11}, {7, 11}},
      {441, {3, 3, 7, 7}, {3, 3, 7, 7}},
      {1001, {7, 11, 13}, {7, 11, 13}},
  };
  for (Case const& c : cases) {
    RealPlan<float> r(c.n);
    ComplexPlan<float> z(c.n);
    EXPECT_EQ(r.ifac[0], c.n);
    EXPECT_EQ(factorsOf(r.ifac), c.real) << c.n;
    EXPECT_EQ(factorsOf(z.ifac), c.complex) << c.n;
  }
}

TEST(NetlibFft, TwiddleTablesHoldRootsForTheGeneralPassAndStayUnchanged) {
  ComplexPlan<double> seven(7);
  double const* table = seven.wsave + 14;
  for (int j = 1; j < 7; ++j) {  // one pair per block: the root of unity
    EXPECT_NEAR(table[2 * (j - 1)], std::cos(2 * M_PI * j / 7), 1e-15) << j;
    EXPECT_NEAR(table[2 * (j - 1) + 1], std::sin(2 * M_PI * j / 7), 1e-15) << j;
  }
  ComplexPlan<double> twelve(12);  // 3, 4: the first pair of every block stays (1, 0)
  double const* t12 = twelve.wsave + 24;
  for (int block = 0; block < 2; ++block) {
    EXPECT_EQ(t12[2 * 4 * block], 1);
    EXPECT_EQ(t12[2 * 4 * block + 1], 0);
  }

  // Two transforms of one input with one plan are the same bits; the tables do not move.
  for (int n : {49, 143, 1000}) {
    RealPlan<float> r(n);
    ComplexPlan<float> z(n);
    std::vector<float> const rt(r.wsave + n, r.wsave + 2 * n - 1), zt(z.wsave + 2 * n, z.wsave + 4 * n);
    std::vector<int> const rf(r.ifac, r.ifac + 15), zf(z.ifac, z.ifac + 15);
    std::vector<long double> const x = dft_reference::randomSignal(2 * n, 3);
    std::vector<float> a(x.begin(), x.begin() + n), b = a, ca(x.begin(), x.end()), cb = ca;
    dfftf(n, a.data(), r.wsave, r.ifac);
    dfftf(n, b.data(), r.wsave, r.ifac);
    zfftf(n, ca.data(), z.wsave, z.ifac);
    zfftf(n, cb.data(), z.wsave, z.ifac);
    EXPECT_EQ(a, b) << n;
    EXPECT_EQ(ca, cb) << n;
    EXPECT_EQ(std::vector<float>(r.wsave + n, r.wsave + 2 * n - 1), rt);
    EXPECT_EQ(std::vector<float>(z.wsave + 2 * n, z.wsave + 4 * n), zt);
    EXPECT_EQ(std::vector<int>(r.ifac, r.ifac + 15), rf);
    EXPECT_EQ(std::vector<int>(z.ifac, z.ifac + 15), zf);
  }
}

TEST(NetlibFft, SizesTheTablesCanHold) {
  int const threeTo13 = 1594323;
  EXPECT_TRUE(plannable(2));
  EXPECT_TRUE(plannable(threeTo13));       // 13 factors
  EXPECT_FALSE(plannable(2 * threeTo13));  // 14
  EXPECT_FALSE(plannable(1));
  EXPECT_FALSE(plannable(0));
  EXPECT_FALSE(plannable(-4));
  EXPECT_FALSE(plannable(536870912));  // 4n overflows an int
  EXPECT_TRUE(plannable(536870909));   // a prime: one factor
}
