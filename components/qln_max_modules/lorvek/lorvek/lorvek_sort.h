// Sorting: a sorted copy of a vector as a matrix, and sorting with an index output in
// either direction.
#pragma once

#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_error.h"
#include "lorvek/lorvek_indices.h"
#include "lorvek/lorvek_matrix.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <type_traits>

namespace lorvek {
namespace base_algo {

namespace detail {
// Ascending order with NaN after every number, so that the order stays a strict weak
// ordering (and the standard sort well defined) when NaN values occur.
template <class T>
inline bool less_nan_last(const T& a, const T& b) {
  if constexpr (std::is_floating_point<T>::value) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
  }
  return a < b;
}
}  // namespace detail

// A new matrix with x's elements in ascending order, shaped like x (length x 1 for a column,
// 1 x length for a row, 0 x 1 when empty); x is unchanged.
template <class V, class = std::enable_if_t<is_dense_vector<V>::value>>
LorvekMatrix<typename V::value_type> sort(const V& x) {
  using T = typename V::value_type;
  LorvekMatrix<T> result;
  if (x.size() == 0) {
    result.resize(0, 1);
    return result;
  }
  result = x;
  std::sort(result.data(), result.data() + result.size(), detail::less_nan_last<T>);
  return result;
}

// outind becomes the indices 0 .. n-1 ordered by value (descending for a direction such as
// "descend"), dataout the values in that order with datain's orientation. Input and output
// must not be the same data.
template <class Tin, class Tout, class Tind>
void sort(const Tin& datain, Tout& dataout, Tind& outind, const Dir& dir = Dir()) {
  using T = typename Tin::value_type;
  const int n = datain.size();
  if (n > 0 && static_cast<const void*>(datain.data()) == static_cast<const void*>(dataout.data()))
    throw error("lorvek::error", "sort (const Tin& datain, Tout& dataout, Tind& outind...) called with inplace arguments\n");
  outind.resize_shape(datain.rows(), datain.cols());
  for (int k = 0; k < n; ++k) outind[k] = k;
  auto* first = outind.data();
  if (dir.descending()) {
    std::sort(first, first + n, [&](int a, int b) { return detail::less_nan_last<T>(datain[b], datain[a]); });
  } else {
    std::sort(first, first + n, [&](int a, int b) { return detail::less_nan_last<T>(datain[a], datain[b]); });
  }
  dataout.resize_shape(datain.rows(), datain.cols());
  for (int k = 0; k < n; ++k) dataout[k] = datain[outind[k]];
}

template <class Tin, class Tout, class Tind>
void sort(const Tin& datain, Tout& dataout, Tind& outind, const char* dir) {
  sort(datain, dataout, outind, Dir(dir));
}

}  // namespace base_algo
}  // namespace lorvek
