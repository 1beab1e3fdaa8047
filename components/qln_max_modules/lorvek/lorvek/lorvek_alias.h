// Whether an expression can be evaluated in index order straight into memory that its own
// operands read: the test that tells an owning container when an assignment needs a fresh buffer.
#pragma once

#include "lorvek/lorvek_expression.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace lorvek {
namespace detail {

// The memory of a container or view. Regular: element j lies at base + j * step elements of
// elem bytes. Irregular (picked by an index list, or a matrix view with padded columns):
// somewhere in [lo, hi).
struct Footprint {
  std::uintptr_t lo = 0;
  std::uintptr_t hi = 0;
  std::uintptr_t base = 0;
  std::ptrdiff_t step = 1;
  std::size_t elem = 0;
  int count = 0;
  bool regular = true;
};

template <class T>
Footprint regular_footprint(const T* data, int count, std::ptrdiff_t step) {
  Footprint f;
  f.base = reinterpret_cast<std::uintptr_t>(data);
  f.step = step;
  f.elem = sizeof(T);
  f.count = data == nullptr ? 0 : count;
  if (f.count > 0) {
    const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(f.count - 1) * step * static_cast<std::ptrdiff_t>(sizeof(T));
    f.lo = last < 0 ? f.base + static_cast<std::uintptr_t>(last) : f.base;
    f.hi = (last < 0 ? f.base : f.base + static_cast<std::uintptr_t>(last)) + sizeof(T);
  }
  return f;
}

// Elements somewhere among data[0 .. extent-1].
template <class T>
Footprint irregular_footprint(const T* data, int extent) {
  Footprint f = regular_footprint(data, extent, 1);
  f.regular = false;
  return f;
}

template <class E, class = void>
struct has_footprint : std::false_type {};
template <class E>
struct has_footprint<E, std::void_t<decltype(std::declval<const E&>().lorvek_footprint())>> : std::true_type {};

// Evaluation in index order writes element i of dst only after it has read every operand
// element it needs for indices up to i. A leaf read at index j >= i - lag (lag: how far the
// concatenations above it shift its indices) is safe when each address it reads at step i
// lies beyond everything already written, i.e. when it runs ahead of dst at least as fast.
inline bool leaf_in_order_safe(const Footprint& f, const Footprint& dst, long long lag) {
  if (f.count == 0 || dst.count <= 1) return true;
  if (f.hi <= dst.lo || dst.hi <= f.lo) return true;
  if (!f.regular || !dst.regular || f.elem != dst.elem) return false;
  const long long bytes = static_cast<long long>(f.base - dst.base);  // modular difference, then signed
  const long long elem = static_cast<long long>(f.elem);
  if (bytes % elem != 0) return false;
  long long off = bytes / elem;
  long long s = f.count > 1 ? f.step : dst.step;  // one element: its step does not matter
  long long ds = dst.step;
  if (ds < 0) {
    off = -off;
    s = -s;
    ds = -ds;
  }
  return ds > 0 && s >= ds && off >= lag * s;
}

template <class E>
bool in_order_safe(const E& e, const Footprint& dst, long long lag);
template <class Op, class A, class B>
bool in_order_safe(const Expression::Expr<Op, A, B>& e, const Footprint& dst, long long lag);
template <class Op, class A>
bool in_order_safe(const Expression::Expr<Op, A, void>& e, const Footprint& dst, long long lag);

template <class E>
bool in_order_safe(const E& e, const Footprint& dst, long long lag) {
  if constexpr (has_footprint<E>::value) return leaf_in_order_safe(e.lorvek_footprint(), dst, lag);
  else return true;  // numbers, index ranges and generated values read no memory
}
template <class Op, class A, class B>
bool in_order_safe(const Expression::Expr<Op, A, B>& e, const Footprint& dst, long long lag) {
  return in_order_safe(e.lhs(), dst, lag + Op::lag_a(e.operand_shape(), e.cols())) &&
         in_order_safe(e.rhs(), dst, lag + Op::lag_b(e.operand_shape(), e.cols()));
}
template <class Op, class A>
bool in_order_safe(const Expression::Expr<Op, A, void>& e, const Footprint& dst, long long lag) {
  return in_order_safe(e.arg(), dst, lag);
}

// Whether evaluating e in index order into count contiguous elements at dst reads only
// elements it has not yet overwritten.
template <class T, class E>
bool can_evaluate_in_place(const T* dst, int count, const E& e) {
  return in_order_safe(e, regular_footprint(dst, count, 1), 0);
}

}  // namespace detail
}  // namespace lorvek
