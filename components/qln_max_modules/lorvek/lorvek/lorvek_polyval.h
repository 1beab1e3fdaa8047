// Polynomial evaluation by Horner's scheme at every element of a vector.
#pragma once

#include "lorvek/lorvek_basic_ops.h"
#include "lorvek/lorvek_error.h"

namespace lorvek {
namespace poly {

// y[k] = P[0] x[k]^(m-1) + ... + P[m-1]. y takes x's shape by assignment (a view keeps
// its length); each step forms x[k] * y[k] in y's precision, adds P[i] in P's precision and
// rounds back.
template <class VP, class VX, class VY>
VY& polyval(const VP& P, const VX& x, VY& y) {
  using T = typename VY::value_type;
  using CP = typename VP::value_type;
  const int m = P.size();
  if (m == 0) LorvekError("polyval:InvalidP -- P  must be a vector.\n");
  y = basic_ops::const_matrix(T(0), x.rows(), x.cols(), "single");
  const int n = y.size();
  const T p0 = static_cast<T>(P[0]);
  for (int k = 0; k < n; ++k) y[k] = p0;
  for (int i = 1; i < m; ++i) {
    const CP pi = static_cast<CP>(P[i]);
    for (int k = 0; k < n; ++k) y[k] = static_cast<T>(static_cast<CP>(static_cast<T>(x[k]) * y[k]) + pi);
  }
  return y;
}

}  // namespace poly
}  // namespace lorvek
