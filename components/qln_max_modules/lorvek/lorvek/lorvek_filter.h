// Linear filtering in transposed direct form II with an explicit state that carries the
// filter's memory across calls (recursive and non-recursive forms of filter_vec), and the
// standard-error diagnostic printer VEPRINTF.
#pragma once

#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_error.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <type_traits>
#include <vector>

namespace lorvek {

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
inline void VEPRINTF(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

namespace sig_proc {
namespace detail {

template <class X, class Y>
void check_output(const X& x, const Y& y) {
  if (x.size() > y.size()) {
    VEPRINTF("filter_vec:: input size %d does not fit in output container of size %d \n", x.size(), y.size());
    LorvekError("ERROR:: output vector size too small \n");
  }
}

template <class Z>
void check_state(const Z& z, int expected) {
  if (z.size() != expected) {
    char text[128];
    std::snprintf(text, sizeof text,
                  "filter_vec:: state vector has %d elements, the coefficients need max(nb, na) - 1 = %d\n", z.size(),
                  expected);
    LorvekError(text);
  }
}

// The filter proper: bk(k) and ak(k) give the (normalised) coefficients, 0 past their ends.
template <class BK, class AK, class X, class Z, class Y>
void run(BK bk, AK ak, int order, const X& x, Z& z, Y& y) {
  using T = typename Y::value_type;
  using S = typename Z::value_type;
  const int count = x.size();
  if (order == 0) {
    const auto b0 = bk(0);
    for (int n = 0; n < count; ++n) y[n] = static_cast<T>(static_cast<T>(x[n]) * b0);
    return;
  }
  const int Z1 = order - 1;
  const auto b0 = bk(0);
  for (int n = 0; n < count; ++n) {
    const T xn = static_cast<T>(x[n]);
    const T yn = static_cast<T>(xn * b0 + static_cast<T>(z[0]));
    for (int k = 0; k < Z1; ++k) z[k] = static_cast<S>(static_cast<T>(z[k + 1]) + xn * bk(k + 1) - yn * ak(k + 1));
    z[Z1] = static_cast<S>(xn * bk(order) - yn * ak(order));
    y[n] = yn;
  }
}

}  // namespace detail

// Recursive form: a[0] y[n] = sum b[k] x[n-k] - sum_{k>=1} a[k] y[n-k]. z holds the
// max(nb, na) - 1 state values on entry and on return; y must hold at least as many
// elements as x and keeps its length.
template <class B, class A, class X, class Z, class Y>
Y& filter_vec(const B& b, const A& a, const X& x, Z& z, Y& y) {
  using C = std::common_type_t<typename B::value_type, typename A::value_type>;
  const int nb = b.size(), na = a.size();
  if (nb == 0) LorvekError("filter_vec:: coefficient vector b is empty\n");
  if (na == 0) LorvekError("filter_vec:: coefficient vector a is empty\n");
  if (!(static_cast<C>(a[0]) != C(0))) LorvekError("filter_vec:: leading coefficient a[0] is zero\n");
  const int order = std::max(nb, na) - 1;
  detail::check_state(z, order);
  detail::check_output(x, y);
  const C a0 = static_cast<C>(a[0]);
  if (std::fabs(a0 - C(1)) > std::numeric_limits<C>::epsilon()) {
    std::vector<C> bn(static_cast<std::size_t>(nb)), an(static_cast<std::size_t>(na));
    for (int k = 0; k < nb; ++k) bn[static_cast<std::size_t>(k)] = static_cast<C>(b[k]) / a0;
    for (int k = 0; k < na; ++k) an[static_cast<std::size_t>(k)] = static_cast<C>(a[k]) / a0;
    detail::run([&](int k) { return k < nb ? bn[static_cast<std::size_t>(k)] : C(0); },
                [&](int k) { return k < na ? an[static_cast<std::size_t>(k)] : C(0); }, order, x, z, y);
  } else {
    detail::run([&](int k) { return k < nb ? static_cast<C>(b[k]) : C(0); },
                [&](int k) { return k < na ? static_cast<C>(a[k]) : C(0); }, order, x, z, y);
  }
  return y;
}

// Non-recursive form (a = (1)). With a single coefficient an owning output is first given
// x's length and orientation.
template <class B, class X, class Z, class Y>
Y& filter_vec(const B& b, const X& x, Z& z, Y& y) {
  using C = typename B::value_type;
  const int nb = b.size();
  if (nb == 0) LorvekError("filter_vec:: coefficient vector b is empty\n");
  const int order = nb - 1;
  detail::check_state(z, order);
  detail::check_output(x, y);
  if constexpr (is_dense_vector<Y>::value) {
    if (order == 0) y.resize_shape(x.rows(), x.cols());
  }
  detail::run([&](int k) { return k < nb ? static_cast<C>(b[k]) : C(0); }, [](int) { return C(0); }, order, x, z, y);
  return y;
}

}  // namespace sig_proc
}  // namespace lorvek

using lorvek::VEPRINTF;
