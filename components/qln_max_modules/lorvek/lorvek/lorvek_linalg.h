// Pseudo-inverse by singular value decomposition (pinv, pinv_svd) and polynomial roots as
// companion-matrix eigenvalues (base_algo::roots).
#pragma once

#include "lorvek/lorvek_basic_ops.h"
#include "lorvek/lorvek_cplx.h"
#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_error.h"
#include "lorvek/lorvek_lapack.h"
#include "lorvek/lorvek_matrix.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace lorvek {

namespace detail {
[[noreturn]] inline void raise_lapack(const char* routine, const char* lapackName, int info) {
  char text[160];
  std::snprintf(text, sizeof text, "%s: LAPACK routine %s failed with status %d\n", routine, lapackName, info);
  LorvekError(text);
}
}  // namespace detail

constexpr double kDoubleEps = 2.220446049250313e-16;

// X = pseudo-inverse (n x m) of the m x n matrix A. Singular values not above tol count as
// zero; a negative tol selects max(1, max(m, n) * s_max) * eps. U, VT and S are work
// containers (S ends with the reciprocals of the kept singular values); with the same
// containers and ws kept from a call of the same shape nothing allocates. A decomposition
// that LAPACK reports as failed raises lorvek::error.
template <class MA, class MX, class MU, class MV, class VS>
void pinv_svd(const MA& A, double tol, MX& X, MU& U, MV& VT, VS& S, lorvek_lapack::GesvdWork& ws) {
  const int m = A.rows(), n = A.cols();
  if (X.rows() != n || X.cols() != m) X.resize(n, m);
  X.fill(0.0);
  if (m == 0 || n == 0) return;  // the empty result, without a decomposition
  const int info = lorvek_lapack::gesvd(A, U, S, VT, ws);
  if (info != 0) detail::raise_lapack("pinv_svd", "dgesvd", info);
  if (tol < 0) tol = std::max(1.0, std::max(m, n) * max_elem(S)) * kDoubleEps;
  // The singular values descend: the kept ones are the first k.
  int k = 0;
  while (k < S.size() && S[k] > tol) ++k;
  S.resize(k);
  for (int t = 0; t < k; ++t) S[t] = 1.0 / S[t];
  // Rank-one updates in increasing index order: X(p, q) += VT(i, p) * U(q, i) / s_i.
  for (int i = 0; i < k; ++i) {
    const double inv = S[i];
    for (int q = 0; q < m; ++q) U(q, i) *= inv;
    for (int q = 0; q < m; ++q) {
      const double uq = U(q, i);
      for (int p = 0; p < n; ++p) X(p, q) += VT(i, p) * uq;
    }
  }
}

template <class MA, class MX, class MU, class MV, class VS>
void pinv_svd(const MA& A, double tol, MX& X, MU& U, MV& VT, VS& S) {
  lorvek_lapack::GesvdWork ws;
  pinv_svd(A, tol, X, U, VT, S, ws);
}

template <class MA>
LorvekMatrix<double> pinv(const MA& A, double tol = -1.0) {
  LorvekMatrix<double> X, U, VT;
  LorvekVector<double> S;
  pinv_svd(A, tol, X, U, VT, S);
  return X;
}

namespace base_algo {

// The vectors of roots; a caller that keeps them, reserved for its largest polynomial and
// used for polynomials of one length, lets roots allocate nothing.
struct RootsWork {
  std::vector<double> c;
  LorvekMatrix<double> A, VR;
  LorvekVector<cplx<double>> w;
  lorvek_lapack::GeevWork geev;
  // Room for polynomials of up to n coefficients.
  void reserve(int n) {
    const int d = std::max(n - 1, 0);
    c.reserve(static_cast<std::size_t>(std::max(n, 0)));
    A.reserve(d * d);
    VR.reserve(d * d);
    w.reserve(d);
    geev.reserve(d);
  }
};

// r = the n - 1 roots of c[0] x^(n-1) + ... + c[n-1]: the roots at zero (trailing zero
// coefficients) first, then the companion-matrix eigenvalues in LAPACK's order; entries
// left over by leading zero coefficients are 0. A failed eigenvalue computation raises.
template <class VC, class VR>
void roots(const VC& cIn, VR& r, RootsWork& ws) {
  const int n = cIn.size();
  std::vector<double>& c = ws.c;
  c.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) c[static_cast<std::size_t>(i)] = cIn[i];
  const int len = std::max(n - 1, 0);
  if (r.size() != len) r.resize(len);
  r.fill(typename VR::value_type());
  int first = -1, last = -1;
  for (int i = 0; i < n; ++i) {
    if (std::fabs(c[static_cast<std::size_t>(i)]) > 0) {
      if (first < 0) first = i;
      last = i;
    }
  }
  if (first < 0) {
    r.resize(0);
    return;
  }
  const int m = last - first + 1;
  const int z = n - 1 - last;
  if (m > 1) {
    const int d = m - 1;
    // Emptied before a change of shape, so that the reserved room serves the new one.
    for (LorvekMatrix<double>* M : {&ws.A, &ws.VR})
      if (M->rows() != d || M->cols() != d) {
        M->resize(0, 0);
        M->resize(d, d);
      }
    LorvekMatrix<double>& a = ws.A;
    a.fill(0.0);
    const double lead = c[static_cast<std::size_t>(first)];
    for (int i = 0; i + 1 < d; ++i) a(i + 1, i) = 1.0;
    for (int j = 0; j < d; ++j) a(0, j) = -(c[static_cast<std::size_t>(first + 1 + j)] / lead);
    const int info = lorvek_lapack::geev(a, ws.VR, ws.w, ws.geev);
    if (info != 0) lorvek::detail::raise_lapack("roots", "dgeev", info);
    for (int i = 0; i < d; ++i) r[z + i] = ws.w[i];
  }
}

template <class VC, class VR>
void roots(const VC& cIn, VR& r) {
  RootsWork ws;
  roots(cIn, r, ws);
}

}  // namespace base_algo
}  // namespace lorvek
