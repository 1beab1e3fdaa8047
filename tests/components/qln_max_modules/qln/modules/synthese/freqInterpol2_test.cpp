// Half-bin spectrum interpolation: checked against the zero-padded DFT of the same frame
// with a kernel that is exact for it, against a direct convolution of the filtered bin
// sequence, in place, and for its preconditions.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "qln/core/Globals.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/synthese/Module_Synthese.h"

using namespace QLN_NAMESPACE;

namespace {
using cd = std::complex<double>;

struct Synth : Module_Synthese {
  explicit Synth(Globals* g) : Module_Synthese(g, 0) {}
  int32_t run(bool) override { return ISZERO; }
};

// Direct DFT of a real frame of length n (zero-padded when n exceeds its length).
std::vector<cd> dft(std::vector<double> const& s, int n) {
  std::vector<cd> X(n);
  for (int k = 0; k < n; ++k)
    for (int t = 0; t < static_cast<int>(s.size()); ++t) X[k] += s[t] * std::polar(1.0, -2.0 * M_PI * k * t / n);
  return X;
}

// Solves A x = r by Gaussian elimination with partial pivoting.
std::vector<double> solve(std::vector<std::vector<double>> A, std::vector<double> r) {
  int const n = static_cast<int>(r.size());
  for (int c = 0; c < n; ++c) {
    int piv = c;
    for (int i = c + 1; i < n; ++i)
      if (std::fabs(A[i][c]) > std::fabs(A[piv][c])) piv = i;
    std::swap(A[c], A[piv]);
    std::swap(r[c], r[piv]);
    for (int i = c + 1; i < n; ++i) {
      double const f = A[i][c] / A[c][c];
      for (int j = c; j < n; ++j) A[i][j] -= f * A[c][j];
      r[i] -= f * r[c];
    }
  }
  std::vector<double> x(n);
  for (int i = n - 1; i >= 0; --i) {
    double v = r[i];
    for (int j = i + 1; j < n; ++j) v -= A[i][j] * x[j];
    x[i] = v / A[i][i];
  }
  return x;
}

// A symmetric kernel of even length L that interpolates exactly half a bin for frames whose
// samples lie in t = 0 .. L/2 - 1 of an N-point frame: output m is sum_j b[j] X(L/2 + m - j),
// which equals X at m + 1/2 exactly when sum_j b[j] exp(-2 pi i t (L/2 - j) / N) is
// exp(-i pi t / N) for those t; pairing j with L-1-j this is a real system of L/2 equations.
LorvekVector<float> exactKernel(int L, int N) {
  int const h = L / 2;
  std::vector<std::vector<double>> A(h, std::vector<double>(h));
  for (int t = 0; t < h; ++t)
    for (int q = 0; q < h; ++q) A[t][q] = 2.0 * std::cos(2.0 * M_PI * t * (h - q - 0.5) / N);
  std::vector<double> const half = solve(A, std::vector<double>(h, 1.0));
  LorvekVector<float> b(L, 0.0f);
  for (int q = 0; q < h; ++q) b[q] = b[L - 1 - q] = static_cast<float>(half[q]);
  return b;
}

LorvekVector<cplx<float>> toVector(std::vector<cd> const& X) {
  LorvekVector<cplx<float>> v(static_cast<int>(X.size()), cplx<float>());
  for (int k = 0; k < v.size(); ++k) v[k] = cplx<float>(static_cast<float>(X[k].real()), static_cast<float>(X[k].imag()));
  return v;
}

// What the filter delivers at every odd position: the bins -(L+2) .. -1 (conjugates), the
// first L/2 bins, the bins up to nMax, then zeros, convolved with b from rest; the half
// bin m above bin m is output p + m of the bin sequence. The main pass and the run-out
// together write the half bins 0 .. l/2 + L (l/2 main-pass outputs), none beyond N - 1.
std::vector<cd> directOddValues(LorvekVector<float> const& b, LorvekVector<cplx<float>> const& X, int nMax, int N) {
  int const L = b.size(), p = L / 2;
  int const mainOutputs = std::max(0, nMax - p + 1);
  int const lastBin = p - 1 + mainOutputs;
  auto bin = [&](int k) -> cd {
    if (k < -(L + 2) || k > lastBin) return 0.0;
    cplx<float> const v = k < 0 ? cplx<float>(X[-k].re, -X[-k].im) : X[k];
    return cd(v.re, v.im);
  };
  std::vector<cd> odd(N, 0.0);
  int const lastWritten = std::min(mainOutputs + L, N - 1);
  for (int m = 0; m <= lastWritten; ++m) {
    cd y = 0.0;
    for (int j = 0; j < L; ++j) y += static_cast<double>(b[j]) * bin(p + m - j);
    odd[m] = y;
  }
  return odd;
}

double maxAbs(LorvekVector<float> const& b) {
  double m = 0.0;
  for (int j = 0; j < b.size(); ++j) m = std::max(m, std::fabs(static_cast<double>(b[j])));
  return m;
}

struct FreqInterpol2 : ::testing::Test {
  Globals globals;
  Synth synth{&globals};
};
}  // namespace

