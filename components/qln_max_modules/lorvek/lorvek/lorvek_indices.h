// Index types: Range and Slice (integer sequences usable as vectors), the mask element
// BoolEl and the sort direction Dir.
#pragma once

#include "lorvek/lorvek_error.h"
#include "lorvek/lorvek_expression.h"
#include "lorvek/lorvek_tags.h"

namespace lorvek {
namespace lorvek_indices {

// The integers first, first + 1, ..., last; empty when last < first. (0, -1) is the
// empty range.
template <class I = int, class Tag = lorvek_tag>
class Range : public Expression::ExprBase {
 public:
  using value_type = I;
  static constexpr bool lorvek_by_value = true;

  I first = 0;
  I last = -1;
  bool col = false;

  constexpr Range() = default;
  constexpr Range(I f, I l, bool column = false) : first(f), last(l), col(column) {}

  int size() const { return last >= first ? static_cast<int>(last - first + 1) : 0; }
  int length() const { return size(); }
  bool empty() const { return last < first; }
  int rows() const { return col ? size() : 1; }
  int cols() const { return col ? 1 : size(); }
  I operator[](int i) const { return static_cast<I>(first + i); }
  I operator()(int i) const { return static_cast<I>(first + i); }
  bool operator==(const Range& o) const { return first == o.first && last == o.last && col == o.col; }
  bool operator!=(const Range& o) const { return !(*this == o); }
};

// The integers first, first + step, ..., last, with last normalised on creation to the
// last index actually reached (first - step when the slice is empty).
template <class I = int, class Tag = lorvek_tag>
class Slice : public Expression::ExprBase {
 public:
  using value_type = I;
  static constexpr bool lorvek_by_value = true;

  Slice(I f, I l, I s, bool column = false) : first(f), last(l), step(s), col(column) {
    if (step == 0) LorvekError("Slice<INDEX>:: creating slice with offset 0 is not supported\n");
    if ((step > 0 && last < first) || (step < 0 && last > first)) {
      last = first - step;
    } else {
      last = last - ((last - first) % step);
    }
  }

  I first;
  I last;
  I step;
  bool col = false;

  int size() const { return static_cast<int>((last - first) / step + 1); }
  int length() const { return size(); }
  bool empty() const { return size() == 0; }
  int rows() const { return col ? size() : 1; }
  int cols() const { return col ? 1 : size(); }
  I operator[](int i) const { return static_cast<I>(first + i * step); }
  I operator()(int i) const { return static_cast<I>(first + i * step); }
};

// One-byte logical element of masks.
struct BoolEl {
  unsigned char v = 0;
  constexpr BoolEl() = default;
  constexpr BoolEl(bool b) : v(b ? 1 : 0) {}  // NOLINT: converts like bool
  constexpr operator bool() const { return v != 0; }
};
static_assert(sizeof(BoolEl) == 1, "BoolEl is one byte");

// Sort direction: ascending, or descending when given a text beginning with 'D' or 'd'
// (as "descend").
class Dir {
 public:
  enum Value { ascend = 0, descend = 1 };
  constexpr Dir(Value v = ascend) : mValue(v) {}  // NOLINT
  Dir(const char* text) : mValue(text != nullptr && (text[0] == 'D' || text[0] == 'd') ? descend : ascend) {}  // NOLINT
  constexpr bool descending() const { return mValue == descend; }
  constexpr Value value() const { return mValue; }

 private:
  Value mValue;
};

}  // namespace lorvek_indices

using lorvek_indices::BoolEl;
using lorvek_indices::Dir;
using lorvek_indices::Range;
using lorvek_indices::Slice;

}  // namespace lorvek
