// Column-major matrices: LorvekMatrix (copies share the elements), LorvekMatrixDC (deep
// copies) and exLorvekMatrix (a matrix view over memory it does not own).
#pragma once

#include "lorvek/lorvek_alias.h"
#include "lorvek/lorvek_assign.h"
#include "lorvek/lorvek_error.h"
#include "lorvek/lorvek_expression.h"
#include "lorvek/lorvek_storage.h"
#include "lorvek/lorvek_tags.h"
#include "lorvek/lorvek_vector_views.h"

#include <algorithm>
#include <cassert>
#include <cstddef>

namespace lorvek {

namespace detail {

// Element (i, j) lies at index i + j * rows. The element pointer is read from the storage
// block, so sharers never keep a pointer to a released buffer; a sharer whose own shape no
// longer fits the shared block is caught by the debug checks of element access.
template <class T, class Derived>
class DenseMatrix : public Expression::ExprBase {
 public:
  using value_type = T;
  using storage_type = LorvekStorage<T>;
  static constexpr bool lorvek_by_value = false;
  static constexpr bool lorvek_contiguous = true;

  int rows() const { return mRows; }
  int cols() const { return mCols; }
  int size() const { return mRows * mCols; }
  bool empty() const { return size() == 0; }
  // Leading dimension: the distance between the starts of two columns.
  int ld() const { return mRows; }
  int use_count() const { return mStorage.use_count(); }
  bool shares_storage_with(const DenseMatrix& o) const { return mStorage.get() == o.mStorage.get(); }
  Footprint lorvek_footprint() const { return regular_footprint(data(), size(), 1); }

  T* data() { return mStorage->empty() ? nullptr : mStorage->data(); }
  const T* data() const { return mStorage->empty() ? nullptr : mStorage->data(); }
  T& operator[](int k) {
    assert(k >= 0 && k < size() && static_cast<std::size_t>(size()) <= mStorage->size());
    return (*mStorage)[static_cast<std::size_t>(k)];
  }
  const T& operator[](int k) const {
    assert(k >= 0 && k < size() && static_cast<std::size_t>(size()) <= mStorage->size());
    return (*mStorage)[static_cast<std::size_t>(k)];
  }
  T& operator()(int i, int j) {
    assert(i >= 0 && i < mRows && j >= 0 && j < mCols);
    return (*this)[i + j * mRows];
  }
  const T& operator()(int i, int j) const {
    assert(i >= 0 && i < mRows && j >= 0 && j < mCols);
    return (*this)[i + j * mRows];
  }

  // Column j as a contiguous column view, row i as a strided row view.
  VectorRange<T> col(int j) {
    if (j < 0 || j >= mCols) raise_composed("VectorRange:: ", "col(j): ", "column outside the matrix\n");
    return VectorRange<T>(data() + static_cast<std::ptrdiff_t>(j) * mRows, mRows, true);
  }
  const VectorRange<T> col(int j) const { return const_cast<DenseMatrix*>(this)->col(j); }
  VectorSlice<T> row(int i) {
    if (i < 0 || i >= mRows) raise_composed("VectorSlice:: ", "row(i): ", "row outside the matrix\n");
    return VectorSlice<T>(data() + i, mCols, mRows, false);
  }
  const VectorSlice<T> row(int i) const { return const_cast<DenseMatrix*>(this)->row(i); }

