// Eigenvalues (geev), singular value decomposition (gesvd), pseudo-inverse and polynomial
// roots, checked by residuals against known matrices and polynomials.
#include "lorvek/lorvek.h"
#include "lorvek_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <string>

using lorvek::kDoubleEps;

namespace {

using lorvek_test::error_text;

LorvekMatrix<double> make(int rows, int cols, std::initializer_list<double> rowMajor) {
  LorvekMatrix<double> m(rows, cols);
  auto it = rowMajor.begin();
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) m(i, j) = *it++;
  return m;
}

double max_abs(const LorvekMatrix<double>& m) {
  double r = 0;
  for (int k = 0; k < m.size(); ++k) r = std::max(r, std::fabs(m[k]));
  return r;
}

// Backward-stable decompositions give residuals of a small multiple of n * eps * ||A||;
// 100 * n * eps * ||A|| leaves room for the accumulation in the checks themselves.
double tolerance(const LorvekMatrix<double>& a) { return 100.0 * std::max(a.rows(), a.cols()) * kDoubleEps * max_abs(a); }

// || A v - lambda v || for every eigenpair, with LAPACK's layout of conjugate pairs.
template <class MV>
double eigen_residual(const LorvekMatrix<double>& A, const MV& VR, const LorvekVector<cplx<double>>& w) {
  const int n = A.rows();
  double worst = 0;
  for (int j = 0; j < n; ++j) {
    std::complex<double> lambda(w[j].re, w[j].im);
    std::vector<std::complex<double>> v(n);
    for (int i = 0; i < n; ++i) {
      if (w[j].im == 0) v[i] = VR(i, j);
      else if (w[j].im > 0) v[i] = std::complex<double>(VR(i, j), VR(i, j + 1));
      else v[i] = std::complex<double>(VR(i, j - 1), -VR(i, j));
    }
    for (int i = 0; i < n; ++i) {
      std::complex<double> av = 0;
      for (int k = 0; k < n; ++k) av += A(i, k) * v[k];
      worst = std::max(worst, std::abs(av - lambda * v[i]));
    }
  }
  return worst;
}

}  // namespace

TEST(LorvekGeev, EigenpairsSatisfyTheResidual) {
  const LorvekMatrix<double> cases[] = {
      make(3, 3, {2, 0, 0, 0, 3, 4, 0, 4, 9}),
      make(2, 2, {0, -1, 1, 0}),  // rotation: eigenvalues +-i
      make(4, 4, {4, 1, -2, 2, 1, 2, 0, 1, -2, 0, 3, -2, 2, 1, -2, -1}),
      make(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 10}),
  };
  for (const auto& A : cases) {
    LorvekMatrix<double> VR;
    LorvekVector<cplx<double>> w;
    ASSERT_EQ(lorvek_lapack::geev(A, VR, w), 0);
    ASSERT_EQ(w.size(), A.rows());
    EXPECT_TRUE(w.is_column());
    EXPECT_LT(eigen_residual(A, VR, w), tolerance(A));
  }
}

