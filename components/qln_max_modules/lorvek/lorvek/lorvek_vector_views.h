// Views that own nothing and write through: VectorRange (contiguous), VectorSlice
// (strided) and VectorIndex (elements picked by an index list).
#pragma once

#include "lorvek/lorvek_alias.h"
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

// Whether a non-empty range or slice picks only indices below length.
inline bool within(const Range<int>& r, int length) { return r.first >= 0 && r.last < length; }
inline bool within(const Slice<int>& s, int length) {
  return s.first >= 0 && s.first < length && s.last >= 0 && s.last < length;
}

// Length, orientation and text flag of the vectors that are not owning containers (views
// and fixed-capacity vectors).
class VectorShape {
 public:
  int size() const { return mLength; }
  int length() const { return mLength; }
  bool empty() const { return mLength == 0; }
  int rows() const { return mCol ? mLength : 1; }
  int cols() const { return mCol ? 1 : mLength; }
  bool is_column() const { return mCol; }
  void set_column(bool c) { mCol = c; }
  bool is_text() const { return mText; }
  void set_text(bool t) { mText = t; }

 protected:
  VectorShape() = default;
  VectorShape(int length, bool col) : mLength(length), mCol(col) {}
  // The flags after assignment from a source of shape rows x cols.
  void take_orientation(int rows, int cols) {
    mText = false;
    mCol = orientation_after(mCol, rows, cols);
  }

  int mLength = 0;
  bool mCol = false;
  bool mText = false;
};

// What the three views share: the error prefix, element access by (i), and assignment,
// which writes the source through the view (also from another view of the same type: a view
// is pointed elsewhere only by rebind()). A source that overlaps the view is read element by
// element in index order, as the view is written. Derived provides class_prefix(),
// operator[] and write(e), which stores e's elements over the view's length.
template <class T, class Derived>
class ViewBase : public Expression::ExprBase, public VectorShape {
 public:
  using value_type = T;
  static constexpr bool lorvek_by_value = true;

  [[noreturn]] void errout(const char* where, const char* what) const {
    raise_composed(Derived::class_prefix(), where, what);
  }

  T& operator()(int i) { return self()[i]; }
  const T& operator()(int i) const { return self()[i]; }

  template <class E, class = std::enable_if_t<Expression::is_expr<E>::value>>
  Derived& operator=(const E& e) {
    assign(e);
    return self();
  }
  // A number is written to every element.
  template <class S, class = std::enable_if_t<Expression::is_scalar_value<S>::value>, class = void>
  Derived& operator=(const S& value) {
    const T v = convert_element<T>(value);
    for (int i = 0; i < mLength; ++i) self()[i] = v;
    return self();
  }

  // Writes the source's elements through the view: the source must have the view's length
  // and must not be two-dimensional.
  template <class E>
  void assign(const E& e) {
    if (e.rows() >= 2 && e.cols() > 1) errout(orientation_where(), "\n");
    if (e.size() != mLength) errout(view_length_where(), view_length_what());
    take_orientation(e.rows(), e.cols());
    self().write(e);
  }

 protected:
  ViewBase() = default;
  ViewBase(const ViewBase&) = default;
  ViewBase& operator=(const ViewBase&) = delete;  // each view writes through in its own operator=
  // where names the constructor in the error for a negative length.
  ViewBase(int length, bool col, const char* where) : VectorShape(length, col) {
    if (length < 0) errout(where, "negative length\n");
  }

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
  const Derived& self() const { return static_cast<const Derived&>(*this); }
};
}  // namespace detail

template <class T, class Tag = lorvek_tag>
class VectorSlice;

// Contiguous view: element i lies at data[i].
template <class T, class Tag = lorvek_tag>
class VectorRange : public detail::ViewBase<T, VectorRange<T, Tag>> {
  using Base = detail::ViewBase<T, VectorRange<T, Tag>>;
  friend Base;
  using Base::mCol;
  using Base::mLength;

 public:
  using iterator = T*;
  using const_iterator = const T*;
  static constexpr bool lorvek_contiguous = true;
  static const char* class_prefix() { return "VectorRange:: "; }

  VectorRange() = default;
  VectorRange(const VectorRange&) = default;
  VectorRange(T* data, int length, bool col = false)
      : Base(length, col, "VectorRange(data, length): "), mData(length > 0 ? data : nullptr) {}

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
  T* begin() { return mData; }
  T* end() { return mData + mLength; }
  const T* begin() const { return mData; }
  const T* end() const { return mData + mLength; }

  // Sub-views, checked against this view's length.
  VectorRange operator()(const Range<int>& r) const {
    if (r.empty()) return VectorRange(nullptr, 0, mCol);
    if (!detail::within(r, mLength)) this->errout(detail::range_where(), detail::range_what());
    return VectorRange(mData + r.first, r.size(), mCol);
  }
  VectorSlice<T, Tag> operator()(const Slice<int>& s) const;
  using Base::operator();

  using Base::operator=;
  VectorRange& operator=(const VectorRange& o) {
    this->assign(o);
    return *this;
  }

  // Points the view at other elements (or at o's); nothing is written.
  void rebind(T* data, int length, bool col = false) { rebind(VectorRange(data, length, col)); }
  void rebind(const VectorRange& o) {
    static_cast<detail::VectorShape&>(*this) = o;
    mData = o.mData;
  }

