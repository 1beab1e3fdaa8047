// Test support: a direct DFT in long double and the packed real-spectrum layout, the
// reference every transform test compares with.
#pragma once

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace dft_reference {

using Cx = std::complex<long double>;

// X_k = sum_j x_j e^(sign 2 pi i jk/n), unscaled; twiddles from a table indexed by jk mod n,
// so the reference itself stays accurate to long double for every n.
inline std::vector<Cx> dft(std::vector<Cx> const& x, int sign) {
  size_t const n = x.size();
  std::vector<Cx> w(n), out(n);
  long double const pi = 3.141592653589793238462643383279502884L;
  for (size_t k = 0; k < n; ++k) {
    long double const a = sign * 2 * pi * static_cast<long double>(k) / static_cast<long double>(n);
    w[k] = Cx(std::cos(a), std::sin(a));
  }
  for (size_t k = 0; k < n; ++k) {
    Cx s = 0;
    for (size_t j = 0; j < n; ++j) s += x[j] * w[(j * k) % n];
    out[k] = s;
  }
  return out;
}

// The packed layout of the spectrum of a real sequence of size n.
inline std::vector<long double> pack(std::vector<Cx> const& X) {
  size_t const n = X.size();
  std::vector<long double> s(n);
  s[0] = X[0].real();
  if (n == 1) return s;
  size_t const m = n / 2;
  if (n % 2 == 0) {
    s[1] = X[m].real();
    for (size_t k = 1; k < m; ++k) {
      s[2 * k] = X[k].real();
      s[2 * k + 1] = X[k].imag();
    }
  } else {
    s[1] = X[m].imag();
    for (size_t k = 1; k < m; ++k) {
      s[2 * k] = X[k].real();
      s[2 * k + 1] = X[k].imag();
    }
    s[n - 1] = X[m].real();
  }
  return s;
}

inline std::vector<long double> randomSignal(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  std::vector<long double> x(n);
  for (auto& v : x) v = d(gen);
  return x;
}

inline long double norm2(std::vector<long double> const& v) {
  long double s = 0;
  for (long double a : v) s += a * a;
  return std::sqrt(s);
}

}  // namespace dft_reference
