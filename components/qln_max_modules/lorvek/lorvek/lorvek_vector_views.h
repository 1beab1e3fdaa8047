// Views that own nothing and write through: VectorRange (contiguous), VectorSlice
// (strided) and VectorIndex (elements picked by an index list).
#pragma once

#include "lorvek/lorvek_assign.h"
#include "lorvek/lorvek_error.h"
#include "lorvek/lorvek_expression.h"
#include "lorvek/lorvek_indices.h"
#include "lorvek/lorvek_tags.h"

#include <cassert>
#include <cstddef>

namespace lorvek {

namespace detail {
// Raised by a view's assignment from a source whose element count is not the view's.
inline const char* view_length_where() { return "operator=: source length "; }
inline const char* view_length_what() { return "does not match the length of the view\n"; }
inline const char* range_where() { return "operator()(Range): "; }
inline const char* range_what() { return "range outside the viewed elements\n"; }
inline const char* slice_where() { return "operator()(Slice): "; }
inline const char* slice_what() { return "slice outside the viewed elements\n"; }
}  // namespace detail

template <class T, class Tag = lorvek_tag>
class VectorSlice;

// Contiguous view: element i lies at data[i].
template <class T, class Tag = lorvek_tag>
class VectorRange : public Expression::ExprBase {
 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;
  static constexpr bool lorvek_by_value = true;
  static constexpr bool lorvek_contiguous = true;

  VectorRange() = default;
  VectorRange(const VectorRange&) = default;
  VectorRange(T* data, int length, bool col = false) : mData(length > 0 ? data : nullptr), mLength(length), mCol(col) {
    if (length < 0) errout("VectorRange(data, length): ", "negative length\n");
  }

  [[noreturn]] void errout(const char* where, const char* what) const {
    detail::raise_composed("VectorRange:: ", where, what);
  }

  int size() const { return mLength; }
  int length() const { return mLength; }
  bool empty() const { return mLength == 0; }
  int rows() const { return mCol ? mLength : 1; }
  int cols() const { return mCol ? 1 : mLength; }
  bool is_column() const { return mCol; }
  void set_column(bool c) { mCol = c; }
  bool is_text() const { return mText; }
  void set_text(bool t) { mText = t; }

  T* data() { return mData; }
  const T* data() const { return mData; }
  T& operator[](int i) {
    assert(i >= 0 && i < mLength);
    return mData[i];
  }
  const T& operator[](int i) const {
    assert(i >= 0 && i < mLength);
    return mData[i];
  }
  T& operator()(int i) { return (*this)[i]; }
  const T& operator()(int i) const { return (*this)[i]; }
  T* begin() { return mData; }
  T* end() { return mData + mLength; }
  const T* begin() const { return mData; }
  const T* end() const { return mData + mLength; }

  // Sub-views, checked against this view's length.
  VectorRange operator()(const Range<int>& r) const {
    if (r.empty()) return VectorRange(nullptr, 0, mCol);
    if (r.first < 0 || r.last >= mLength) errout(detail::range_where(), detail::range_what());
    return VectorRange(mData + r.first, r.size(), mCol);
  }
  VectorSlice<T, Tag> operator()(const Slice<int>& s) const;

  // Writes the source over this view's length; the source must have exactly that many
  // elements, and a real two-dimensional source is refused.
  template <class E, class = std::enable_if_t<Expression::is_expr<E>::value>>
  VectorRange& operator=(const E& e) {
    assign(e);
    return *this;
  }
  // A named view is a plain value: assigning another view of its type re-targets it. A
  // temporary view, such as v(Range<int>(a, b)), is written through instead; assign()
  // writes through in either case.
  VectorRange& operator=(const VectorRange& o) & {
    mData = o.mData;
    mLength = o.mLength;
    mCol = o.mCol;
    mText = o.mText;
    return *this;
  }
  VectorRange& operator=(const VectorRange& o) && {
    assign(o);
    return *this;
  }
  template <class S, class = std::enable_if_t<Expression::is_scalar_value<S>::value>, class = void>
  VectorRange& operator=(const S& value) {
    for (int i = 0; i < mLength; ++i) mData[i] = detail::convert_element<T>(value);
    return *this;
  }

