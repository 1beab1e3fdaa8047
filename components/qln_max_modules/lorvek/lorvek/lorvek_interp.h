// One-dimensional linear interpolation held constant outside the table: interp1m (one
// merged walk over table and ascending queries) and interp1q (binary search per query).
#pragma once

#include "lorvek/lorvek_error.h"

#include <limits>
#include <type_traits>

namespace lorvek {

namespace detail {

// The common checks, in order; false when there is nothing to do (no queries).
template <class XI, class YI, class XO, class YO>
bool interp_checks(const XI& xin, const YI& yin, const XO& xout, YO& yout, const char* tooSmall,
                   const char* mismatch, const char* empty) {
  if (xout.size() > yout.size()) LorvekError(tooSmall);
  if (xout.size() == 0) return false;
  if (xin.size() != yin.size()) LorvekError(mismatch);
  if (xin.size() == 0) LorvekError(empty);
  return true;
}

template <class E>
void check_ascending(const E& x, const char* text) {
  for (int i = 1; i < x.size(); ++i)
    if (x[i] < x[i - 1]) LorvekError(text);
}

}  // namespace detail

namespace base_algo {

// One walk over the ascending table and the queries; a segment not wider than the output
// type's epsilon gives its left ordinate. A query below its predecessor does not restart the
// walk: it lies on the current segment's line (extrapolated), or past the table end takes
// the last ordinate. yout must hold at least as many elements as xout and ends with exactly
// that many, in xout's orientation.
template <class XI, class YI, class XO, class YO, class = std::enable_if_t<!std::is_arithmetic<XO>::value>>
YO& interp1m(const XI& xin, const YI& yin, const XO& xout, YO& yout) {
  if (!::lorvek::detail::interp_checks(xin, yin, xout, yout,
                             "interp1m: output container does not hold enough elements for the result!\n",
                             "interp1m: sizes of input containers xin and yin do not match!\n",
                             "interp1m: nothing to interpolate, input containers xin is empty!\n"))
    return yout;
  ::lorvek::detail::check_ascending(xin, "interp1m: abscissae xin are not in ascending order!\n");
  yout.resize_shape(xout.rows(), xout.cols());

  using TO = typename YO::value_type;
  using C = std::common_type_t<typename XI::value_type, typename YI::value_type, typename XO::value_type>;
  const C eps = static_cast<C>(std::numeric_limits<TO>::epsilon());
  const int n = xin.size(), q = xout.size();
  int k = 0;
  if (n == 1) {
    for (; k < q; ++k) yout[k] = static_cast<TO>(yin[0]);
    return yout;
  }
  // Left of the table (a NaN query there also takes the first ordinate).
  while (k < q && !(static_cast<C>(xout[k]) > static_cast<C>(xin[0]))) yout[k++] = static_cast<TO>(yin[0]);
  int j = 1;
  while (k < q) {
    const C h0 = static_cast<C>(xout[k]);
    while (j < n && h0 > static_cast<C>(xin[j])) ++j;
    if (j >= n) break;
    const C x0 = static_cast<C>(xin[j - 1]), x1 = static_cast<C>(xin[j]);
    const C y0 = static_cast<C>(yin[j - 1]), y1 = static_cast<C>(yin[j]);
    const C w = x1 - x0;
    while (k < q) {
      const C h = static_cast<C>(xout[k]);
      if (h > x1) break;
      yout[k++] = static_cast<TO>(w > eps ? ((h - x0) * y1 + (x1 - h) * y0) / w : y0);
    }
  }
  // Right of the table.
  for (; k < q; ++k) yout[k] = static_cast<TO>(yin[n - 1]);
  return yout;
}

// Single-value form, the same value as the walk above gives for a single query, found by
// binary search over the ascending abscissae (x[lo] < x <= x[hi]); a gap not wider than the
// epsilon of S gives y[lo]. The table order is not checked, to keep the lookup O(log n).
// Returns y.
template <class XI, class YI, class S, class = std::enable_if_t<std::is_arithmetic<S>::value>>
S& interp1m(const XI& xin, const YI& yin, const S& x, S& y) {
  const int n = xin.size();
  if (n != yin.size()) LorvekError("interp1m: sizes of input containers xin and yin do not match!\n");
  if (n == 0) LorvekError("interp1m: nothing to interpolate, input container xin is empty!\n");
  using C = std::common_type_t<typename XI::value_type, typename YI::value_type, S>;
  const C v = static_cast<C>(x);
  if (n == 1 || !(v > static_cast<C>(xin[0]))) return y = static_cast<S>(yin[0]);  // NaN too
  if (v >= static_cast<C>(xin[n - 1])) return y = static_cast<S>(yin[n - 1]);
  int lo = 0, hi = n - 1;
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (static_cast<C>(xin[mid]) < v) lo = mid;
    else hi = mid;
  }
  const C xl = static_cast<C>(xin[lo]), xh = static_cast<C>(xin[hi]);
  const C w = xh - xl;
  if (!(w > static_cast<C>(std::numeric_limits<S>::epsilon()))) return y = static_cast<S>(yin[lo]);
  return y = static_cast<S>(((v - xl) * static_cast<C>(yin[hi]) + static_cast<C>(yin[lo]) * (xh - v)) / w);
}
template <class XI, class YI, class S, class = std::enable_if_t<std::is_arithmetic<S>::value>>
S interp1m(const XI& xin, const YI& yin, const S& x) {
  S y = S();
  return interp1m(xin, yin, x, y);
}

}  // namespace base_algo

// Queries in any order; each is converted to the table's abscissa type, looked up by binary
// search and the result stored in the output's type.
template <class XI, class YI, class XO, class YO>
YO& interp1q(const XI& x, const YI& y, const XO& xout, YO& yout) {
  if (!::lorvek::detail::interp_checks(x, y, xout, yout,
                             "interp1q: output container does not hold enough elements for the result!\n",
                             "interp1q: sizes of input containers x and y do not match!\n",
                             "interp1q: nothing to interpolate, input containers x is empty!\n"))
    return yout;
  ::lorvek::detail::check_ascending(x, "interp1q: abscissae x are not in ascending order!\n");
  yout.resize_shape(xout.rows(), xout.cols());

  using TX = typename XI::value_type;
  using TO = typename YO::value_type;
  using C = std::common_type_t<TX, typename YI::value_type>;
  const int n = x.size(), q = xout.size();
  const C xFirst = static_cast<C>(x[0]), xLast = static_cast<C>(x[n - 1]);
  for (int k = 0; k < q; ++k) {
    const C v = static_cast<C>(static_cast<TX>(xout[k]));
    if (v >= xLast) {
      yout[k] = static_cast<TO>(y[n - 1]);
    } else if (v <= xFirst) {
      yout[k] = static_cast<TO>(y[0]);
    } else {
      int lo = 0, hi = n - 1, mid = hi / 2;
      while (lo < hi - 1) {
        if (v >= static_cast<C>(x[mid])) lo = mid;
        else hi = mid;
        mid = (lo + hi) / 2;
      }
      const C xl = static_cast<C>(x[lo]), xh = static_cast<C>(x[hi]);
      yout[k] = static_cast<TO>(((v - xl) * static_cast<C>(y[hi]) + (xh - v) * static_cast<C>(y[lo])) / (xh - xl));
    }
  }
  return yout;
}

namespace base_algo {
using lorvek::interp1q;
}  // namespace base_algo

}  // namespace lorvek

using lorvek::interp1q;