TEST_F(FreqInterpol2, DoublesTheResolutionLikeAZeroPaddedTransform) {
  int const N = 16;
  for (int L : {4, 6, 8}) {
    SCOPED_TRACE(L);
    int const p = L / 2;
    std::vector<double> frame(p);
    for (int t = 0; t < p; ++t) frame[t] = 0.7 - 0.4 * t + 0.1 * t * t;
    LorvekVector<cplx<float>> const X = toVector(dft(frame, N));
    std::vector<cd> const X2 = dft(frame, 2 * N);
    LorvekVector<float> const b = exactKernel(L, N);
    LorvekVector<cplx<float>> Y;
    int const nMax = N - 1;
    synth.freqInterpol2(b, 1.0f, X, Y, nMax);
    ASSERT_EQ(Y.size(), 2 * N);
    for (int k = 0; k < N; ++k) EXPECT_EQ(Y[2 * k], X[k]) << k;
    // Single precision: each half bin sums L products of |b| <= max|b| with bins of
    // magnitude <= sum|frame|, through a state of L - 1 partial sums; every operation
    // rounds by at most 2^-24 relative. Four times that bound leaves room for the rounding
    // of X itself to float.
    double sumAbs = 0.0;
    for (double v : frame) sumAbs += std::fabs(v);
    double const tol = 4.0 * 2.0 * L * maxAbs(b) * sumAbs * std::ldexp(1.0, -24);
    // The half bins the main pass writes have all their kernel taps inside 0 .. nMax.
    for (int m = 0; m <= nMax - p; ++m) {
      cd const y(Y[2 * m + 1].re, Y[2 * m + 1].im);
      EXPECT_NEAR(std::abs(y - X2[2 * m + 1]), 0.0, tol) << "half bin " << m;
    }
  }
}

TEST_F(FreqInterpol2, FiltersTheConjugateExtendedBinsThenRunsOutOnZeros) {
  int const N = 20;
  LorvekVector<cplx<float>> X(N, cplx<float>());
  for (int k = 0; k < N; ++k) X[k] = cplx<float>(std::cos(0.3f * k) + 0.1f * k, std::sin(0.7f * k));
  LorvekVector<float> b{0.05f, -0.2f, 0.6f, 0.6f, -0.2f, 0.05f, 0.01f};
  for (int nMax : {-1, 0, 5, 12, N - 1}) {
    SCOPED_TRACE(nMax);
    LorvekVector<cplx<float>> Y;
    synth.freqInterpol2(b, 1.0f, X, Y, nMax);
    std::vector<cd> const ref = directOddValues(b, X, nMax, N);
    for (int m = 0; m < N; ++m) {
      // The same products in another order: a few float roundings of terms below 2.
      EXPECT_NEAR(Y[2 * m + 1].re, ref[m].real(), 1e-5) << m;
      EXPECT_NEAR(Y[2 * m + 1].im, ref[m].imag(), 1e-5) << m;
    }
  }
}

