// Evaluation of an expression into container elements, the orientation rule of vector
// assignment, and the aligned four-at-a-time copy loop for float data.
#pragma once

#include "lorvek/lorvek_expression.h"

#include <cstdint>
#include <type_traits>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define LORVEK_HAVE_SSE2 1
#endif

namespace lorvek {
namespace detail {

inline const char* orientation_where() {
  return "adjustment of orientation failed for 2d argument object Vector<>::operator=(OBJS)";
}

// True for sources whose elements are contiguous in memory (they offer data()).
template <class E, class = void>
struct is_contiguous : std::false_type {};
template <class E>
struct is_contiguous<E, std::enable_if_t<E::lorvek_contiguous>> : std::true_type {};

// dst[0 .. n-1] = src[0 .. n-1] for float data: unaligned head and tail one by one, the
// aligned middle four at a time. A source that starts below an overlapping destination is
// copied one by one, because only then could the wide loop read what it already wrote.
inline void copy_floats(float* dst, const float* src, int n) {
  int i = 0;
#ifdef LORVEK_HAVE_SSE2
  const bool backward_overlap = src < dst && src + n > dst;
  if (!backward_overlap) {
    while (i < n && (reinterpret_cast<std::uintptr_t>(dst + i) & 15u) != 0) {
      dst[i] = src[i];
      ++i;
    }
    for (; i + 4 <= n; i += 4) _mm_store_ps(dst + i, _mm_loadu_ps(src + i));
  }
#endif
  for (; i < n; ++i) dst[i] = src[i];
}

template <class T, class V>
inline T convert_element(const V& v) {
  if constexpr (std::is_same<T, V>::value) return v;
  else if constexpr (is_cplx<T>::value && is_cplx<V>::value) return T(v);
  else if constexpr (is_cplx<T>::value) return T(static_cast<typename T::value_type>(v));
  else return static_cast<T>(v);
}

// Writes the first n elements of src to dst[k * stride], in index order.
template <class T, class E>
void eval_into(T* dst, int stride, int n, const E& src) {
  if constexpr (std::is_same<T, float>::value && is_contiguous<E>::value &&
                std::is_same<typename E::value_type, float>::value) {
    if (stride == 1) {
      copy_floats(dst, src.data(), n);
      return;
    }
  }
  if (stride == 1) {
    for (int k = 0; k < n; ++k) dst[k] = convert_element<T>(src[k]);
  } else {
    for (int k = 0; k < n; ++k) dst[static_cast<std::ptrdiff_t>(k) * stride] = convert_element<T>(src[k]);
  }
}

// The orientation step of vector assignment: the column flag a vector takes from a source
// of shape rows x cols (a 1 x 1 or empty source leaves it as it was).
inline bool orientation_after(bool col, int rows, int cols) {
  if (rows != 1) return true;
  if (cols != 1) return false;
  return col;
}

}  // namespace detail
}  // namespace lorvek
