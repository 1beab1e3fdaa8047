// cplx<T>: the library's complex element, real part then imaginary part, so that a buffer
// of cplx<float> has the layout of an interleaved complex array.
#pragma once

#include <cmath>
#include <complex>
#include <limits>
#include <type_traits>

namespace lorvek {
namespace lorvek_cplx_class {

// Complex arithmetic for any real element type: a pair of parts with inline operators, then free
// functions that read those parts. Both live in an inner namespace from which only the type is
// brought out, so unqualified calls such as abs(z) find the free functions through their argument.
// Compound and binary operators give new values without changing their right operand, and the
// closing trait lets templates tell complex elements from real ones.
template <class T>
struct cplx {
  using value_type = T;
  T re;
  T im;

  constexpr cplx() noexcept : re(0), im(0) {}
  constexpr cplx(T r) noexcept : re(r), im(0) {}  // NOLINT: real values convert implicitly
  constexpr cplx(T r, T i) noexcept : re(r), im(i) {}
  // Changing precision must be written out, since narrowing double to float loses digits.
  // Excluding U = T leaves same-type copies to the implicit copy constructor.
  template <class U, class = std::enable_if_t<!std::is_same<U, T>::value>>
  constexpr explicit cplx(const cplx<U>& o) noexcept : re(static_cast<T>(o.re)), im(static_cast<T>(o.im)) {}
  template <class U>
  constexpr explicit cplx(const std::complex<U>& o) noexcept : re(static_cast<T>(o.real())), im(static_cast<T>(o.imag())) {}

  constexpr T real() const noexcept { return re; }
  constexpr T imag() const noexcept { return im; }
  void real(T v) noexcept { re = v; }
  void imag(T v) noexcept { im = v; }
  std::complex<T> to_std() const { return std::complex<T>(re, im); }

  cplx& operator+=(const cplx& o) noexcept { re += o.re; im += o.im; return *this; }
  cplx& operator-=(const cplx& o) noexcept { re -= o.re; im -= o.im; return *this; }
  cplx& operator*=(const cplx& o) noexcept {
    // The new real part waits in r because the next line still needs the old re. This also keeps z
    // *= z right: 1+2i gives r = -3, then im = 2 + 2 = 4.
    const T r = re * o.re - im * o.im;
    im = re * o.im + im * o.re;
    re = r;
    return *this;
  }
  cplx& operator/=(const cplx& o) noexcept { return *this = *this / o; }
  cplx& operator*=(T s) noexcept { re *= s; im *= s; return *this; }
  cplx& operator/=(T s) noexcept { re /= s; im /= s; return *this; }
  cplx& operator+=(T s) noexcept { re += s; return *this; }
  cplx& operator-=(T s) noexcept { re -= s; return *this; }