TEST(LorvekGeev, SmallAndNonSquareMatrices) {
  LorvekMatrix<double> VR;
  LorvekVector<cplx<double>> w;
  ASSERT_EQ(lorvek_lapack::geev(make(1, 1, {-2.5}), VR, w), 0);
  EXPECT_EQ(w[0], cplx<double>(-2.5, 0));
  const LorvekMatrix<double> wide = make(2, 3, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(lorvek_lapack::geev(wide, VR, w), -100);
  EXPECT_EQ(VR.rows(), 2);
  EXPECT_EQ(VR.cols(), 3);
  EXPECT_EQ(w.size(), 2);
  EXPECT_EQ(wide(1, 2), 6.0);
}

TEST(LorvekGeev, ResultsIntoAMatrixViewOrIntoTheInputItself) {
  const LorvekMatrix<double> A = make(3, 3, {4, 1, -2, 1, 2, 0, -2, 0, 3});
  LorvekVector<cplx<double>> w;
  // A view with a leading dimension larger than its row count: LAPACK writes with it and
  // the padding row is left alone.
  double buf[12];
  for (double& v : buf) v = 99.0;
  exLorvekMatrix<double> view(buf, 3, 3, 4);
  ASSERT_EQ(lorvek_lapack::geev(A, view, w), 0);
  EXPECT_LT(eigen_residual(A, view, w), tolerance(A));
  for (int j = 0; j < 3; ++j) EXPECT_EQ(buf[3 + 4 * j], 99.0);
  exLorvekMatrix<double> wrong(buf, 2, 2);
  EXPECT_EQ(error_text([&] { lorvek_lapack::geev(A, wrong, w); }),
            "lorvek error: exLorvekMatrix:: resize(rows, cols): a matrix view cannot change its shape\n");

  // The eigenvectors overwrite the very matrix they are computed from.
  LorvekMatrix<double> B = make(3, 3, {4, 1, -2, 1, 2, 0, -2, 0, 3});
  LorvekVector<cplx<double>> wb;
  ASSERT_EQ(lorvek_lapack::geev(B, B, wb), 0);
  EXPECT_LT(eigen_residual(A, B, wb), tolerance(A));
}

TEST(LorvekGesvd, FactorsReproduceTheMatrix) {
  const LorvekMatrix<double> cases[] = {
      make(3, 2, {1, 2, 3, 4, 5, 6}),
      make(2, 4, {1, 0, -2, 3, 0, 5, 1, -1}),
      make(3, 3, {2, -1, 0, -1, 2, -1, 0, -1, 2}),
  };
  for (const auto& A : cases) {
    const int m = A.rows(), n = A.cols(), k = std::min(m, n);
    LorvekMatrix<double> U, VT;
    LorvekVector<double> S;
    const LorvekMatrix<double> copy = make(1, 1, {0});
    ASSERT_EQ(lorvek_lapack::gesvd(A, U, S, VT), 0);
    ASSERT_EQ(U.rows(), m);
    ASSERT_EQ(U.cols(), m);
    ASSERT_EQ(VT.rows(), n);
    ASSERT_EQ(VT.cols(), n);
    ASSERT_EQ(S.size(), k);
    for (int i = 1; i < k; ++i) EXPECT_GE(S[i - 1], S[i]);
    LorvekMatrix<double> R(m, n);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) {
        double s = 0;
        for (int t = 0; t < k; ++t) s += U(i, t) * S[t] * VT(t, j);
        R(i, j) = s - A(i, j);
      }
    EXPECT_LT(max_abs(R), tolerance(A));
    // U is orthogonal: U^T U = I.
    double worst = 0;
    for (int a = 0; a < m; ++a)
      for (int b = 0; b < m; ++b) {
        double s = 0;
        for (int i = 0; i < m; ++i) s += U(i, a) * U(i, b);
        worst = std::max(worst, std::fabs(s - (a == b ? 1.0 : 0.0)));
      }
    EXPECT_LT(worst, 100 * m * kDoubleEps);
  }
}

TEST(LorvekGesvd, FactorsIntoMatrixViews) {
  const LorvekMatrix<double> A = make(3, 2, {1, 2, 3, 4, 5, 6});
  double ubuf[9], vbuf[4];
  exLorvekMatrix<double> U(ubuf, 3, 3), VT(vbuf, 2, 2);
  LorvekVector<double> S;
  ASSERT_EQ(lorvek_lapack::gesvd(A, U, S, VT), 0);
  double worst = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) worst = std::max(worst, std::fabs(U(i, 0) * S[0] * VT(0, j) + U(i, 1) * S[1] * VT(1, j) - A(i, j)));
  EXPECT_LT(worst, tolerance(A));
}

TEST(LorvekPinv, InverseOfAWellConditionedMatrix) {
  const LorvekMatrix<double> A = make(3, 3, {4, 1, 0, 1, 3, 1, 0, 1, 2});
  const LorvekMatrix<double> X = lorvek::pinv(A);
  ASSERT_EQ(X.rows(), 3);
  double worst = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += A(i, k) * X(k, j);
      worst = std::max(worst, std::fabs(s - (i == j ? 1.0 : 0.0)));
    }
  // Condition number below 5: the product is the identity to a few hundred eps.
  EXPECT_LT(worst, 1e-13);
}

