// Eigenvalues with right eigenvectors (geev) and the full singular value decomposition
// (gesvd) of real double matrices on LAPACK; the input matrix is never changed.
#pragma once

#include "lorvek/lorvek_cplx.h"
#include "lorvek/lorvek_lapack_raw.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace lorvek_lapack {

namespace detail {
// LAPACK's balancing step rejects NaN and infinity through its error handler, which ends the
// process; such input is answered here with the status of a rejected matrix argument.
inline bool all_finite(const std::vector<double>& a) {
  for (double v : a)
    if (!std::isfinite(v)) return false;
  return true;
}
constexpr int kDgeevMatrixArg = -4;
constexpr int kDgesvdMatrixArg = -5;
}  // namespace detail

// Eigenvalues w (column of n cplx<double>, LAPACK's order) and right eigenvectors VR (one
// column each; a conjugate pair shares two consecutive columns) of the n x n matrix A. VR
// may be a matrix view (exLorvekMatrix) of A's shape.
// Returns 0, -100 when A is not square, -4 (the matrix argument) when A holds NaN or
// infinity, or LAPACK's INFO. The outputs are zeroed before the call, so eigenvalues that
// did not converge read as 0.
// geev's own vectors; a caller that keeps them, reserved for its largest n, lets geev
// allocate nothing.
struct GeevWork {
  std::vector<double> a, work, wr, wi;
  void reserve(int n) {
    a.reserve(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    work.reserve(static_cast<std::size_t>(4 * n + 1));
    wr.reserve(static_cast<std::size_t>(n));
    wi.reserve(static_cast<std::size_t>(n));
  }
};

template <class MA, class MV, class VW>
int geev(const MA& A, MV& VR, VW& w, GeevWork& ws) {
  const int rows = A.rows(), cols = A.cols();
  // First: VR may be A itself.
  std::vector<double>& a = ws.a;
  a.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
  for (int j = 0; j < cols; ++j)
    for (int i = 0; i < rows; ++i) a[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * rows] = A(i, j);
  if (VR.rows() != rows || VR.cols() != cols) VR.resize(rows, cols);
  if (w.size() != rows) w.resize(rows);
  if (rows > 1) w.set_column(true);
  VR.fill(0.0);
  w.fill(typename VW::value_type());
  if (rows != cols) return -100;
  const int n = rows;
  if (n == 0) return 0;
  if (!detail::all_finite(a)) return detail::kDgeevMatrixArg;
  const int lwork = 4 * n + 1;
  ws.work.assign(static_cast<std::size_t>(lwork), 0.0);
  ws.wr.assign(static_cast<std::size_t>(n), 0.0);
  ws.wi.assign(static_cast<std::size_t>(n), 0.0);
  const int info =
      raw::dgeev_right(n, a.data(), n, ws.wr.data(), ws.wi.data(), VR.data(), VR.ld(), ws.work.data(), lwork);
  for (int i = 0; i < n; ++i)
    w[i] = typename VW::value_type(ws.wr[static_cast<std::size_t>(i)], ws.wi[static_cast<std::size_t>(i)]);
  return info;
}

template <class MA, class MV, class VW>
int geev(const MA& A, MV& VR, VW& w) {
  GeevWork ws;
  return geev(A, VR, w, ws);
}

// gesvd's own vectors; a caller that keeps them, reserved for its largest m x n, lets gesvd
// allocate nothing.
struct GesvdWork {
  std::vector<double> a, work;
  void reserve(int m, int n) {
    const int k = std::min(m, n);
    a.reserve(static_cast<std::size_t>(m) * static_cast<std::size_t>(n));
    work.reserve(static_cast<std::size_t>(std::max(1, std::max(3 * k + std::max(m, n), 5 * k))));
  }
};

// A = U * diag(S) * VT for the m x n matrix A: U m x m, S the min(m, n) singular values in
// descending order (a column when more than one), VT n x n; U and VT may be matrix views
// of those shapes. Returns LAPACK's INFO, or -5
// (the matrix argument) when A holds NaN or infinity; the outputs are zeroed first.
template <class MA, class MU, class VS, class MV>
int gesvd(const MA& A, MU& U, VS& S, MV& VT, GesvdWork& ws) {
  const int m = A.rows(), n = A.cols();
  std::vector<double>& a = ws.a;
  a.resize(static_cast<std::size_t>(m) * static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) a[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * m] = A(i, j);
  const int k = std::min(m, n);
  if (U.rows() != m || U.cols() != m) U.resize(m, m);
  if (VT.rows() != n || VT.cols() != n) VT.resize(n, n);
  if (S.size() != k) S.resize(k);
  if (k > 1) S.set_column(true);
  U.fill(0.0);
  VT.fill(0.0);
  S.fill(0.0);
  if (!detail::all_finite(a)) return detail::kDgesvdMatrixArg;
  const int lwork = std::max(1, std::max(3 * k + std::max(m, n), 5 * k));
  ws.work.assign(static_cast<std::size_t>(lwork), 0.0);
  double dummy[1] = {0.0};
  return raw::dgesvd_full(m, n, a.empty() ? dummy : a.data(), m, S.size() ? S.data() : dummy,
                          U.size() ? U.data() : dummy, U.ld(), VT.size() ? VT.data() : dummy, VT.ld(), ws.work.data(),
                          lwork);
}

template <class MA, class MU, class VS, class MV>
int gesvd(const MA& A, MU& U, VS& S, MV& VT) {
  GesvdWork ws;
  return gesvd(A, U, S, VT, ws);
}

}  // namespace lorvek_lapack
