// LorvekVector (copies share their elements) and LorvekVectorDC (copies are deep): row or
// column vectors over reference-counted, 16-byte aligned storage, with Matlab-like shape
// rules for assignment and resizing.
#pragma once

#include "lorvek/lorvek_alias.h"
#include "lorvek/lorvek_allocator.h"
#include "lorvek/lorvek_assign.h"
#include "lorvek/lorvek_cplx.h"
#include "lorvek/lorvek_error.h"
#include "lorvek/lorvek_expression.h"
#include "lorvek/lorvek_indices.h"
#include "lorvek/lorvek_storage.h"
#include "lorvek/lorvek_tags.h"
#include "lorvek/lorvek_vector_views.h"

#include <algorithm>
#include <cassert>
#include <initializer_list>
#include <type_traits>
#include <vector>

namespace lorvek {

namespace detail {
struct DenseVectorTag {};
}  // namespace detail

// Owning vectors of the library, whose elements need deep copies when a vector of vectors
// grows.
template <class T>
struct is_dense_vector : std::is_base_of<detail::DenseVectorTag, T> {};

namespace detail {

// The common body of LorvekVector and LorvekVectorDC. The element pointer and the length
// are always read from the storage block, so every container that shares the block sees
// a resize by any of them and none is left pointing at a released buffer.
template <class T, class Derived>
class DenseVector : public Expression::ExprBase, public DenseVectorTag {
 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;
  using storage_type = LorvekStorage<T>;
  using array_type = typename storage_type::array_type;
  static constexpr bool lorvek_by_value = false;
  static constexpr bool lorvek_contiguous = true;

  [[noreturn]] void errout(const char* where, const char* what) const {
    raise_composed(Derived::class_prefix(), where, what);
  }

  // Shape and flags.
  int size() const { return static_cast<int>(mStorage->size()); }
  int length() const { return size(); }
  bool empty() const { return mStorage->empty(); }
  int rows() const { return mCol ? size() : 1; }
  int cols() const { return mCol ? 1 : size(); }
  bool is_column() const { return mCol; }
  void set_column(bool c) { mCol = c; }
  bool is_text() const { return mText; }
  void set_text(bool t) { mText = t; }
  int capacity() const { return static_cast<int>(mStorage->capacity()); }
  int use_count() const { return mStorage.use_count(); }
  bool shares_storage_with(const DenseVector& o) const { return mStorage.get() == o.mStorage.get(); }
  const storage_type& storage() const { return mStorage; }
  Footprint lorvek_footprint() const { return regular_footprint(data(), size(), 1); }

  // Elements; data() is null for an empty vector.
  T* data() { return mStorage->empty() ? nullptr : mStorage->data(); }
  const T* data() const { return mStorage->empty() ? nullptr : mStorage->data(); }
  T& operator[](int i) {
    assert(i >= 0 && i < size());
    return (*mStorage)[static_cast<std::size_t>(i)];
  }
  const T& operator[](int i) const {
    assert(i >= 0 && i < size());
    return (*mStorage)[static_cast<std::size_t>(i)];
  }
  T& operator()(int i) { return (*this)[i]; }
  const T& operator()(int i) const { return (*this)[i]; }
  T* begin() { return data(); }
  T* end() { return data() + size(); }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }
  T& back() { return (*this)[size() - 1]; }
  const T& back() const { return (*this)[size() - 1]; }

  // Views over the elements; valid until this storage is resized.
  VectorRange<T> operator()(const Range<int>& r) { return make_range(r); }
  const VectorRange<T> operator()(const Range<int>& r) const { return const_cast<DenseVector*>(this)->make_range(r); }
  VectorSlice<T> operator()(const Slice<int>& s) { return make_slice(s); }
  const VectorSlice<T> operator()(const Slice<int>& s) const { return const_cast<DenseVector*>(this)->make_slice(s); }
  VectorRange<T> range(int first, int last) { return make_range(Range<int>(first, last)); }
  const VectorRange<T> range(int first, int last) const { return (*this)(Range<int>(first, last)); }
  VectorSlice<T> slice(int first, int last, int step) { return make_slice(Slice<int>(first, last, step)); }
  const VectorSlice<T> slice(int first, int last, int step) const { return (*this)(Slice<int>(first, last, step)); }
  VectorRange<T> all() { return VectorRange<T>(data(), size(), mCol); }
  const VectorRange<T> all() const { return const_cast<DenseVector*>(this)->all(); }
  // The elements picked by an index list (checked against the length now).
  template <class IV, class = std::enable_if_t<is_dense_vector<IV>::value>>
  VectorIndex<T> operator()(const IV& index) {
    static_assert(std::is_same<typename IV::value_type, int>::value, "index lists hold int");
    return VectorIndex<T>(data(), size(), index.data(), index.size(), index.is_column());
  }

