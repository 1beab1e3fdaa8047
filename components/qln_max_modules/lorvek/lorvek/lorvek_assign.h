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

#ifdef LORVEK_HAVE_SSE2
// Four-float evaluation of an expression: contiguous float operands, float numbers and the
// four arithmetic operations on them. Each lane is the same IEEE single operation as the
// element loop, so both give identical results. bind() reads the operands' element pointers
// once: the vector stores may alias anything, so pointers read inside the loop would be
// read again on every step.
template <class E, class = void>
struct packet {
  static constexpr bool ok = false;
};
template <class E>
struct packet<E, std::enable_if_t<is_contiguous<E>::value && std::is_same<typename E::value_type, float>::value>> {
  static constexpr bool ok = true;
  struct bound {
    const float* p;
    __m128 load(int i) const { return _mm_loadu_ps(p + i); }
    // Whether the operand starts below dst and overlaps it (the wide loop would then read
    // elements it has already written).
    bool below(const float* dst, int n) const { return p != nullptr && p < dst && p + n > dst; }
  };
  static bound bind(const E& e) { return bound{e.data()}; }
};
template <>
struct packet<Expression::Scalar<float>, void> {
  static constexpr bool ok = true;
  struct bound {
    __m128 v;
    __m128 load(int) const { return v; }
    bool below(const float*, int) const { return false; }
  };
  static bound bind(const Expression::Scalar<float>& e) { return bound{_mm_set1_ps(e.v)}; }
};
template <class Op>
struct packet_op {
  static constexpr bool ok = false;
};
template <>
struct packet_op<Expression::vec_plus> {
  static constexpr bool ok = true;
  static __m128 apply(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
};
template <>
struct packet_op<Expression::vec_minus> {
  static constexpr bool ok = true;
  static __m128 apply(__m128 a, __m128 b) { return _mm_sub_ps(a, b); }
};
template <>
struct packet_op<Expression::vec_multiply> {
  static constexpr bool ok = true;
  static __m128 apply(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
};
template <>
struct packet_op<Expression::vec_divide> {
  static constexpr bool ok = true;
  static __m128 apply(__m128 a, __m128 b) { return _mm_div_ps(a, b); }
};
template <class Op, class A, class B>
struct packet<Expression::Expr<Op, A, B>,
              std::enable_if_t<packet_op<Op>::ok && packet<A>::ok && packet<B>::ok &&
                               std::is_same<typename Expression::Expr<Op, A, B>::value_type, float>::value>> {
  static constexpr bool ok = true;
  struct bound {
    typename packet<A>::bound a;
    typename packet<B>::bound b;
    __m128 load(int i) const { return packet_op<Op>::apply(a.load(i), b.load(i)); }
    bool below(const float* dst, int n) const { return a.below(dst, n) || b.below(dst, n); }
  };
  static bound bind(const Expression::Expr<Op, A, B>& e) {
    return bound{packet<A>::bind(e.lhs()), packet<B>::bind(e.rhs())};
  }
};
#endif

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
#ifdef LORVEK_HAVE_SSE2
  if constexpr (std::is_same<T, float>::value && packet<E>::ok) {
    const auto wide = packet<E>::bind(src);
    if (stride == 1 && !wide.below(dst, n)) {
      int k = 0;
      while (k < n && (reinterpret_cast<std::uintptr_t>(dst + k) & 15u) != 0) {
        dst[k] = src[k];
        ++k;
      }
      for (; k + 4 <= n; k += 4) _mm_store_ps(dst + k, wide.load(k));
      for (; k < n; ++k) dst[k] = src[k];
      return;
    }
  }
#endif
  if (stride == 1) {
    for (int k = 0; k < n; ++k) dst[k] = convert_element<T>(src[k]);
  } else {
    for (int k = 0; k < n; ++k) dst[static_cast<std::ptrdiff_t>(k) * stride] = convert_element<T>(src[k]);
  }
}

// The orientation step of vector assignment: the column flag a vector takes from a source
// of shape rows x cols. Any row count but 1 makes a column (0 x n included), a row with a
// column count but 1 makes a row, and 1 x 1 leaves the flag as it was.
inline bool orientation_after(bool col, int rows, int cols) {
  if (rows != 1) return true;
  if (cols != 1) return false;
  return col;
}

}  // namespace detail
}  // namespace lorvek
