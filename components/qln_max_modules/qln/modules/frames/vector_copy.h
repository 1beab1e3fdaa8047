// Exact element copies between lorvek vectors: length, values and both flags, reusing the
// target's storage, so per-frame copies stop allocating once the sizes are reached.
#pragma once

#include <algorithm>
#include <memory>

#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

template <class Dst, class Src>
void copyVector(Dst& dst, Src const& src) {
  if (static_cast<void const*>(&dst) == static_cast<void const*>(&src)) return;
  // Vectors sharing one storage block already hold the same elements; assigning a block from
  // itself is not allowed.
  bool const shared = dst.size() > 0 && src.size() > 0 &&
                      static_cast<void const*>(std::addressof(*dst.begin())) ==
                          static_cast<void const*>(std::addressof(*src.begin()));
  if (!shared) {
    if constexpr (lorvek::is_dense_vector<typename Dst::value_type>::value) {
      dst.resize(src.size());
      if (src.size() > 0) std::copy(src.begin(), src.end(), dst.begin());
    } else {
      dst.assign_elements(src.begin(), src.end());
    }
  }
  dst.set_column(src.is_column());
  dst.set_text(src.is_text());
}

// Room in dst for as many elements as src has room for; dst's elements stay.
template <class Dst, class Src>
void reserveVector(Dst& dst, Src const& src) {
  dst.reserve(src.capacity());
}

// Length 0 with the text flag cleared; storage and orientation stay.
template <class V>
void emptyVector(V& v) {
  v.clear();
  v.set_text(false);
}

// n zeros, reusing the storage once it is large enough.
template <class V>
void zeroSized(V& v, int n) {
  v.resize(n);
  std::fill(v.begin(), v.end(), typename V::value_type());
}

QLN_END_NAMESPACE
