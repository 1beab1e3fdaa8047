// The library's real and complex transforms at large sizes (mixed, prime-power and powers of two
// up to 65536) against a long-double DFT on a spread of bins and samples, both precisions, in
// place and out of place, forward and inverse, through the global lists.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "dft_reference.h"
#include "libfft/fft_plan_cache.h"
#include "libfft/fft_transforms.h"

using namespace qln_2_99_139;
using dft_reference::Cx;

namespace {

std::vector<int> sizes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return {1000, 4096};  // one corner under the sanitizers: the direct sums dominate there
#else
  return {1000, 1001, 1323, 2187, 44100, 2048, 4096, 8192, 16384, 32768, 65536};
#endif
}

// Per-value error of log2 n stages of a few roundings each on values of the order of the
// signal's norm; 8 leaves room for the larger constants of the odd radices.
template <class T>
long double bound(int n, long double norm) {
  return 8 * std::numeric_limits<T>::epsilon() * std::log2(2.0L * n) * norm;
}

std::vector<int> spread(int n) {
  std::vector<int> idx;
  for (int k = 0; k < n; k += n / 41 + 1) idx.push_back(k);
  idx.push_back(n / 2);
  idx.push_back(n - 1);
  return idx;
}

// sum_j x_j e^(sign 2 pi i jk/n) for the chosen k, roots from a table indexed by jk mod n.
std::vector<Cx> sums(std::vector<Cx> const& x, int sign, std::vector<int> const& ks) {
  size_t const n = x.size();
  std::vector<Cx> roots(n), out;
  long double const pi = 3.141592653589793238462643383279502884L;
  for (size_t m = 0; m < n; ++m) roots[m] = std::polar(1.0L, sign * 2 * pi * m / n);
  for (int k : ks) {
    Cx s = 0;
    for (size_t j = 0; j < n; ++j) s += x[j] * roots[(j * k) % n];
    out.push_back(s);
  }
  return out;
}

// The full spectrum of a packed real one (Hermitian).
template <class T>
std::vector<Cx> unpacked(std::vector<T> const& s) {
  size_t const n = s.size(), m = n / 2;
  std::vector<Cx> X(n);
  X[0] = s[0];
  for (size_t k = 1; k < (n + 1) / 2; ++k) X[k] = Cx(s[2 * k], s[2 * k + 1]);
  if (n % 2 == 0) X[m] = s[1];
  else X[m] = Cx(s[n - 1], s[1]);
  for (size_t k = m + 1; k < n; ++k) X[k] = std::conj(X[n - k]);
  return X;
}

template <class T>
class LargeSizes : public ::testing::Test {
 protected:
  // What is checked is the transforms, not the planner's effort: measuring plans for these
  // sizes would take the FFTW build minutes on a loaded machine.
  static void SetUpTestSuite() { lf_set_plan_rigor(lf_PlanEstimate); }
};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(LargeSizes, Precisions);

TYPED_TEST(LargeSizes, RealTransformsMatchTheDft) {
  using T = TypeParam;
  for (int n : sizes()) {
    std::vector<long double> const x0 = dft_reference::randomSignal(n, 21u + n);
    std::vector<T> const input(x0.begin(), x0.end());
    std::vector<Cx> const xc(input.begin(), input.end());
    long double const norm = dft_reference::norm2(std::vector<long double>(input.begin(), input.end()));
    std::vector<int> const bins = spread(n);
    std::vector<Cx> const want = sums(xc, -1, bins);
    for (bool inPlace : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "n " << n << (inPlace ? " in place" : " out of place"));
      std::vector<T> x = input, s(n);
      T* out = inPlace ? x.data() : s.data();
      ASSERT_TRUE(libfft::realfft(x.data(), out, n, 1, nullptr));
      std::vector<T> const spec(out, out + n);
      std::vector<Cx> const X = unpacked(spec);
      for (size_t b = 0; b < bins.size(); ++b)
        ASSERT_LE(std::abs(X[bins[b]] - want[b]), bound<T>(n, norm)) << "bin " << bins[b];
      // The inverse of this spectrum against the direct inverse sums, scaled by 1/n.
      std::vector<T> back(n);
      T* sig = inPlace ? out : back.data();
      ASSERT_TRUE(libfft::realfft(sig, out, n, -1, nullptr));
      if (!inPlace) {
        ASSERT_EQ(std::vector<T>(out, out + n), spec) << "the spectrum read is unchanged";
      }
      std::vector<Cx> const direct = sums(X, 1, bins);
      long double specNorm = 0;
      for (Cx const& v : X) specNorm += std::norm(v);
      for (size_t b = 0; b < bins.size(); ++b)
        ASSERT_NEAR(sig[bins[b]], direct[b].real() / n, bound<T>(n, std::sqrt(specNorm)) / n) << "sample " << bins[b];
    }
  }
}

TYPED_TEST(LargeSizes, ComplexTransformsMatchTheDft) {
  using T = TypeParam;
  for (int n : sizes()) {
    std::vector<long double> const re = dft_reference::randomSignal(n, 31u + n), im = dft_reference::randomSignal(n, 77u + n);
    std::vector<T> input(2 * n);
    std::vector<Cx> x(n);
    long double norm = 0;
    for (int j = 0; j < n; ++j) {
      input[2 * j] = static_cast<T>(re[j]);
      input[2 * j + 1] = static_cast<T>(im[j]);
      x[j] = Cx(input[2 * j], input[2 * j + 1]);
      norm += std::norm(x[j]);
    }
    norm = std::sqrt(norm);
    std::vector<int> const bins = spread(n);
    std::vector<Cx> const want = sums(x, -1, bins);
    for (bool inPlace : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "n " << n << (inPlace ? " in place" : " out of place"));
      std::vector<T> a = input, b(2 * n);
      T* out = inPlace ? a.data() : b.data();
      ASSERT_TRUE(libfft::complexfft(a.data(), out, n, 1, nullptr));
      for (size_t k = 0; k < bins.size(); ++k)
        ASSERT_LE(std::abs(Cx(out[2 * bins[k]], out[2 * bins[k] + 1]) - want[k]), bound<T>(n, norm)) << bins[k];
      std::vector<Cx> X(n);
      long double specNorm = 0;
      for (int k = 0; k < n; ++k) {
        X[k] = Cx(out[2 * k], out[2 * k + 1]);
        specNorm += std::norm(X[k]);
      }
      std::vector<T> back(2 * n);
      T* sig = inPlace ? out : back.data();
      ASSERT_TRUE(libfft::complexfft(sig, out, n, -1, nullptr));
      std::vector<Cx> const direct = sums(X, 1, bins);
      for (size_t k = 0; k < bins.size(); ++k)
        ASSERT_LE(std::abs(Cx(sig[2 * bins[k]], sig[2 * bins[k] + 1]) - direct[k] / static_cast<long double>(n)),
                  bound<T>(n, std::sqrt(specNorm)) / n)
            << "sample " << bins[k];
    }
  }
}

}  // namespace