  // Writes the source's elements through the view: the source must have the view's length
  // and must not be two-dimensional.
  template <class E>
  void assign(const E& e) {
    if (e.rows() >= 2 && e.cols() > 1) errout(detail::orientation_where(), "\n");
    if (e.size() != mLength) errout(detail::view_length_where(), detail::view_length_what());
    mText = false;
    mCol = detail::orientation_after(mCol, e.rows(), e.cols());
    detail::eval_into(mData, 1, mLength, e);
  }

 private:
  T* mData = nullptr;
  int mLength = 0;
  bool mCol = false;
  bool mText = false;
};

// Strided view: element i lies at data[i * stride]; the stride may be negative.
template <class T, class Tag>
class VectorSlice : public Expression::ExprBase {
 public:
  using value_type = T;
  static constexpr bool lorvek_by_value = true;

  VectorSlice() = default;
  VectorSlice(const VectorSlice&) = default;
  VectorSlice(T* data, int length, int stride, bool col = false)
      : mData(length > 0 ? data : nullptr), mLength(length), mStride(stride), mCol(col) {
    if (length < 0) errout("VectorSlice(data, length, stride): ", "negative length\n");
  }

  [[noreturn]] void errout(const char* where, const char* what) const {
    detail::raise_composed("VectorSlice:: ", where, what);
  }

  int size() const { return mLength; }
  int length() const { return mLength; }
  bool empty() const { return mLength == 0; }
  int stride() const { return mStride; }
  int rows() const { return mCol ? mLength : 1; }
  int cols() const { return mCol ? 1 : mLength; }
  bool is_column() const { return mCol; }
  void set_column(bool c) { mCol = c; }
  bool is_text() const { return mText; }
  void set_text(bool t) { mText = t; }

  T* data() { return mData; }
  const T* data() const { return mData; }
  T& operator[](int i) {
    assert(i >= 0 && i < mLength);
    return mData[static_cast<std::ptrdiff_t>(i) * mStride];
  }
  const T& operator[](int i) const {
    assert(i >= 0 && i < mLength);
    return mData[static_cast<std::ptrdiff_t>(i) * mStride];
  }
  T& operator()(int i) { return (*this)[i]; }
  const T& operator()(int i) const { return (*this)[i]; }

  VectorSlice operator()(const Range<int>& r) const {
    if (r.empty()) return VectorSlice(nullptr, 0, mStride, mCol);
    if (r.first < 0 || r.last >= mLength) errout(detail::range_where(), detail::range_what());
    return VectorSlice(mData + static_cast<std::ptrdiff_t>(r.first) * mStride, r.size(), mStride, mCol);
  }
  VectorSlice operator()(const Slice<int>& s) const {
    if (s.empty()) return VectorSlice(nullptr, 0, mStride * s.step, mCol);
    if (s.first < 0 || s.first >= mLength || s.last < 0 || s.last >= mLength)
      errout(detail::slice_where(), detail::slice_what());
    return VectorSlice(mData + static_cast<std::ptrdiff_t>(s.first) * mStride, s.size(), mStride * s.step, mCol);
  }

  template <class E, class = std::enable_if_t<Expression::is_expr<E>::value>>
  VectorSlice& operator=(const E& e) {
    assign(e);
    return *this;
  }
  // A named view is a plain value: assigning another view of its type re-targets it. A
  // temporary view, such as v(Range<int>(a, b)), is written through instead; assign()
  // writes through in either case.
  VectorSlice& operator=(const VectorSlice& o) & {
    mData = o.mData;
    mLength = o.mLength;
    mStride = o.mStride;
    mCol = o.mCol;
    mText = o.mText;
    return *this;
  }
  VectorSlice& operator=(const VectorSlice& o) && {
    assign(o);
    return *this;
  }
  template <class S, class = std::enable_if_t<Expression::is_scalar_value<S>::value>, class = void>
  VectorSlice& operator=(const S& value) {
    for (int i = 0; i < mLength; ++i) (*this)[i] = detail::convert_element<T>(value);
    return *this;
  }

  // Writes the source's elements through the view: the source must have the view's length
  // and must not be two-dimensional.
  template <class E>
  void assign(const E& e) {
    if (e.rows() >= 2 && e.cols() > 1) errout(detail::orientation_where(), "\n");
    if (e.size() != mLength) errout(detail::view_length_where(), detail::view_length_what());
    mText = false;
    mCol = detail::orientation_after(mCol, e.rows(), e.cols());
    detail::eval_into(mData, mStride, mLength, e);
  }

