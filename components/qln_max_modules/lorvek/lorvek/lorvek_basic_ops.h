// Smallest and largest element with index, the comparison steps update_max/update_min,
// constant-matrix expressions (AlgoMatrix over ConstAlgo), matrix views of vectors and the
// whole-array NaN tests.
#pragma once

#include "lorvek/lorvek_cplx.h"
#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_error.h"
#include "lorvek/lorvek_expression.h"
#include "lorvek/lorvek_fixed_vector.h"
#include "lorvek/lorvek_matrix.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace lorvek {
namespace basic_ops {

// When candidate > current, current becomes candidate and the result is true; a NaN on
// either side never replaces anything.
template <class T>
inline bool update_max(T& current, const T& candidate) {
  if (candidate > current) {
    current = candidate;
    return true;
  }
  return false;
}
template <class T>
inline bool update_min(T& current, const T& candidate) {
  if (current > candidate) {
    current = candidate;
    return true;
  }
  return false;
}

namespace helper {

// Every element is one constant.
template <class T>
struct ConstAlgo {
  using value_type = T;
  T value;
  explicit ConstAlgo(T v = T()) : value(v) {}
  T operator()(int) const { return value; }
};

// An expression of rows x columns elements produced by Algo, with the descriptor that names
// the element class of the result. Negative dimensions count as 0.
template <class Algo>
class AlgoMatrix : public Expression::ExprBase {
 public:
  using value_type = typename Algo::value_type;
  using class_desc = LorvekClassDesc<float, 10>;
  static constexpr bool lorvek_by_value = true;
  static constexpr bool lorvek_expression_node = true;

  AlgoMatrix(const Algo& algo, int rows, int cols, const class_desc& desc)
      : mAlgo(algo), mRows(std::max(rows, 0)), mCols(std::max(cols, 0)), mDesc(desc) {}

  int rows() const { return mRows; }
  int cols() const { return mCols; }
  int size() const { return mRows * mCols; }
  value_type operator[](int i) const { return mAlgo(i); }
  const class_desc& desc() const { return mDesc; }

 private:
  Algo mAlgo;
  int mRows;
  int mCols;
  class_desc mDesc;
};

}  // namespace helper

// A constant expression of the given shape.
template <class T>
helper::AlgoMatrix<helper::ConstAlgo<T>> const_matrix(T value, int rows, int cols, const char* desc = "single") {
  return helper::AlgoMatrix<helper::ConstAlgo<T>>(helper::ConstAlgo<T>(value), rows, cols,
                                                  typename helper::AlgoMatrix<helper::ConstAlgo<T>>::class_desc(desc));
}

namespace detail {
// Expression nodes (as opposed to containers and views) get their own empty-input text.
template <class E, class = void>
struct is_expression_node : std::false_type {};
template <class E>
struct is_expression_node<E, std::enable_if_t<E::lorvek_expression_node>> : std::true_type {};
template <class Op, class A, class B>
struct is_expression_node<Expression::Expr<Op, A, B>, void> : std::true_type {};

template <class E, class Step>
typename E::value_type scan(const E& x, int& index, Step step) {
  const int n = x.size();
  if (n == 0) {
    if (is_expression_node<E>::value) LorvekError("min/max_elem called for empty expression \n");
    LorvekError("min/max_elem called for empty vector \n");
  }
  typename E::value_type current = x[0];
  index = 0;
  for (int k = 1; k < n; ++k)
    if (step(current, static_cast<typename E::value_type>(x[k]))) index = k;
  return current;
}
}  // namespace detail

// Largest element and its index; ties keep the first, NaN never replaces.
template <class E, class = std::enable_if_t<Expression::is_expr<E>::value>>
typename E::value_type max_elem(const E& x, int& index) {
  return detail::scan(x, index, [](auto& c, const auto& v) { return update_max(c, v); });
}
template <class E, class = std::enable_if_t<Expression::is_expr<E>::value>>
typename E::value_type max_elem(const E& x) {
  int index = 0;
  return max_elem(x, index);
}
// Smallest element and its index; ties keep the first, NaN never replaces.
template <class E, class = std::enable_if_t<Expression::is_expr<E>::value>>
typename E::value_type min_elem(const E& x, int& index) {
  return detail::scan(x, index, [](auto& c, const auto& v) { return update_min(c, v); });
}
template <class E, class = std::enable_if_t<Expression::is_expr<E>::value>>
typename E::value_type min_elem(const E& x) {
  int index = 0;
  return min_elem(x, index);
}

// NaN test of one element; a complex value is tested through its overflow-safe magnitude.
template <class T>
inline bool is_nan(const T& v) {
  if constexpr (is_cplx<T>::value) return std::isnan(lorvek_cplx_class::abs(v));
  else if constexpr (std::is_floating_point<T>::value) return std::isnan(v);
  else return false;
}
template <class T>
inline bool is_inf(const T& v) {
  if constexpr (is_cplx<T>::value) return std::isinf(lorvek_cplx_class::abs(v));
  else if constexpr (std::is_floating_point<T>::value) return std::isinf(v);
  else return false;
}

}  // namespace basic_ops

using basic_ops::max_elem;
using basic_ops::min_elem;

namespace Container {

// Matrix view of a vector, without copying: a column of n becomes n x 1, a row 1 x n. Only
// for contiguous elements: a strided view has no such layout.
template <class V, class = std::enable_if_t<Expression::is_expr<V>::value && lorvek::detail::is_contiguous<V>::value>>
exLorvekMatrix<const typename V::value_type> expr_to_matrix(const V& x) {
  return exLorvekMatrix<const typename V::value_type>(x.data(), x.rows(), x.cols(), std::max(x.rows(), 1));
}
template <class T>
exLorvekMatrix<const T> expr_to_matrix(const exLorvekMatrix<T>& view) {
  return exLorvekMatrix<const T>(view.data(), view.rows(), view.cols(), view.ld());
}

}  // namespace Container

namespace basic_ops {

// Whether any of the rows x columns elements of a matrix view is NaN, in storage order,
// stopping at the first.
template <class T>
bool any_isnan(const exLorvekMatrix<T>& m) {
  for (int j = 0; j < m.cols(); ++j)
    for (int i = 0; i < m.rows(); ++i)
      if (is_nan(m(i, j))) return true;
  return false;
}
template <class T>
bool any_isinf(const exLorvekMatrix<T>& m) {
  for (int j = 0; j < m.cols(); ++j)
    for (int i = 0; i < m.rows(); ++i)
      if (is_inf(m(i, j))) return true;
  return false;
}
// The same over any vector or expression.
template <class E, class = std::enable_if_t<Expression::is_expr<E>::value>>
bool any_isnan(const E& x) {
  for (int k = 0; k < x.size(); ++k)
    if (is_nan(x[k])) return true;
  return false;
}
template <class E, class = std::enable_if_t<Expression::is_expr<E>::value>>
bool any_isinf(const E& x) {
  for (int k = 0; k < x.size(); ++k)
    if (is_inf(x[k])) return true;
  return false;
}

}  // namespace basic_ops
}  // namespace lorvek