  // New shape; elements whose (row, column) exist in both shapes keep their place, new
  // elements take value. Negative dimensions count as 0.
  void resize(int rows, int cols, const T& value = T()) {
    rows = std::max(rows, 0);
    cols = std::max(cols, 0);
    const T v = value;
    if (rows == mRows || size() == 0) {
      mStorage->resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), v);
    } else {
      typename storage_type::array_type next(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), v);
      const int keepR = std::min(rows, mRows), keepC = std::min(cols, mCols);
      for (int j = 0; j < keepC; ++j)
        for (int i = 0; i < keepR; ++i)
          next[static_cast<std::size_t>(i + j * rows)] = (*mStorage)[static_cast<std::size_t>(i + j * mRows)];
      mStorage->swap(next);
    }
    mRows = rows;
    mCols = cols;
  }
  // Room for n elements, so that adding columns up to n elements allocates nothing.
  void reserve(int n) {
    if (n > 0) mStorage->reserve(static_cast<std::size_t>(n));
  }
  void fill(const T& value) {
    const T v = value;
    std::fill(mStorage->begin(), mStorage->end(), v);
  }
  void reinit() {
    mStorage = storage_type(storage_type::create_empty(), true);
    mRows = 0;
    mCols = 0;
  }
  void swap(Derived& o) noexcept {
    mStorage.swap(o.mStorage);
    std::swap(mRows, o.mRows);
    std::swap(mCols, o.mCols);
  }

  [[noreturn]] void errout(const char* where, const char* what) const {
    raise_composed(Derived::class_prefix(), where, what);
  }

 protected:
  DenseMatrix() : mStorage(storage_type::create_empty(), true) {}
  DenseMatrix(int rows, int cols, const T& value)
      : mStorage(storage_type::create(static_cast<std::size_t>(std::max(rows, 0)) * static_cast<std::size_t>(std::max(cols, 0)), value), true),
        mRows(std::max(rows, 0)),
        mCols(std::max(cols, 0)) {}
  DenseMatrix(const DenseMatrix& o) noexcept : mStorage(o.mStorage), mRows(o.mRows), mCols(o.mCols) {}
  struct deep_copy_t {};
  DenseMatrix(const DenseMatrix& o, deep_copy_t) : mStorage(storage_type::create_empty(), true), mRows(o.mRows), mCols(o.mCols) {
    mStorage->assign(o.mStorage->begin(), o.mStorage->end());
  }
  ~DenseMatrix() = default;

  // A matrix takes the source's shape and elements. A source that reads this matrix's
  // elements in another order than they are written (vertcat(m, r) moves every column but
  // the first), or views elements a growing buffer would release, is evaluated into a new
  // buffer that is swapped in afterwards.
  template <class E>
  void assign(const E& e) {
    if (static_cast<const void*>(&e) == static_cast<const void*>(this)) return;
    const int r = std::max(e.rows(), 0), c = std::max(e.cols(), 0);
    const std::size_t n = static_cast<std::size_t>(r) * static_cast<std::size_t>(c);
    if (n > mStorage->capacity() || !can_evaluate_in_place(mStorage->data(), static_cast<int>(n), e)) {
      typename storage_type::array_type fresh(n);
      eval_into(fresh.data(), 1, static_cast<int>(n), e);
      mStorage->swap(fresh);
    } else {
      if (n != mStorage->size()) mStorage->resize(n);
      eval_into(data(), 1, static_cast<int>(n), e);
    }
    mRows = r;
    mCols = c;
  }

  storage_type mStorage;
  int mRows = 0;
  int mCols = 0;
};

}  // namespace detail

template <class T, class Tag = lorvek_tag, class Opt = options_vec_on>
class LorvekMatrix : public detail::DenseMatrix<T, LorvekMatrix<T, Tag, Opt>> {
  using Base = detail::DenseMatrix<T, LorvekMatrix<T, Tag, Opt>>;

 public:
  static const char* class_prefix() { return "LorvekMatrix:: "; }
  LorvekMatrix() = default;
  // rows x cols elements of value (zero by default).
  LorvekMatrix(int rows, int cols, const T& value = T()) : Base(rows, cols, value) {}
  LorvekMatrix(const LorvekMatrix& o) noexcept : Base(o) {}
  template <class E, class = std::enable_if_t<Expression::is_expr<E>::value && !std::is_same<std::decay_t<E>, LorvekMatrix>::value>>
  explicit LorvekMatrix(const E& e) {
    this->assign(e);
  }
  LorvekMatrix& operator=(const LorvekMatrix& o) {
    this->assign(o);
    return *this;
  }
  template <class E, class = std::enable_if_t<Expression::is_expr<E>::value>>
  LorvekMatrix& operator=(const E& e) {
    this->assign(e);
    return *this;
  }
};