  detail::Footprint lorvek_footprint() const { return detail::regular_footprint(mData, mLength, 1); }

 private:
  template <class E>
  void write(const E& e) {
    detail::eval_into(mData, 1, mLength, e);
  }

  T* mData = nullptr;
};

// Strided view: element i lies at data[i * stride]; the stride may be negative.
template <class T, class Tag>
class VectorSlice : public detail::ViewBase<T, VectorSlice<T, Tag>> {
  using Base = detail::ViewBase<T, VectorSlice<T, Tag>>;
  friend Base;
  using Base::mCol;
  using Base::mLength;

 public:
  static const char* class_prefix() { return "VectorSlice:: "; }

  VectorSlice() = default;
  VectorSlice(const VectorSlice&) = default;
  VectorSlice(T* data, int length, int stride, bool col = false)
      : Base(length, col, "VectorSlice(data, length, stride): "), mData(length > 0 ? data : nullptr), mStride(stride) {}

  int stride() const { return mStride; }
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

  VectorSlice operator()(const Range<int>& r) const {
    if (r.empty()) return VectorSlice(nullptr, 0, mStride, mCol);
    if (!detail::within(r, mLength)) this->errout(detail::range_where(), detail::range_what());
    return VectorSlice(mData + static_cast<std::ptrdiff_t>(r.first) * mStride, r.size(), mStride, mCol);
  }
  VectorSlice operator()(const Slice<int>& s) const {
    if (s.empty()) return VectorSlice(nullptr, 0, mStride * s.step, mCol);
    if (!detail::within(s, mLength)) this->errout(detail::slice_where(), detail::slice_what());
    return VectorSlice(mData + static_cast<std::ptrdiff_t>(s.first) * mStride, s.size(), mStride * s.step, mCol);
  }
  using Base::operator();

  using Base::operator=;
  VectorSlice& operator=(const VectorSlice& o) {
    this->assign(o);
    return *this;
  }

  // Points the view at other elements (or at o's); nothing is written.
  void rebind(T* data, int length, int stride, bool col = false) { rebind(VectorSlice(data, length, stride, col)); }
  void rebind(const VectorSlice& o) {
    static_cast<detail::VectorShape&>(*this) = o;
    mData = o.mData;
    mStride = o.mStride;
  }

  detail::Footprint lorvek_footprint() const { return detail::regular_footprint(mData, mLength, mStride); }

 private:
  template <class E>
  void write(const E& e) {
    detail::eval_into(mData, mStride, mLength, e);
  }

  T* mData = nullptr;
  int mStride = 1;
};

template <class T, class Tag>
VectorSlice<T, Tag> VectorRange<T, Tag>::operator()(const Slice<int>& s) const {
  if (s.empty()) return VectorSlice<T, Tag>(nullptr, 0, s.step, mCol);
  if (!detail::within(s, mLength)) this->errout(detail::slice_where(), detail::slice_what());
  return VectorSlice<T, Tag>(mData + s.first, s.size(), s.step, mCol);
}

// Elements data[index[i]] for i = 0 .. length-1; the index list is borrowed, and its
// entries were checked against the viewed length when the view was made.
template <class T, class Tag = lorvek_tag>
class VectorIndex : public detail::ViewBase<T, VectorIndex<T, Tag>> {
  using Base = detail::ViewBase<T, VectorIndex<T, Tag>>;
  friend Base;
  using Base::mLength;

 public:
  static const char* class_prefix() { return "VectorIndex:: "; }

  VectorIndex() = default;
  VectorIndex(const VectorIndex&) = default;
  VectorIndex(T* data, int dataLength, const int* index, int length, bool col = false)
      : Base(length, col, "VectorIndex(data, index, length): "), mData(data), mIndex(index), mExtent(dataLength) {
    for (int i = 0; i < length; ++i)
      if (index[i] < 0 || index[i] >= dataLength)
        this->errout("VectorIndex(data, index, length): ", "index outside the viewed elements\n");
  }

  T& operator[](int i) {
    assert(i >= 0 && i < mLength);
    return mData[mIndex[i]];
  }
  const T& operator[](int i) const {
    assert(i >= 0 && i < mLength);
    return mData[mIndex[i]];
  }

  using Base::operator=;
  VectorIndex& operator=(const VectorIndex& o) {
    this->assign(o);
    return *this;
  }

  // Points the view at other elements (or at o's); nothing is written.
  void rebind(T* data, int dataLength, const int* index, int length, bool col = false) {
    rebind(VectorIndex(data, dataLength, index, length, col));
  }
  void rebind(const VectorIndex& o) {
    static_cast<detail::VectorShape&>(*this) = o;
    mData = o.mData;
    mIndex = o.mIndex;
    mExtent = o.mExtent;
  }

  detail::Footprint lorvek_footprint() const { return detail::irregular_footprint(mData, mLength > 0 ? mExtent : 0); }

 private:
  template <class E>
  void write(const E& e) {
    for (int i = 0; i < mLength; ++i) mData[mIndex[i]] = detail::convert_element<T>(e[i]);
  }

  T* mData = nullptr;
  const int* mIndex = nullptr;
  int mExtent = 0;  // length of the viewed elements
};

}  // namespace lorvek

using lorvek::VectorIndex;
using lorvek::VectorRange;
using lorvek::VectorSlice;
