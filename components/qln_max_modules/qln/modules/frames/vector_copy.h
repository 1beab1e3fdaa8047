// Exact element copies into lorvek vectors, from another vector (length, values and both
// flags) or a strided run, reusing the target's storage, so per-frame copies stop allocating
// once the sizes are reached.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/lane_gather.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// dst = the n values from[k * stride], k < n, written straight into dst's storage (grown
// without zeroing what they overwrite): one block copy for stride 1, every other float four
// at a time. `from` may lie inside dst's elements only where n fits in its room.
template <class Dst, class T>
void assignStrided(Dst& dst, T const* from, int n, std::ptrdiff_t stride) {
  static_assert(std::is_trivially_copyable<T>::value, "element copies are plain copies");
  dst.resize_for_overwrite(n);
  if (n <= 0) return;
  T* to = dst.data();
  if (stride == 1) {
    std::memmove(to, from, static_cast<std::size_t>(n) * sizeof(T));
  } else if constexpr (std::is_same<T, float>::value) {
    gatherLane(from, stride, n, to);
  } else {
    for (int i = 0; i < n; ++i) to[i] = from[static_cast<std::ptrdiff_t>(i) * stride];
  }
}

template <class Dst, class Src>
void copyVector(Dst& dst, Src const& src) {
  if (static_cast<void const*>(&dst) == static_cast<void const*>(&src)) return;
  // Vectors sharing one storage block already hold the same elements; assigning a block from
  // itself is not allowed.
  bool const shared = dst.size() > 0 && src.size() > 0 &&
                      static_cast<void const*>(std::addressof(*dst.begin())) ==
                          static_cast<void const*>(std::addressof(*src.begin()));
  if (!shared) {
    using T = typename Dst::value_type;
    if constexpr (lorvek::is_dense_vector<T>::value) {
      dst.resize(src.size());
      if (src.size() > 0) std::copy(src.begin(), src.end(), dst.begin());
    } else if constexpr (lorvek::is_dense_vector<Src>::value && std::is_trivially_copyable<T>::value &&
                         std::is_same<T, typename Src::value_type>::value) {
      // Another vector's block, never inside this one's.
      assignStrided(dst, src.data(), src.size(), 1);
    } else {
      dst.assign_elements(src.begin(), src.end());
    }
  }
  dst.set_column(src.is_column());
  dst.set_text(src.is_text());
}

// What copyVector(dst, src) makes of dst, by exchanging the two vectors' storage (with their
// lengths and flags): src is left with dst's former elements. Refused, nothing changed, while
// either shares its block with another vector, which would then see the other's elements.
template <class V>
bool handOver(V& dst, V& src) {
  if (&dst == &src || dst.use_count() != 1 || src.use_count() != 1) return false;
  dst.swap(src);
  return true;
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