  // Size changes. The storage block is shared, not copied on write: every sharer sees it.
  // Growth value-initialises the new elements (zeros for numbers): the standard fill with a
  // copied value goes through a temporary on the stack that is reloaded for every element,
  // many times slower than this on the per-frame regrowth of emptied vectors.
  void resize(int n) {
    if (n < 0) n = 0;
    if constexpr (is_dense_vector<T>::value) {
      grow_vectors(n, T());
    } else {
      const int old = size();
      mStorage->resize(static_cast<std::size_t>(n));
      if (n > old) std::fill(mStorage->data() + old, mStorage->data() + n, T());
    }
  }
  // Length n for a caller that writes every element before reading any: the elements past
  // the old length are left as the storage held them (unset, or old values within the
  // capacity), where resize would zero them first.
  void resize_for_overwrite(int n) {
    static_assert(!is_dense_vector<T>::value, "vectors of vectors grow through resize");
    mStorage->resize(static_cast<std::size_t>(std::max(n, 0)));
  }
  void resize(int n, const T& value) {
    if (n < 0) n = 0;
    if constexpr (is_dense_vector<T>::value) {
      grow_vectors(n, value);
    } else {
      const T v = value;  // the value may live in this very buffer
      const int old = size();
      mStorage->resize(static_cast<std::size_t>(n));
      T* p = mStorage->data();
      for (int i = old; i < n; ++i) p[i] = v;
    }
  }
  // Gives the vector the shape rows x columns: one of them must be 1 (or the shape empty).
  // Refused before anything changes when both are greater than 1.
  void resize_shape(int rows, int columns) {
    if (std::min(rows, columns) > 1) LorvekError("2d resize of vector requested.", __LINE__, __FILE__);
    const int n = std::max(rows, 0) * std::max(columns, 0);
    if (n != size()) resize(n);
    if (rows > 1) mCol = true;
    else if (columns > 1) mCol = false;
  }
  void reserve(int n) {
    if (n > 0) mStorage->reserve(static_cast<std::size_t>(n));
  }
  // Length 0, capacity kept.
  void clear() { mStorage->clear(); }
  // The elements of [first, last) in place of the old ones: the storage is reused as resize
  // reuses it, but the room taken is never value-initialised before it is overwritten.
  template <class It>
  void assign_elements(It first, It last) {
    static_assert(!is_dense_vector<T>::value, "vectors of vectors grow through resize");
    mStorage->assign(first, last);
  }
  void push_back(const T& value) {
    const T v = value;
    mStorage->push_back(v);
  }
  void append(const T& value) { push_back(value); }
  void pop_back() {
    if (!empty()) mStorage->pop_back();
  }

  // A fresh empty storage block of its own; the old one survives only in its other sharers.
  void reinit() { mStorage = storage_type(storage_type::create_empty(), true); }
  // Exchanges storage, orientation and text flag.
  void swap(Derived& o) noexcept {
    mStorage.swap(o.mStorage);
    std::swap(mCol, o.mCol);
    std::swap(mText, o.mText);
  }

  // Every element set to value; the length is kept.
  void fill(const T& value) {
    const T v = value;
    std::fill(mStorage->begin(), mStorage->end(), v);
  }

  template <class E, class = std::enable_if_t<Expression::is_expr<E>::value>>
  Derived& operator+=(const E& e) { return compound(e, [](T& d, const auto& s) { d = detail::convert_element<T>(d + s); }); }
  template <class E, class = std::enable_if_t<Expression::is_expr<E>::value>>
  Derived& operator-=(const E& e) { return compound(e, [](T& d, const auto& s) { d = detail::convert_element<T>(d - s); }); }
  template <class E, class = std::enable_if_t<Expression::is_expr<E>::value>>
  Derived& operator*=(const E& e) { return compound(e, [](T& d, const auto& s) { d = detail::convert_element<T>(d * s); }); }
  template <class E, class = std::enable_if_t<Expression::is_expr<E>::value>>
  Derived& operator/=(const E& e) { return compound(e, [](T& d, const auto& s) { d = detail::convert_element<T>(d / s); }); }
  template <class S, class = std::enable_if_t<Expression::is_scalar_value<S>::value>, class = void>
  Derived& operator+=(const S& s) { for (T& d : *this) d = detail::convert_element<T>(d + s); return self(); }
  template <class S, class = std::enable_if_t<Expression::is_scalar_value<S>::value>, class = void>
  Derived& operator-=(const S& s) { for (T& d : *this) d = detail::convert_element<T>(d - s); return self(); }
  template <class S, class = std::enable_if_t<Expression::is_scalar_value<S>::value>, class = void>
  Derived& operator*=(const S& s) { for (T& d : *this) d = detail::convert_element<T>(d * s); return self(); }
  template <class S, class = std::enable_if_t<Expression::is_scalar_value<S>::value>, class = void>
  Derived& operator/=(const S& s) { for (T& d : *this) d = detail::convert_element<T>(d / s); return self(); }