template <class T, class Tag = lorvek_tag, class Opt = options_vec_on>
class LorvekMatrixDC : public detail::DenseMatrix<T, LorvekMatrixDC<T, Tag, Opt>> {
  using Base = detail::DenseMatrix<T, LorvekMatrixDC<T, Tag, Opt>>;

 public:
  static const char* class_prefix() { return "LorvekMatrixDC:: "; }
  LorvekMatrixDC() = default;
  LorvekMatrixDC(int rows, int cols, const T& value = T()) : Base(rows, cols, value) {}
  LorvekMatrixDC(const LorvekMatrixDC& o) : Base(o, typename Base::deep_copy_t()) {}
  template <class E, class = std::enable_if_t<Expression::is_expr<E>::value && !std::is_same<std::decay_t<E>, LorvekMatrixDC>::value>>
  explicit LorvekMatrixDC(const E& e) {
    this->assign(e);
  }
  LorvekMatrixDC& operator=(const LorvekMatrixDC& o) {
    this->assign(o);
    return *this;
  }
  template <class E, class = std::enable_if_t<Expression::is_expr<E>::value>>
  LorvekMatrixDC& operator=(const E& e) {
    this->assign(e);
    return *this;
  }
};

// Matrix view over memory it does not own: element (i, j) at data[i + j * ld].
template <class T>
class exLorvekMatrix : public Expression::ExprBase {
 public:
  using value_type = T;
  static constexpr bool lorvek_by_value = true;

  exLorvekMatrix() = default;
  exLorvekMatrix(T* data, int rows, int cols) : exLorvekMatrix(data, rows, cols, rows) {}
  exLorvekMatrix(T* data, int rows, int cols, int ld) : mData(data), mRows(rows), mCols(cols), mLd(ld) {
    if (rows < 0 || cols < 0 || ld < rows) detail::raise_composed("exLorvekMatrix:: ", "exLorvekMatrix(data, rows, cols, ld): ", "invalid shape\n");
  }
  template <class M, class = decltype(std::declval<M&>().ld())>
  explicit exLorvekMatrix(M& m) : mData(m.data()), mRows(m.rows()), mCols(m.cols()), mLd(m.ld()) {}

  int rows() const { return mRows; }
  int cols() const { return mCols; }
  int size() const { return mRows * mCols; }
  int ld() const { return mLd; }
  T* data() const { return mData; }
  // Regular when the columns follow each other without padding.
  detail::Footprint lorvek_footprint() const {
    if (mLd == mRows || mCols <= 1) return detail::regular_footprint(mData, size(), 1);
    return detail::irregular_footprint(mData, size() == 0 ? 0 : (mCols - 1) * mLd + mRows);
  }
  T& operator()(int i, int j) const {
    assert(i >= 0 && i < mRows && j >= 0 && j < mCols);
    return mData[i + static_cast<std::ptrdiff_t>(j) * mLd];
  }
  // Element k in column-major order of the rows x cols shape.
  T& operator[](int k) const { return (*this)(k % (mRows > 0 ? mRows : 1), k / (mRows > 0 ? mRows : 1)); }

  // As a result argument (of the LAPACK wrappers, for instance) a view keeps its shape: it
  // accepts its own shape and refuses any other.
  void resize(int rows, int cols) const {
    if (rows != mRows || cols != mCols)
      detail::raise_composed("exLorvekMatrix:: ", "resize(rows, cols): ", "a matrix view cannot change its shape\n");
  }
  void fill(const T& value) const {
    for (int j = 0; j < mCols; ++j)
      for (int i = 0; i < mRows; ++i) (*this)(i, j) = value;
  }

 private:
  T* mData = nullptr;
  int mRows = 0;
  int mCols = 0;
  int mLd = 0;
};

}  // namespace lorvek

using lorvek::exLorvekMatrix;
using lorvek::LorvekMatrix;
using lorvek::LorvekMatrixDC;
