// Real transforms of vectors in place: a short half spectrum, even and odd lengths, against
// the direct DFT; a round trip; the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "dft_reference.h"
#include "libfft/fft_vector_transforms.h"
#include "lorvek/lorvek_error.h"

using namespace QLN_NAMESPACE;

namespace {
using dft_reference::Cx;

// Rounding of an n-point transform in float grows with log2 n (as in the transform test),
// times the L2 norm of the data that feeds each output.
long double tolerance(int n, long double norm) {
  return 8 * std::numeric_limits<float>::epsilon() * std::log2(2.0L * n) * norm;
}
}  // namespace

// A spectrum with only its first `given` complex values: the missing ones count as zero, for
// even and odd lengths (the odd form ends on Re X_m in complex value m).
TEST(RealIfftVec, CompletesShortSpectraWithZerosAndMatchesTheDft) {
  struct Case {
    int n, given;
  } const cases[] = {{16, 8}, {16, 3}, {15, 8}, {15, 7}, {15, 2}, {1, 1}, {9, 1}};
  for (Case const c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n) + ", values " + std::to_string(c.given));
    std::vector<long double> const x = dft_reference::randomSignal(c.n, 7u + c.n);
    std::vector<Cx> xc(x.begin(), x.end());
    std::vector<long double> packed = dft_reference::pack(dft_reference::dft(xc, -1));
    // Keep the floats of the first `given` complex values, zero the rest: that is the
    // spectrum the inverse sees, so build the reference from it.
    int const keep = std::min(2 * c.given, c.n);
    for (int i = keep; i < c.n; ++i) packed[i] = 0;
    LorvekVector<cplx<float>> v(c.given, cplx<float>());
    for (int i = 0; i < keep; ++i) reinterpret_cast<float*>(v.data())[i] = static_cast<float>(packed[i]);
    // Unpack into a full complex spectrum for the reference.
    std::vector<Cx> X(c.n);
    X[0] = packed[0];
    int const m = c.n / 2;
    for (int k = 1; k < m; ++k) X[k] = Cx(packed[2 * k], packed[2 * k + 1]);  // bin m is packed apart
    if (c.n > 1) X[m] = c.n % 2 == 0 ? Cx(packed[1], 0) : Cx(packed[c.n - 1], packed[1]);
    for (int k = 1; k <= (c.n - 1) / 2; ++k) X[c.n - k] = std::conj(X[k]);
    std::vector<Cx> const ref = dft_reference::dft(X, 1);
    long double norm = 0;
    for (long double p : packed) norm += p * p;
    libfft::realifft_vec(v, c.n);
    ASSERT_GE(v.size(), (c.n + 1) / 2);
    float const* out = reinterpret_cast<float const*>(v.data());
    long double const tol = tolerance(c.n, std::sqrt(2 * norm)) / c.n;
    for (int i = 0; i < c.n; ++i) ASSERT_NEAR(out[i], ref[i].real() / c.n, tol) << "sample " << i;
  }
}

TEST(RealFftVec, RoundTripGivesTheSignalBack) {
  for (int n : {32, 31, 1000}) {
    SCOPED_TRACE(n);
    std::vector<long double> const x = dft_reference::randomSignal(n, 3u);
    LorvekVector<float> v(n, 0.0f);
    for (int i = 0; i < n; ++i) v[i] = static_cast<float>(x[i]);
    libfft::realfft_vec(v, n);
    libfft::realifft_vec(v, n);
    ASSERT_EQ(v.size(), n);
    for (int i = 0; i < n; ++i) ASSERT_NEAR(v[i], x[i], tolerance(n, std::sqrt(static_cast<long double>(n))));
  }
}

TEST(RealFftVec, RefusalsAreLorvekErrors) {
  LorvekVector<float> shortVec(4, 0.0f);
  try {
    libfft::realfft_vec(shortVec, 8);
    FAIL() << "a vector shorter than the transform was accepted";
  } catch (lorvek::error const& e) {
    EXPECT_STREQ(e.what(), "lorvek error: realfft_vec:: Error in realfft");
  }
  LorvekVector<cplx<float>> empty;
  try {
    libfft::realifft_vec(empty, 0);
    FAIL() << "a zero length was accepted";
  } catch (lorvek::error const& e) {
    EXPECT_STREQ(e.what(), "lorvek error: realifft_vec:: Error in realfft");
  }
}