 protected:
  DenseVector() : mStorage(storage_type::create_empty(), true) {}
  DenseVector(int n, const T& value) : mStorage(storage_type::create(static_cast<std::size_t>(std::max(n, 0)), value), true) {}
  DenseVector(std::initializer_list<T> values) : mStorage(storage_type::create_empty(), true) {
    mStorage->assign(values.begin(), values.end());
  }
  // Shares o's storage.
  DenseVector(const DenseVector& o) noexcept : mStorage(o.mStorage), mCol(o.mCol), mText(o.mText) {}
  struct deep_copy_t {};
  // New storage holding a copy of o's elements.
  DenseVector(const DenseVector& o, deep_copy_t)
      : mStorage(storage_type::create_empty(), true), mCol(o.mCol), mText(o.mText) {
    copy_elements_from(o);
  }
  ~DenseVector() = default;

  // Assignment from an expression, a range or another container.
  template <class E>
  void assign(const E& e) {
    if (static_cast<const void*>(&e) == static_cast<const void*>(this)) {  // its own elements: only the text flag goes
      mText = false;
      return;
    }
    const int r = e.rows(), c = e.cols();
    if (r >= 2 && c > 1) errout(orientation_where(), "\n");
    mText = false;
    mCol = orientation_after(mCol, r, c);
    const int n = std::max(r, 0) * std::max(c, 0);
    if constexpr (is_dense_vector<T>::value) {
      if (n != size()) resize(n);
      for (int k = 0; k < n; ++k) (*this)[k] = e[k];
    } else {
      if (n > capacity() || !can_evaluate_in_place(mStorage->data(), n, e)) {
        // Into a new buffer, swapped in afterwards, when the old one has to move anyway (a
        // source viewing the old elements is read before they are released) or when the
        // source reads elements of this vector that evaluation in place would already have
        // overwritten (such as horzcat(w, v) or a reversed view).
        array_type fresh(static_cast<std::size_t>(n));
        eval_into(fresh.data(), 1, n, e);
        mStorage->swap(fresh);
        return;
      }
      if (n != size()) resize_for_overwrite(n);
      eval_into(data(), 1, n, e);
    }
  }

  void copy_elements_from(const DenseVector& o) {
    if constexpr (is_dense_vector<T>::value) {
      mStorage->resize(o.mStorage->size());
      for (int k = 0; k < o.size(); ++k) (*this)[k].deep_assign(o[k]);
    } else {
      mStorage->assign(o.mStorage->begin(), o.mStorage->end());
    }
  }

 public:
  // Makes this vector an independent copy of o: its length, flags and values, in its own
  // storage (which other sharers keep seeing).
  template <class D2>
  void deep_assign(const DenseVector<T, D2>& o) {
    if (static_cast<const void*>(&o) == static_cast<const void*>(this)) return;
    storage_type fresh(storage_type::create_empty(), true);
    mStorage = fresh;
    mCol = o.is_column();
    mText = o.is_text();
    if constexpr (is_dense_vector<T>::value) {
      mStorage->resize(static_cast<std::size_t>(o.size()));
      for (int k = 0; k < o.size(); ++k) (*this)[k].deep_assign(o[k]);
    } else {
      mStorage->assign(o.begin(), o.end());
    }
  }

 private:
  Derived& self() { return static_cast<Derived&>(*this); }

  VectorRange<T> make_range(const Range<int>& r) {
    if (r.empty()) return VectorRange<T>(nullptr, 0, mCol);
    if (!within(r, size())) raise_composed("VectorRange:: ", range_where(), range_what());
    return VectorRange<T>(data() + r.first, r.size(), mCol);
  }
  VectorSlice<T> make_slice(const Slice<int>& s) {
    if (s.empty()) return VectorSlice<T>(nullptr, 0, s.step, mCol);
    if (!within(s, size())) raise_composed("VectorSlice:: ", slice_where(), slice_what());
    return VectorSlice<T>(data() + s.first, s.size(), s.step, mCol);
  }

