// A slice's values assigned to a vector in one pass, straight into the vector's storage, and
// the iterator over a strided slice for a source inside that storage.
#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <type_traits>

#include "lorvek/lorvek_vector_views.h"
#include "qln/foundations/qln_namespace.h"
#include "qln/modules/frames/vector_copy.h"

// Assigns a slice to a vector by one of several routes, chosen by whether the source starts inside
// the destination's own block and by its stride. Separate storage goes to assignStrided whatever
// the stride. For an overlapping source with a stride above one, StridedValues wraps the slice as
// an iterator pair that assign_elements can read.
QLN_BEGIN_NAMESPACE

template <class T>
class StridedValues {
 public:
  // Random access lets std::distance get the length by one subtraction instead of a walk.
  class Iter {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = T const*;
    using reference = T const&;

    Iter() = default;
    Iter(T const* p, std::ptrdiff_t stride) : mP(p), mStride(stride) {}
    reference operator*() const { return *mP; }
    reference operator[](difference_type k) const { return mP[k * mStride]; }
    Iter& operator++() {
      mP += mStride;
      return *this;
    }
    Iter operator++(int) {
      Iter const t = *this;
      mP += mStride;
      return t;
    }
    Iter& operator--() {
      mP -= mStride;
      return *this;
    }
    Iter operator--(int) {
      Iter const t = *this;
      mP -= mStride;
      return t;
    }
    Iter& operator+=(difference_type k) {
      mP += k * mStride;
      return *this;
    }
    Iter& operator-=(difference_type k) {
      mP -= k * mStride;
      return *this;
    }
    friend Iter operator+(Iter a, difference_type k) { return a += k; }
    friend Iter operator+(difference_type k, Iter a) { return a += k; }
    friend Iter operator-(Iter a, difference_type k) { return a -= k; }
    // Counts elements, not memory slots: with stride 3, pointers 6 apart give 2. Both iterators
    // must come from the same slice, since only a's stride is used. The ordering operators build
    // on this, so under a negative stride the lower address counts as the later element.
    friend difference_type operator-(Iter const& a, Iter const& b) { return (a.mP - b.mP) / a.mStride; }
    friend bool operator==(Iter const& a, Iter const& b) { return a.mP == b.mP; }
    friend bool operator!=(Iter const& a, Iter const& b) { return a.mP != b.mP; }
    friend bool operator<(Iter const& a, Iter const& b) { return a - b < 0; }
    friend bool operator>(Iter const& a, Iter const& b) { return b < a; }
    friend bool operator<=(Iter const& a, Iter const& b) { return !(b < a); }
    friend bool operator>=(Iter const& a, Iter const& b) { return !(a < b); }

   private:
    T const* mP = nullptr;
    // One rather than zero, so that subtracting two default iterators does not divide by zero.
    std::ptrdiff_t mStride = 1;
  };

  // The end lies size times stride past the start, so stepping from begin lands on it exactly: 4
  // values at stride 3 sit at offsets 0, 3, 6 and 9, and the end is 12. The cast widens before the
  // multiplication, which could overflow an int.
  explicit StridedValues(lorvek::VectorSlice<T> const& s)
      : mBegin(s.data(), s.stride()), mEnd(s.data() + static_cast<std::ptrdiff_t>(s.size()) * s.stride(), s.stride()) {}
  Iter begin() const { return mBegin; }
  Iter end() const { return mEnd; }

 private:
  Iter mBegin, mEnd;
};

// dst = the values of src, whatever its stride, through assignStrided. A source inside dst's
// own storage, which growing could release, is read through the iterator assignment, which
// keeps the old block until it has copied.
template <class Dst, class T>
void assignSlice(Dst& dst, lorvek::VectorSlice<T> const& src) {
  int const n = src.size(), stride = src.stride();
  T const* from = src.data();
  if (n == 0) {
    dst.resize(0);
    return;
  }
  T const* const own = dst.data();
  // std::less and std::less_equal order unrelated pointers too, where the built-in operators give
  // no specified result. The range runs to the capacity, not just the size.
  bool const inside = own != nullptr && std::less_equal<T const*>()(own, from) &&
                      std::less<T const*>()(from, own + dst.capacity());
  if (!inside) {
    assignStrided(dst, from, n, stride);
  } else if (stride == 1) {
    dst.assign_elements(from, from + n);
  } else if (stride > 1) {
    StridedValues<T> const v(src);
    dst.assign_elements(v.begin(), v.end());
  } else {
    dst.resize(n);
    for (int i = 0; i < n; ++i) dst[i] = from[static_cast<std::ptrdiff_t>(i) * stride];
  }
}

QLN_END_NAMESPACE