TEST(LorvekPinv, RankDeficientSatisfiesThePenroseConditions) {
  const LorvekMatrix<double> A = make(3, 2, {1, 2, 2, 4, 3, 6});  // rank 1
  const LorvekMatrix<double> X = lorvek::pinv(A);
  ASSERT_EQ(X.rows(), 2);
  ASSERT_EQ(X.cols(), 3);
  // The pseudo-inverse of the rank-one matrix u v^T is v u^T / (|u|^2 |v|^2).
  const double u[] = {1, 2, 3}, v[] = {1, 2};
  // Its entries are at most 6 / 70; 1e-15 is some 50 eps of that, the rounding of a
  // backward-stable decomposition of a matrix of norm 8.4.
  for (int p = 0; p < 2; ++p)
    for (int q = 0; q < 3; ++q) EXPECT_NEAR(X(p, q), v[p] * u[q] / (14.0 * 5.0), 1e-15);
}

TEST(LorvekPinv, EmptyAndZeroMatrices) {
  const LorvekMatrix<double> noRows(0, 4);
  LorvekMatrix<double> X = lorvek::pinv(noRows);
  EXPECT_EQ(X.rows(), 4);
  EXPECT_EQ(X.cols(), 0);
  // m x 0: the empty 0 x m result instead of a failing maximum of no singular values.
  X = lorvek::pinv(LorvekMatrix<double>(3, 0));
  EXPECT_EQ(X.rows(), 0);
  EXPECT_EQ(X.cols(), 3);
  X = lorvek::pinv(LorvekMatrix<double>(2, 3));
  EXPECT_EQ(X.rows(), 3);
  EXPECT_EQ(X.cols(), 2);
  EXPECT_EQ(max_abs(X), 0.0);
}

TEST(LorvekPinv, DefaultToleranceIsNotScaleInvariant) {
  // Singular values 1e-16 and 3e-16: max(m, n) * s_max < 1, so the default tolerance is
  // eps itself and only the larger value survives; tol = 0 keeps both.
  // A diagonal matrix is decomposed with a few rounding errors per value, and the
  // reciprocal adds one: 16 eps relative to each entry is ample.
  const double rel = 16 * kDoubleEps;
  const LorvekMatrix<double> A = make(2, 2, {3e-16, 0, 0, 1e-16});
  LorvekMatrix<double> X = lorvek::pinv(A);
  EXPECT_NEAR(X(0, 0), 1.0 / 3e-16, rel / 3e-16);
  EXPECT_EQ(X(1, 1), 0.0);
  X = lorvek::pinv(A, 0.0);
  EXPECT_NEAR(X(1, 1), 1e16, rel * 1e16);
  // The same matrix scaled by 1e16 keeps both values under the default tolerance.
  X = lorvek::pinv(make(2, 2, {3, 0, 0, 1}));
  EXPECT_NEAR(X(1, 1), 1.0, rel);
  EXPECT_NEAR(X(0, 0), 1.0 / 3.0, rel / 3.0);
}

TEST(LorvekPinvSvd, WorkContainersAreReusedAcrossCalls) {
  LorvekMatrix<double> X, U, VT;
  LorvekVector<double> S;
  lorvek::pinv_svd(make(2, 2, {2, 0, 0, 4}), -1.0, X, U, VT, S);
  EXPECT_NEAR(X(1, 1), 0.25, 1e-16);  // diagonal, powers of two: within an ulp
  lorvek::pinv_svd(make(3, 1, {0, 0, 2}), -1.0, X, U, VT, S);
  EXPECT_EQ(X.rows(), 1);
  EXPECT_EQ(X.cols(), 3);
  EXPECT_NEAR(X(0, 2), 0.5, 1e-16);
}