  // Growth of a vector of vectors: new entries are deep copies of the prototype, sharing
  // nothing with it or with each other; surplus entries are released from the end.
  void grow_vectors(int n, const T& prototype) {
    const int old = size();
    if (n <= old) {
      while (size() > n) mStorage->pop_back();
      return;
    }
    const T hold(prototype);  // keeps the prototype's storage alive if it is one of ours
    mStorage->resize(static_cast<std::size_t>(n));
    for (int k = old; k < n; ++k) (*this)[k].deep_assign(hold);
  }

  template <class E, class F>
  Derived& compound(const E& e, F f) {
    const int n = size();
    if (e.size() != n) errout("compound assignment: ", "sizes of arguments do not match\n");
    if (!can_evaluate_in_place(data(), n, e)) {
      // The source reads elements this loop would already have changed: take its values first.
      using V = typename E::value_type;
      std::vector<V, aligned_allocator<V>> values(static_cast<std::size_t>(n));
      for (int k = 0; k < n; ++k) values[static_cast<std::size_t>(k)] = e[k];
      for (int k = 0; k < n; ++k) f((*this)[k], values[static_cast<std::size_t>(k)]);
      return self();
    }
    for (int k = 0; k < n; ++k) f((*this)[k], e[k]);
    return self();
  }

  storage_type mStorage;
  bool mCol = false;
  bool mText = false;
};

}  // namespace detail

// Vector whose copies share its elements.
template <class T, class Tag = lorvek_tag, class Opt = options_vec_on>
class LorvekVector : public detail::DenseVector<T, LorvekVector<T, Tag, Opt>> {
  using Base = detail::DenseVector<T, LorvekVector<T, Tag, Opt>>;

 public:
  static const char* class_prefix() { return "LorvekVector:: "; }

  LorvekVector() = default;
  explicit LorvekVector(int n) : Base(n, T()) {}
  LorvekVector(int n, const T& value) : Base(n, value) {}
  LorvekVector(int n, const T& value, const aligned_allocator<T>&) : Base(n, value) {}
  LorvekVector(std::initializer_list<T> values) : Base(values) {}
  LorvekVector(const LorvekVector& o) noexcept : Base(o) {}
  template <class E, class = std::enable_if_t<Expression::is_expr<E>::value &&
                                              !std::is_same<std::decay_t<E>, LorvekVector>::value>>
  LorvekVector(const E& e) {  // NOLINT: expressions convert like values
    this->assign(e);
  }

  LorvekVector& operator=(const LorvekVector& o) {
    this->assign(o);
    return *this;
  }
  template <class E, class = std::enable_if_t<Expression::is_expr<E>::value>>
  LorvekVector& operator=(const E& e) {
    this->assign(e);
    return *this;
  }
  // A number fills every element (the length is kept).
  template <class S, class = std::enable_if_t<Expression::is_scalar_value<S>::value>, class = void>
  LorvekVector& operator=(const S& value) {
    this->fill(detail::convert_element<T>(value));
    return *this;
  }
};

// Vector whose copies are deep: a copy shares nothing with its source.
template <class T, class Tag = lorvek_tag, class Opt = options_vec_on>
class LorvekVectorDC : public detail::DenseVector<T, LorvekVectorDC<T, Tag, Opt>> {
  using Base = detail::DenseVector<T, LorvekVectorDC<T, Tag, Opt>>;

 public:
  static const char* class_prefix() { return "LorvekVectorDC:: "; }

  LorvekVectorDC() = default;
  explicit LorvekVectorDC(int n) : Base(n, T()) {}
  LorvekVectorDC(int n, const T& value) : Base(n, value) {}
  LorvekVectorDC(int n, const T& value, const aligned_allocator<T>&) : Base(n, value) {}
  LorvekVectorDC(std::initializer_list<T> values) : Base(values) {}
  LorvekVectorDC(const LorvekVectorDC& o) : Base(o, typename Base::deep_copy_t()) {}
  template <class E, class = std::enable_if_t<Expression::is_expr<E>::value &&
                                              !std::is_same<std::decay_t<E>, LorvekVectorDC>::value>>
  LorvekVectorDC(const E& e) {  // NOLINT: expressions convert like values
    this->assign(e);
  }

  LorvekVectorDC& operator=(const LorvekVectorDC& o) {
    this->assign(o);
    return *this;
  }
  template <class E, class = std::enable_if_t<Expression::is_expr<E>::value>>
  LorvekVectorDC& operator=(const E& e) {
    this->assign(e);
    return *this;
  }
  template <class S, class = std::enable_if_t<Expression::is_scalar_value<S>::value>, class = void>
  LorvekVectorDC& operator=(const S& value) {
    this->fill(detail::convert_element<T>(value));
    return *this;
  }
};

}  // namespace lorvek

using lorvek::LorvekVector;
using lorvek::LorvekVectorDC;
using lorvek::cplx;
using lorvek::BoolEl;
