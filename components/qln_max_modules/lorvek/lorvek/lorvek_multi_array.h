// MultiArray: a ragged array of sub-vectors packed into one flat vector, with a table of
// index ranges giving each sub-vector's first and last element.
#pragma once

#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_indices.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace lorvek {

template <class V, int = 0>
class MultiArray {
 public:
  using value_type = typename V::value_type;

  // Number of sub-vectors.
  int size() const { return mRanges.size(); }
  // Elements of sub-vector i (0 for an unknown number).
  int length(int i) const { return (i >= 0 && i < size()) ? mRanges[i].size() : 0; }
  const Range<int>& range(int i) const { return mRanges[i]; }
  const LorvekVectorDC<Range<int>>& ranges() const { return mRanges; }
  V& flat() { return mFlat; }
  int arraysCapacity() const { return mRanges.capacity(); }
  int valuesCapacity() const { return mFlat.capacity(); }

  // Room for `arrays` sub-vectors of `values` elements in all: within those bounds init,
  // compact and copies into this array allocate nothing.
  void reserve(int arrays, int values) {
    mRanges.reserve(arrays);
    mFlat.reserve(values);
  }
  // The room `o` has, so that copying it in never allocates.
  void reserveLike(const MultiArray& o) { reserve(o.arraysCapacity(), o.valuesCapacity()); }
  const V& flat() const { return mFlat; }

  // Sub-vector i as a view; valid until the next init or compact.
  VectorRange<value_type> operator[](int i) { return view(i); }
  const VectorRange<value_type> operator[](int i) const { return const_cast<MultiArray*>(this)->view(i); }

  // Makes sub-vector i hold n elements. A longer one only moves its end; a shorter one is
  // given up, the rest compacted, and the n elements taken from the end of the used part.
  void init(int i, int n) {
    if (i < 0 || n < 0) LorvekError("MultiArray::init: negative index or length\n");
    if (mRanges.size() < i + 1) mRanges.resize(i + 1, Range<int>(0, -1, false));
    Range<int>& r = mRanges[i];
    const int cur = r.size();
    if (cur > n) {
      r.last = r.first + n - 1;
    } else if (cur < n) {
      mRanges[i] = Range<int>(0, -1, false);
      const int used = compact();
      if (mFlat.size() < used + n) mFlat.resize(used + n);
      mRanges[i] = Range<int>(used, used + n - 1, false);
    }
    mRanges[i].col = false;
  }

  // Moves the non-empty sub-vectors down, in the order of their first indices, and returns
  // the index after the last moved element.
  int compact() {
    // The ranges in use do not overlap, so their first indices are distinct: each step takes
    // the lowest one above the last moved, without a sorted copy (this runs in the audio
    // thread). A moved range only goes down, so it never comes up again.
    int pos = 0;
    for (int last = -1;;) {
      int next = -1;
      for (int k = 0; k < mRanges.size(); ++k) {
        const Range<int>& r = mRanges[k];
        if (!r.empty() && r.first > last && (next < 0 || r.first < mRanges[next].first)) next = k;
      }
      if (next < 0) return pos;
      Range<int>& r = mRanges[next];
      last = r.first;
      const int len = r.size();
      if (r.first != pos) std::copy(mFlat.data() + r.first, mFlat.data() + r.first + len, mFlat.data() + pos);
      r.last = pos + len - 1;
      r.first = pos;
      pos += len;
    }
  }

 private:
  VectorRange<value_type> view(int i) {
    if (i < 0 || i >= size()) LorvekError("MultiArray:: sub-vector number outside the array\n");
    const Range<int>& r = mRanges[i];
    if (r.empty()) return VectorRange<value_type>(nullptr, 0);
    return VectorRange<value_type>(mFlat.data() + r.first, r.size());
  }

  V mFlat;
  LorvekVectorDC<Range<int>> mRanges;
};

}  // namespace lorvek

using lorvek::MultiArray;