TEST(LorvekRoots, Examples) {
  LorvekVector<cplx<double>> r;
  lorvek::base_algo::roots(LorvekVector<double>{0, 0, 0}, r);
  EXPECT_EQ(r.size(), 0);
  lorvek::base_algo::roots(LorvekVector<double>{2, 0, 0}, r);
  ASSERT_EQ(r.size(), 2);
  EXPECT_EQ(r[0], cplx<double>(0, 0));
  EXPECT_EQ(r[1], cplx<double>(0, 0));
  lorvek::base_algo::roots(LorvekVector<double>{5}, r);
  EXPECT_EQ(r.size(), 0);
  lorvek::base_algo::roots(LorvekVector<double>{1, -3, 2, 0}, r);
  ASSERT_EQ(r.size(), 3);
  EXPECT_EQ(r[0], cplx<double>(0, 0));
  std::vector<double> rest = {r[1].re, r[2].re};
  std::sort(rest.begin(), rest.end());
  EXPECT_NEAR(rest[0], 1.0, 1e-14);
  EXPECT_NEAR(rest[1], 2.0, 1e-14);
}

TEST(LorvekRoots, LeadingZerosLeaveZerosNotStaleValues) {
  LorvekVector<cplx<double>> r(2, cplx<double>(42, 42));  // reused output with old contents
  lorvek::base_algo::roots(LorvekVector<double>{0, 1, -1}, r);
  ASSERT_EQ(r.size(), 2);
  EXPECT_NEAR(r[0].re, 1.0, 1e-15);
  EXPECT_EQ(r[1], cplx<double>(0, 0));
}

TEST(LorvekRoots, ProductsAndSumsOfRootsMatchTheCoefficients) {
  // 2 x^4 - 3 x^3 + 0.5 x^2 + 4 x - 1: Vieta gives sum = 1.5 and product = -0.5.
  LorvekVector<double> c{2, -3, 0.5, 4, -1};
  LorvekVector<cplx<double>> r;
  lorvek::base_algo::roots(c, r);
  ASSERT_EQ(r.size(), 4);
  std::complex<double> sum = 0, prod = 1;
  for (int i = 0; i < 4; ++i) {
    const std::complex<double> z(r[i].re, r[i].im);
    sum += z;
    prod *= z;
    // Each root is a root: |p(z)| small relative to the size of the terms.
    std::complex<double> p = 0;
    double scale = 0;
    for (int k = 0; k < 5; ++k) {
      p = p * z + c[k];
      scale = std::max(scale, std::abs(c[k]) * std::pow(std::abs(z), 4 - k));
    }
    EXPECT_LT(std::abs(p), 1e-12 * scale);
  }
  // Companion eigenvalues are backward stable: 1e-12 covers the conditioning of this
  // well-separated root set.
  EXPECT_NEAR(sum.real(), 1.5, 1e-12);
  EXPECT_NEAR(sum.imag(), 0.0, 1e-12);
  EXPECT_NEAR(prod.real(), -0.5, 1e-12);
  EXPECT_NEAR(prod.imag(), 0.0, 1e-12);
}

// Non-finite input would make LAPACK's own error handler end the process; the wrappers
// report it as a rejected matrix argument instead, and the users raise naming themselves.
TEST(LorvekLapackStatus, NonFiniteInputIsAFailedStatusNotACrash) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  LorvekMatrix<double> A = make(2, 2, {1, nan, 0, 1});
  LorvekMatrix<double> VR, U, VT;
  LorvekVector<cplx<double>> w(2, cplx<double>(5, 5));
  LorvekVector<double> S;
  EXPECT_EQ(lorvek_lapack::geev(A, VR, w), -4);
  EXPECT_EQ(w[0], cplx<double>(0, 0));  // outputs zeroed, never stale
  EXPECT_EQ(lorvek_lapack::gesvd(A, U, S, VT), -5);
  EXPECT_EQ(S[0], 0.0);

  LorvekVector<cplx<double>> r;
  std::string msg = error_text([&] { lorvek::base_algo::roots(LorvekVector<double>{1, inf, 1}, r); });
  EXPECT_EQ(msg, "lorvek error: roots: LAPACK routine dgeev failed with status -4\n");
  msg = error_text([&] { lorvek::pinv(A); });
  EXPECT_EQ(msg, "lorvek error: pinv_svd: LAPACK routine dgesvd failed with status -5\n");
}