TEST_F(FreqInterpol2, OneTapKernelCopiesScaledBins) {
  int const N = 8;
  LorvekVector<cplx<float>> X(N, cplx<float>());
  for (int k = 0; k < N; ++k) X[k] = cplx<float>(1.0f + k, -2.0f * k);
  LorvekVector<float> const b{0.5f};
  LorvekVector<cplx<float>> Y;
  synth.freqInterpol2(b, 1.0f, X, Y, 5);
  for (int m = 0; m <= 5; ++m) EXPECT_EQ(Y[2 * m + 1], 0.5f * X[m]) << m;
  for (int m = 6; m < N; ++m) EXPECT_EQ(Y[2 * m + 1], cplx<float>(0.0f, 0.0f)) << m;
}

TEST_F(FreqInterpol2, GainScalesOnlyTheBinsUpToTheHighest) {
  int const N = 16;
  LorvekVector<cplx<float>> X(N, cplx<float>());
  for (int k = 0; k < N; ++k) X[k] = cplx<float>(1.0f + k, 1.0f);
  LorvekVector<float> const b{0.25f, 0.25f, 0.25f, 0.25f};
  LorvekVector<cplx<float>> Y1, Yg, Ynear;
  synth.freqInterpol2(b, 1.0f, X, Y1, 10);
  synth.freqInterpol2(b, 0.5f, X, Yg, 10);
  synth.freqInterpol2(b, 1.0f + 1.0e-7f, X, Ynear, 10);  // within 2^-22 of 1: no scaling
  for (int k = 0; k < N; ++k) {
    EXPECT_EQ(Yg[2 * k], k <= 10 ? 0.5f * X[k] : X[k]) << k;
    EXPECT_EQ(Yg[2 * k + 1], Y1[2 * k + 1]) << k;
    EXPECT_EQ(Ynear[2 * k], X[k]) << k;
  }
}

TEST_F(FreqInterpol2, InPlaceGivesTheSameResult) {
  int const N = 24;
  LorvekVector<cplx<float>> X(N, cplx<float>());
  for (int k = 0; k < N; ++k) X[k] = cplx<float>(std::sin(0.9f * k), 0.2f * k);
  LorvekVector<float> const b = exactKernel(8, N);
  LorvekVector<cplx<float>> Y;
  synth.freqInterpol2(b, 0.8f, X, Y, 20);
  LorvekVectorDC<cplx<float>> Z(X);  // a deep copy: its own storage
  synth.freqInterpol2(b, 0.8f, Z, Z, 20);
  ASSERT_EQ(Z.size(), 2 * N);
  for (int i = 0; i < 2 * N; ++i) EXPECT_EQ(Z[i], Y[i]) << i;
  // A shared copy of X as output: one storage block, so the same in-place path.
  LorvekVector<cplx<float>> X2(N, cplx<float>());
  for (int k = 0; k < N; ++k) X2[k] = X[k];
  LorvekVector<cplx<float>> shared = X2;
  synth.freqInterpol2(b, 0.8f, X2, shared, 20);
  for (int i = 0; i < 2 * N; ++i) EXPECT_EQ(shared[i], Y[i]) << i;
  LorvekVectorDC<cplx<float>> const Xdc(X);
  LorvekVectorDC<cplx<float>> Ydc;
  synth.freqInterpol2(b, 0.8f, Xdc, Ydc, 20);
  for (int i = 0; i < 2 * N; ++i) EXPECT_EQ(Ydc[i], Y[i]) << i;
}

TEST_F(FreqInterpol2, RefusesTooFewBinsAndAHighestBinBeyondThem) {
  LorvekVector<float> const b(8, 0.1f);
  LorvekVector<cplx<float>> X(10, cplx<float>(1.0f, 0.0f)), Y;
  EXPECT_THROW(synth.freqInterpol2(b, 1.0f, X, Y, 5), InternalError);  // 10 < 8 + 3
  LorvekVector<cplx<float>> X11(11, cplx<float>(1.0f, 0.0f));
  EXPECT_NO_THROW(synth.freqInterpol2(b, 1.0f, X11, Y, 10));
  EXPECT_THROW(synth.freqInterpol2(b, 1.0f, X11, Y, 11), InternalError);
  EXPECT_THROW(synth.freqInterpol2(LorvekVector<float>(), 1.0f, X11, Y, 3), InternalError);
}
