// Vectors over an inline array of fixed capacity: LorvekVectorAR (short arguments such as
// filter coefficients) and LorvekClassDesc (the text naming an expression's element class).
#pragma once

#include "lorvek/lorvek_assign.h"
#include "lorvek/lorvek_error.h"
#include "lorvek/lorvek_expression.h"
#include "lorvek/lorvek_tags.h"
#include "lorvek/lorvek_vector_views.h"

#include <cassert>
#include <cstring>
#include <initializer_list>

namespace lorvek {

// Up to N elements inline; the data pointer always points at this object's own array.
template <class T, int N, class Opt = options_vec_on>
class LorvekVectorAR : public Expression::ExprBase, public detail::VectorShape {
  static_assert(N > 0, "capacity must be positive");

 public:
  using value_type = T;
  // Being held by reference, the vector must outlive an expression node built from it: the node
  // reads the elements only when it is evaluated.
  static constexpr bool lorvek_by_value = false;
  static constexpr bool lorvek_contiguous = true;

  LorvekVectorAR() = default;
  LorvekVectorAR(std::initializer_list<T> values) {
    // Checked before the copy, since the loop below has no bound of its own and would write past
    // mArray.
    if (static_cast<int>(values.size()) > N) errout("LorvekVectorAR(values): ", "more values than the capacity\n");
    for (const T& v : values) mArray[mLength++] = v;
  }
  // Copies just the elements in use; those beyond mLength keep the value-initialised state from
  // mArray's initialiser.
  LorvekVectorAR(const LorvekVectorAR& o) : VectorShape(o) {
    for (int i = 0; i < mLength; ++i) mArray[i] = o.mArray[i];
  }
  // The vector's own type is excluded here, so a plain copy takes the copy constructor instead of
  // going through assign().
  template <class E, class = std::enable_if_t<Expression::is_expr<E>::value && !std::is_same<std::decay_t<E>, LorvekVectorAR>::value>>
  LorvekVectorAR(const E& e) {  // NOLINT: expressions convert like values
    assign(e);
  }
  LorvekVectorAR& operator=(const LorvekVectorAR& o) {
    assign(o);
    return *this;
  }
  template <class E, class = std::enable_if_t<Expression::is_expr<E>::value>>
  LorvekVectorAR& operator=(const E& e) {
    assign(e);
    return *this;
  }

  [[noreturn]] void errout(const char* where, const char* what) const {
    detail::raise_composed("LorvekVectorAR:: ", where, what);
  }

  static constexpr int capacity() { return N; }
  detail::Footprint lorvek_footprint() const { return detail::regular_footprint(mArray, mLength, 1); }

  T* data() { return mArray; }
  const T* data() const { return mArray; }
  T& operator[](int i) {
    assert(i >= 0 && i < mLength);
    return mArray[i];
  }
  const T& operator[](int i) const {
    assert(i >= 0 && i < mLength);
    return mArray[i];
  }
  T& operator()(int i) { return (*this)[i]; }
  const T& operator()(int i) const { return (*this)[i]; }
  T* begin() { return mArray; }
  T* end() { return mArray + mLength; }
  const T* begin() const { return mArray; }
  const T* end() const { return mArray + mLength; }

  // Growing fills only the new positions: from length 2, resize(5, 7) writes indices 2 to 4.
  // Shrinking just lowers mLength, and a later growth overwrites the leftovers.
  void resize(int n, const T& value = T()) {
    if (n < 0 || n > N) errout("resize(n): ", "length beyond the capacity\n");
    const T v = value;
    for (int i = mLength; i < n; ++i) mArray[i] = v;
    mLength = n;
  }

 private:
  template <class E>
  void assign(const E& e) {
    if (static_cast<const void*>(&e) == static_cast<const void*>(this)) {  // its own elements: only the text flag goes
      mText = false;
      return;
    }
    const int r = e.rows(), c = e.cols();
    // Only vector shapes pass: 1 x 5 and 5 x 1 are accepted, 2 x 3 raises. This and the capacity
    // test come before the first change, so a rejected source leaves the vector as it was.
    if (r >= 2 && c > 1) errout(detail::orientation_where(), "\n");
    const int n = r * c;
    if (n > N) errout("operator=: ", "source longer than the capacity\n");
    take_orientation(r, c);
    // Evaluated in full before mArray is touched, because e may read this vector at other indices.
    // With w = {9} and v = {5, 6}, v = horzcat(w, v) gives 9, 5, 6; writing in place would replace
    // v[0] before element 1 reads it, giving 9, 9, 9.
    T tmp[N];
    for (int i = 0; i < n; ++i) tmp[i] = detail::convert_element<T>(e[i]);
    for (int i = 0; i < n; ++i) mArray[i] = tmp[i];
    mLength = n;
  }

  T mArray[N] = {};
};

// Text of at most N characters naming a numeric class (such as "single").
template <class T, int N>
class LorvekClassDesc : public Expression::ExprBase {
 public:
  using value_type = char;
  static constexpr bool lorvek_by_value = false;

  explicit LorvekClassDesc(const char* text) {
    // p serves only the bracket test, so "  [1 2]" is rejected too; leading spaces in an accepted
    // text are kept.
    const char* p = text;
    while (*p == ' ') ++p;
    if (*p == '[')
      throw error(
          "Lorvek::string assignments starting with [ needs to be quoted into matlab strings using '. If you need to "
          "assign vectors from strings that are in matlab compatible representation [...] then you need to define "
          "LORVEK_MATLAB_COMPATIBLE_ASSIGNMENT");
    const std::size_t len = std::strlen(text);
    const char* from = text;
    std::size_t n = len;
    // A leading quote drops the first and last characters: 'single' with its quotes has length 8
    // and yields 6 characters. A lone quote yields 0, as the unsigned len - 2 would wrap.
    if (text[0] == '\'') {
      from = text + 1;
      n = len >= 2 ? len - 2 : 0;
    }
    // Tested after the quotes are gone, so they don't count towards N. A text of exactly N
    // characters fits, as mText has one more place for the terminator.
    if (n > static_cast<std::size_t>(N)) throw error("LorvekClassDesc:: text longer than the capacity of the class descriptor\n");
    std::memcpy(mText, from, n);
    mText[n] = '\0';
    mLength = static_cast<int>(n);
  }
  LorvekClassDesc(const LorvekClassDesc& o) : mLength(o.mLength) { std::memcpy(mText, o.mText, sizeof mText); }
  LorvekClassDesc& operator=(const LorvekClassDesc& o) {
    mLength = o.mLength;
    std::memcpy(mText, o.mText, sizeof mText);
    return *this;
  }

  int size() const { return mLength; }
  int length() const { return mLength; }
  int rows() const { return 1; }
  int cols() const { return mLength; }
  bool is_column() const { return false; }
  bool is_text() const { return true; }
  const char* data() const { return mText; }
  const char* c_str() const { return mText; }
  // The terminator at index mLength is outside the asserted range; it is reached through c_str().
  char operator[](int i) const {
    assert(i >= 0 && i < mLength);
    return mText[i];
  }

 private:
  char mText[N + 1] = {};
  int mLength = 0;
};

}  // namespace lorvek

using lorvek::LorvekVectorAR;