  friend constexpr cplx operator-(const cplx& a) noexcept { return cplx(-a.re, -a.im); }
  friend constexpr cplx operator+(const cplx& a, const cplx& b) noexcept { return cplx(a.re + b.re, a.im + b.im); }
  friend constexpr cplx operator-(const cplx& a, const cplx& b) noexcept { return cplx(a.re - b.re, a.im - b.im); }
  friend constexpr cplx operator*(const cplx& a, const cplx& b) noexcept {
    return cplx(a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re);
  }
  // Smith's division, so that large and small divisors neither overflow nor underflow.
  friend cplx operator/(const cplx& a, const cplx& b) noexcept {
    if (std::fabs(b.re) >= std::fabs(b.im)) {
      // With a zero divisor the ratio below would be 0/0 and turn both parts into NaN. Dividing
      // each part by the zero instead keeps infinities for nonzero parts.
      if (b.re == T(0) && b.im == T(0)) return cplx(a.re / b.re, a.im / b.re);
      const T r = b.im / b.re, d = b.re + b.im * r;
      return cplx((a.re + a.im * r) / d, (a.im - a.re * r) / d);
    }
    // Here |b.im| is the larger, so the ratio stays within 1. For (1+2i)/(3+4i), r = 0.75 and d =
    // 6.25, giving 2.75/6.25 = 0.44 and 0.5/6.25 = 0.08.
    const T r = b.re / b.im, d = b.re * r + b.im;
    return cplx((a.re * r + a.im) / d, (a.im * r - a.re) / d);
  }
  // A real factor multiplies both parts.
  friend constexpr cplx operator*(const cplx& a, T s) noexcept { return cplx(a.re * s, a.im * s); }
  friend constexpr cplx operator*(T s, const cplx& a) noexcept { return cplx(a.re * s, a.im * s); }
  friend constexpr cplx operator/(const cplx& a, T s) noexcept { return cplx(a.re / s, a.im / s); }
  friend constexpr cplx operator+(const cplx& a, T s) noexcept { return cplx(a.re + s, a.im); }
  friend constexpr cplx operator+(T s, const cplx& a) noexcept { return cplx(a.re + s, a.im); }
  friend constexpr cplx operator-(const cplx& a, T s) noexcept { return cplx(a.re - s, a.im); }
  // Subtracting from a real number also flips the sign of the imaginary part.
  friend constexpr cplx operator-(T s, const cplx& a) noexcept { return cplx(s - a.re, -a.im); }
  friend constexpr bool operator==(const cplx& a, const cplx& b) noexcept { return a.re == b.re && a.im == b.im; }
  friend constexpr bool operator!=(const cplx& a, const cplx& b) noexcept { return !(a == b); }
};

// Guards against padding, which would break the interleaved layout.
static_assert(sizeof(cplx<float>) == 2 * sizeof(float), "cplx<float> must be two packed floats");
static_assert(sizeof(cplx<double>) == 2 * sizeof(double), "cplx<double> must be two packed doubles");

template <class T>
constexpr cplx<T> conj(const cplx<T>& a) noexcept {
  return cplx<T>(a.re, -a.im);
}
template <class T>
constexpr T real(const cplx<T>& a) noexcept {
  return a.re;
}
template <class T>
constexpr T imag(const cplx<T>& a) noexcept {
  return a.im;
}
// Squared magnitude.
template <class T>
constexpr T norm(const cplx<T>& a) noexcept {
  // The squares can overflow where abs does not: in float, a part of 1e20 already gives infinity.
  return a.re * a.re + a.im * a.im;
}
// Magnitude as larger * sqrt(1 + (smaller/larger)^2), which cannot overflow; a NaN in
// either part gives NaN.
template <class T>
T abs(const cplx<T>& a) noexcept {
  // Tested first, because a NaN beside an infinity could otherwise come out as infinity.
  if (std::isnan(a.re) || std::isnan(a.im)) return std::numeric_limits<T>::quiet_NaN();
  const T x = std::fabs(a.re), y = std::fabs(a.im);
  const T big = x > y ? x : y, small = x > y ? y : x;
  if (big == T(0)) return T(0);
  // Infinity over infinity would make q NaN.
  if (std::isinf(big)) return big;
  // For 3+4i, q = 0.75 and the root is 1.25, so the result is 5.
  const T q = small / big;
  return big * std::sqrt(T(1) + q * q);
}
template <class T>
T arg(const cplx<T>& a) noexcept {
  return std::atan2(a.im, a.re);
}
template <class T>
bool isnan(const cplx<T>& a) noexcept {
  return std::isnan(a.re) || std::isnan(a.im);
}
template <class T>
cplx<T> polar(T amp, T phase) noexcept {
  return cplx<T>(amp * std::cos(phase), amp * std::sin(phase));
}

}  // namespace lorvek_cplx_class

using lorvek_cplx_class::cplx;

template <class T>
struct is_cplx : std::false_type {};
// Matches the bare type only; a const or reference form falls to the false case, so strip
// qualifiers first.
template <class T>
struct is_cplx<cplx<T>> : std::true_type {};

}  // namespace lorvek
