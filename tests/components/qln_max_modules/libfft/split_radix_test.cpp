// The split-radix FFT and DCT kernels against a long-double DFT and direct cosine sums at every
// power of two up to 65536 points, both precisions; their tables, bit reversals, the exact
// symmetries between the two directions, and independence of the table size.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "dft_reference.h"
#include "libfft/split_radix_dct.h"
#include "libfft/split_radix_fft.h"

using namespace libfft_implementation;
using dft_reference::Cx;

namespace {

long double const kPi = 3.141592653589793238462643383279502884L;

// The direct sums dominate; under the sanitizers the sweeps stop at a corner of the table.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
int const kLargest = 4096;
#else
int const kLargest = 65536;
#endif

// Tables as the DCT plan makes them for n reals (nw = n/2, nc = n) or for a chosen nw and nc.
template <class T>
struct Tables {
  Tables(int nw, int nc) : ip(static_cast<size_t>(std::sqrt(4.0 * nw + nc)) + 12, -7), w(nw + nc + 2, T(-7)) {
    makewt(nw, ip.data(), w.data());
    makect(nc, ip.data(), w.data() + nw);
  }
  int nw() const { return ip[0]; }
  std::vector<int> ip;
  std::vector<T> w;
};

// Per-bin error of log2 n stages of a few roundings each on values of the order of the norm,
// as for the mixed-radix kernels; 6 covers the operations of a radix-4 butterfly and its twiddle.
template <class T>
long double bound(int n, long double norm) {
  return 6 * std::numeric_limits<T>::epsilon() * std::log2(static_cast<long double>(n) + 1) * norm;
}

// All bins up to 1024 points, otherwise 0, the top and a spread of about a hundred.
std::vector<int> checkedBins(int n) {
  std::vector<int> bins;
  int const step = n <= 1024 ? 1 : n / 97 + 1;
  for (int k = 0; k < n; k += step) bins.push_back(k);
  if (bins.back() != n - 1) bins.push_back(n - 1);
  return bins;
}

Cx directBin(std::vector<Cx> const& x, std::vector<Cx> const& roots, int k) {
  Cx s = 0;
  size_t const n = x.size();
  for (size_t j = 0; j < n; ++j) s += x[j] * roots[(j * static_cast<size_t>(k)) % n];
  return s;
}

std::vector<int> powersOfTwo(int from, int to) {
  std::vector<int> s;
  for (int n = from; n <= to; n *= 2) s.push_back(n);
  return s;
}

template <class T>
class SplitRadix : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(SplitRadix, Precisions);

// cftfsub has the kernel e^(+2 pi i jk/N), cftbsub e^(-2 pi i jk/N), over N = n/2 values.
TYPED_TEST(SplitRadix, ComplexTransformsMatchTheDft) {
  using T = TypeParam;
  long double worstRatio = 0;
  for (int n : powersOfTwo(4, 2 * kLargest)) {
    SCOPED_TRACE(n);
    int const N = n / 2;
    std::vector<long double> const re = dft_reference::randomSignal(N, 3u + N), im = dft_reference::randomSignal(N, 70u + N);
    std::vector<Cx> x(N);
    long double norm = 0;
    for (int j = 0; j < N; ++j) {
      x[j] = Cx(static_cast<T>(re[j]), static_cast<T>(im[j]));
      norm += std::norm(x[j]);
    }
    long double const unit = bound<T>(N, std::sqrt(norm));
    Tables<T> t(std::max(1, n / 4), 1);
    std::vector<int> const bins = checkedBins(N);
    for (int sign : {1, -1}) {
      std::vector<Cx> roots(N);
      for (int m = 0; m < N; ++m) roots[m] = std::polar(1.0L, sign * 2 * kPi * m / N);
      std::vector<T> a(n);
      for (int j = 0; j < N; ++j) {
        a[2 * j] = static_cast<T>(x[j].real());
        a[2 * j + 1] = static_cast<T>(x[j].imag());
      }
      if (sign > 0)
        cftfsub(n, a.data(), t.ip.data(), t.nw(), t.w.data());
      else
        cftbsub(n, a.data(), t.ip.data(), t.nw(), t.w.data());
      long double worst = 0;
      for (int k : bins) worst = std::max(worst, std::abs(Cx(a[2 * k], a[2 * k + 1]) - directBin(x, roots, k)));
      EXPECT_LE(worst, unit) << "sign " << sign;
      worstRatio = std::max(worstRatio, worst / unit);
    }
  }
  std::printf("worst error / bound: %.3Lf\n", worstRatio);
}

// Backward is forward on the conjugated input, conjugated, bit for bit; up to 32 reals it is also
// the forward result read at (N - k) mod N.
TYPED_TEST(SplitRadix, BackwardIsTheConjugateOfForwardBitForBit) {
  using T = TypeParam;
  for (int n : powersOfTwo(4, 4096)) {
    SCOPED_TRACE(n);
    Tables<T> t(n / 4 < 1 ? 1 : n / 4, 1);
    std::vector<long double> const x = dft_reference::randomSignal(n, 40u + n);
    std::vector<T> a(x.begin(), x.end()), conj = a, plain = a;
    for (int j = 1; j < n; j += 2) conj[j] = -conj[j];
    cftbsub(n, a.data(), t.ip.data(), t.nw(), t.w.data());
    cftfsub(n, conj.data(), t.ip.data(), t.nw(), t.w.data());
    for (int j = 1; j < n; j += 2) conj[j] = -conj[j];
    EXPECT_EQ(0, std::memcmp(a.data(), conj.data(), n * sizeof(T)));
    if (n <= 32) {
      cftfsub(n, plain.data(), t.ip.data(), t.nw(), t.w.data());
      int const N = n / 2;
      for (int k = 0; k < N; ++k) {
        int const r = (N - k) % N;
        EXPECT_EQ(a[2 * k], plain[2 * r]) << k;
        EXPECT_EQ(a[2 * k + 1], plain[2 * r + 1]) << k;
      }
    }
  }
}

// Each stage reads the level of its own block size, so a table made for more points than the
// transform changes nothing; likewise the DCT with a larger cosine table.
TYPED_TEST(SplitRadix, ResultsDoNotDependOnTheTableSize) {
  using T = TypeParam;
  for (int n : powersOfTwo(4, 8192)) {
    SCOPED_TRACE(n);
    std::vector<long double> const x = dft_reference::randomSignal(n, 90u + n);
    std::vector<T> fftRef, dctRef;
    for (int scale : {1, 2, 4, 8}) {
      Tables<T> t(std::max(1, n / 4) * scale, n * scale);
      std::vector<T> a(x.begin(), x.end()), d(x.begin(), x.end());
      cftfsub(n, a.data(), t.ip.data(), t.nw(), t.w.data());
      ddct(n, 1, d.data(), t.ip.data(), t.w.data());
      if (scale == 1) {
        fftRef = a;
        dctRef = d;
      } else {
        EXPECT_EQ(a, fftRef) << "nw scaled by " << scale;
        EXPECT_EQ(d, dctRef) << "tables scaled by " << scale;
      }
    }
  }
}

TYPED_TEST(SplitRadix, BitReversalsPermuteAndConjugate) {
  using T = TypeParam;
  for (int n : powersOfTwo(64, 16384)) {
    SCOPED_TRACE(n);
    int const N = n / 2, bits = static_cast<int>(std::log2(N));
    Tables<T> t(n / 4, 1);
    std::vector<T> a(n), c(n);
    for (int k = 0; k < N; ++k) {
      a[2 * k] = static_cast<T>(k);
      a[2 * k + 1] = static_cast<T>(k + 1);
    }
    c = a;
    bitrv2(n, t.ip.data(), a.data());
    bitrv2conj(n, t.ip.data(), c.data());
    for (int k = 0; k < N; ++k) {
      int r = 0;
      for (int b = 0; b < bits; ++b) r |= ((k >> b) & 1) << (bits - 1 - b);
      ASSERT_EQ(a[2 * k], static_cast<T>(r)) << k;
      ASSERT_EQ(a[2 * k + 1], static_cast<T>(r + 1)) << k;
      ASSERT_EQ(c[2 * k], static_cast<T>(r)) << k;
      ASSERT_EQ(c[2 * k + 1], -static_cast<T>(r + 1)) << k;
    }
  }
}

TYPED_TEST(SplitRadix, SmallTransformsByHand) {
  using T = TypeParam;
  Tables<T> t(4, 1);
  // 4 reals: (z0 + z1, z0 - z1) both ways.
  for (bool fwd : {true, false}) {
    std::vector<T> a = {1, 2, 5, -3};
    fwd ? cftfsub(4, a.data(), t.ip.data(), 4, t.w.data()) : cftbsub(4, a.data(), t.ip.data(), 4, t.w.data());
    EXPECT_EQ(a, (std::vector<T>{6, -1, -4, 5}));
  }
  // 8 reals, z = (1, i, 0, 0): natural order, X_k = 1 + i i^k forward; backward exchanges X1 and X3.
  std::vector<T> a = {1, 0, 0, 1, 0, 0, 0, 0}, b = a;
  cftfsub(8, a.data(), t.ip.data(), 4, t.w.data());
  cftbsub(8, b.data(), t.ip.data(), 4, t.w.data());
  EXPECT_EQ(a, (std::vector<T>{1, 1, 0, 0, 1, -1, 2, 0}));
  EXPECT_EQ(b, (std::vector<T>{1, 1, 2, 0, 1, -1, 0, 0}));
}

// The twiddle levels and bit-reversal rows as the table makers write them.
TEST(SplitRadixTables, MakewtAndMakeiptRows) {
  auto fresh = [](int nw) {
    std::pair<std::vector<int>, std::vector<double>> t(std::vector<int>(64, -1), std::vector<double>(nw + 4, -1));
    makewt(nw, t.first.data(), t.second.data());
    return t;
  };
  for (int nw : {1, 2}) {
    auto t = fresh(nw);
    EXPECT_EQ(t.first[0], nw);
    EXPECT_EQ(t.first[1], 1);
    EXPECT_EQ(t.first[2], -1);
    EXPECT_TRUE(std::all_of(t.second.begin(), t.second.end(), [](double v) { return v == -1; }));
  }
  double const c4 = std::cos(M_PI / 4), c8 = std::cos(M_PI / 8), s8 = std::sin(M_PI / 8);
  {
    auto t = fresh(4);
    EXPECT_EQ(t.second[0], 1);
    EXPECT_DOUBLE_EQ(t.second[1], c4);
    EXPECT_EQ(t.second[2], -1);
  }
  {
    auto t = fresh(8);
    std::vector<double> const want = {1, c4, c8, s8, 1, c4};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(t.second[i], want[i], 1e-16) << i;
    EXPECT_EQ(t.second[6], -1) << "w[nw-2] is never written";
    EXPECT_EQ(t.first[2], -1) << "no bit-reversal rows below nw 16";
  }
  for (int nw : {16, 32}) {
    auto t = fresh(nw);
    EXPECT_EQ(t.first[2], 0);
    EXPECT_EQ(t.first[3], 16);
    EXPECT_EQ(t.first[4], -1) << nw;
    EXPECT_EQ(t.second[nw - 2], -1);
    // Level 0: h = nw/2, quadruples cos, sin, cos 3x, -sin 3x of x = j pi/(4h).
    int const h = nw / 2;
    EXPECT_NEAR(t.second[2], 0.5 / std::cos(2 * M_PI / (4 * h)), 1e-15);
    EXPECT_NEAR(t.second[4], std::cos(4 * M_PI / (4 * h)), 1e-15);
    EXPECT_NEAR(t.second[7], -std::sin(12 * M_PI / (4 * h)), 1e-15);
  }
  std::vector<int> ip(64, -1);
  makeipt(2048, ip.data());  // three rounds: rows 2, 4, 8 and 16
  std::vector<int> const first = {0, 16, 0, 64, 32, 96, 0, 256, 128, 384, 64, 320, 192, 448, 0, 1024, 512, 1536};
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(ip[2 + i], first[i]) << i;
  for (int m = 2; m <= 16; m *= 2)
    for (int j = 0; j < m; ++j) {
      int r = 0;
      for (int b = 1, s = m / 2; b < m; b *= 2, s /= 2) r |= (j & b) ? s : 0;
      EXPECT_EQ(ip[m + j], 8 * m * r) << "row " << m << " entry " << j;
    }
  EXPECT_EQ(ip[32], -1) << "4 * 2^3 entries after three rounds";
}

// C_k = sum_j a_j cos(pi (j + 1/2) k/n) (type II, isgn >= 0) and sum_j a_j cos(pi j (k + 1/2)/n)
// (type III); both are n-point sums of terms of the size of the signal, so the FFT's bound holds.
TYPED_TEST(SplitRadix, DctMatchesDirectSums) {
  using T = TypeParam;
  long double worstRatio = 0;
  for (int n : powersOfTwo(2, kLargest)) {
    SCOPED_TRACE(n);
    std::vector<long double> x = dft_reference::randomSignal(n, 17u + n);
    for (auto& v : x) v = static_cast<T>(v);
    long double const unit = bound<T>(n, dft_reference::norm2(x));
    Tables<T> t(n / 2, n);
    std::vector<long double> cosines(4 * static_cast<size_t>(n));
    for (size_t m = 0; m < cosines.size(); ++m) cosines[m] = std::cos(kPi * m / (2 * n));
    std::vector<int> const bins = checkedBins(n);
    for (int isgn : {1, -1}) {
      std::vector<T> a(x.begin(), x.end());
      ddct(n, isgn, a.data(), t.ip.data(), t.w.data());
      long double worst = 0;
      for (int k : bins) {
        long double s = 0;
        for (int j = 0; j < n; ++j) {
          size_t const arg = isgn >= 0 ? static_cast<size_t>(2 * j + 1) * k : static_cast<size_t>(j) * (2 * k + 1);
          s += x[j] * cosines[arg % (4 * static_cast<size_t>(n))];
        }
        worst = std::max(worst, std::fabs(a[k] - s));
      }
      EXPECT_LE(worst, unit) << "isgn " << isgn;
      worstRatio = std::max(worstRatio, worst / unit);
    }
  }
  std::printf("worst error / bound: %.3Lf\n", worstRatio);
}

TYPED_TEST(SplitRadix, DctSmallCasesAndRoundTrip) {
  using T = TypeParam;
  T const eps = std::numeric_limits<T>::epsilon();
  Tables<T> two(1, 2);
  std::vector<T> a = {3, 1};
  ddct(2, 1, a.data(), two.ip.data(), two.w.data());
  EXPECT_NEAR(a[0], 4, 2 * eps);
  EXPECT_NEAR(a[1], 2 * std::cos(M_PI / 4), 4 * eps);
  a = {3, 1};
  ddct(2, -1, a.data(), two.ip.data(), two.w.data());
  EXPECT_NEAR(a[0], 3 + std::cos(M_PI / 4), 8 * eps);
  EXPECT_NEAR(a[1], 3 - std::cos(M_PI / 4), 8 * eps);
  for (int n : powersOfTwo(2, kLargest)) {
    SCOPED_TRACE(n);
    Tables<T> t(n / 2, n);
    std::vector<T> c(n, T(0.75));
    ddct(n, 1, c.data(), t.ip.data(), t.w.data());
    long double const unit = bound<T>(n, 0.75L * std::sqrt(static_cast<long double>(n)));
    EXPECT_NEAR(c[0], 0.75L * n, unit);
    long double off = 0;
    for (int k = 1; k < n; ++k) off = std::max(off, std::fabs(static_cast<long double>(c[k])));
    EXPECT_LE(off, unit) << "a constant has no other coefficient";
    // The inverse of type II: halve C_0, type III, times 2/n.
    std::vector<long double> const x = dft_reference::randomSignal(n, 60u + n);
    std::vector<T> r(x.begin(), x.end());
    ddct(n, 1, r.data(), t.ip.data(), t.w.data());
    r[0] *= T(0.5);
    ddct(n, -1, r.data(), t.ip.data(), t.w.data());
    long double back = 0;
    for (int j = 0; j < n; ++j) back = std::max(back, std::fabs(r[j] * (2.0L / n) - static_cast<T>(x[j])));
    // Two transforms' rounding on samples of the order of norm / sqrt(n).
    EXPECT_LE(back, 2 * bound<T>(n, dft_reference::norm2(x)) / std::sqrt(static_cast<long double>(n)));
  }
}

}  // namespace