 private:
  T* mData = nullptr;
  int mLength = 0;
  int mStride = 1;
  bool mCol = false;
  bool mText = false;
};

template <class T, class Tag>
VectorSlice<T, Tag> VectorRange<T, Tag>::operator()(const Slice<int>& s) const {
  if (s.empty()) return VectorSlice<T, Tag>(nullptr, 0, s.step, mCol);
  if (s.first < 0 || s.first >= mLength || s.last < 0 || s.last >= mLength)
    errout(detail::slice_where(), detail::slice_what());
  return VectorSlice<T, Tag>(mData + s.first, s.size(), s.step, mCol);
}

// Elements data[index[i]] for i = 0 .. length-1; the index list is borrowed, and its
// entries were checked against the viewed length when the view was made.
template <class T, class Tag = lorvek_tag>
class VectorIndex : public Expression::ExprBase {
 public:
  using value_type = T;
  static constexpr bool lorvek_by_value = true;

  VectorIndex() = default;
  VectorIndex(const VectorIndex&) = default;
  VectorIndex(T* data, int dataLength, const int* index, int length, bool col = false)
      : mData(data), mIndex(index), mLength(length), mCol(col) {
    if (length < 0) errout("VectorIndex(data, index, length): ", "negative length\n");
    for (int i = 0; i < length; ++i)
      if (index[i] < 0 || index[i] >= dataLength) errout("VectorIndex(data, index, length): ", "index outside the viewed elements\n");
  }

  [[noreturn]] void errout(const char* where, const char* what) const {
    detail::raise_composed("VectorIndex:: ", where, what);
  }

  int size() const { return mLength; }
  int length() const { return mLength; }
  bool empty() const { return mLength == 0; }
  int rows() const { return mCol ? mLength : 1; }
  int cols() const { return mCol ? 1 : mLength; }
  bool is_column() const { return mCol; }
  bool is_text() const { return mText; }

  T& operator[](int i) {
    assert(i >= 0 && i < mLength);
    return mData[mIndex[i]];
  }
  const T& operator[](int i) const {
    assert(i >= 0 && i < mLength);
    return mData[mIndex[i]];
  }
  T& operator()(int i) { return (*this)[i]; }
  const T& operator()(int i) const { return (*this)[i]; }

  template <class E, class = std::enable_if_t<Expression::is_expr<E>::value>>
  VectorIndex& operator=(const E& e) {
    assign(e);
    return *this;
  }
  // A named view is a plain value: assigning another view of its type re-targets it. A
  // temporary view, such as v(Range<int>(a, b)), is written through instead; assign()
  // writes through in either case.
  VectorIndex& operator=(const VectorIndex& o) & {
    mData = o.mData;
    mIndex = o.mIndex;
    mLength = o.mLength;
    mCol = o.mCol;
    mText = o.mText;
    return *this;
  }
  VectorIndex& operator=(const VectorIndex& o) && {
    assign(o);
    return *this;
  }
  template <class S, class = std::enable_if_t<Expression::is_scalar_value<S>::value>, class = void>
  VectorIndex& operator=(const S& value) {
    for (int i = 0; i < mLength; ++i) (*this)[i] = detail::convert_element<T>(value);
    return *this;
  }

  // Writes the source's elements through the view: the source must have the view's length
  // and must not be two-dimensional.
  template <class E>
  void assign(const E& e) {
    if (e.rows() >= 2 && e.cols() > 1) errout(detail::orientation_where(), "\n");
    if (e.size() != mLength) errout(detail::view_length_where(), detail::view_length_what());
    mText = false;
    mCol = detail::orientation_after(mCol, e.rows(), e.cols());
    for (int i = 0; i < mLength; ++i) mData[mIndex[i]] = detail::convert_element<T>(e[i]);
  }

 private:
  T* mData = nullptr;
  const int* mIndex = nullptr;
  int mLength = 0;
  bool mCol = false;
  bool mText = false;
};

}  // namespace lorvek

using lorvek::VectorIndex;
using lorvek::VectorRange;
using lorvek::VectorSlice;
