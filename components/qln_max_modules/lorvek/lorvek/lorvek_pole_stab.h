// Pole stabilisation of an all-pole polynomial: reflection of poles outside the unit circle,
// least-bandwidth limiting by a frequency table, and the rebuild from roots in Leja order.
#pragma once

#include "lorvek/lorvek_cplx.h"
#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_error.h"
#include "lorvek/lorvek_interp.h"
#include "lorvek/lorvek_linalg.h"

#include <cmath>
#include <complex>
#include <vector>

namespace lorvek {
namespace sig_proc {

// Everything one stabilisation needs; reserved for the largest order, nothing allocates.
struct PoleStabWork {
  base_algo::RootsWork rootsWork;
  LorvekVector<cplx<double>> roots;
  std::vector<std::complex<double>> z, scaled, c;
  std::vector<double> prod;
  std::vector<char> taken;
  LorvekVector<float> freqs, bws;
  LorvekVector<double> angles, limits;
  void reserve(int order, int tableEntries = 0) {
    const int n = std::max(order, 0);
    const std::size_t un = static_cast<std::size_t>(n);
    rootsWork.reserve(n + 1);
    roots.reserve(n);
    z.reserve(un);
    scaled.reserve(un);
    c.reserve(un + 1);
    prod.reserve(un);
    taken.reserve(un);
    angles.reserve(n);
    limits.reserve(n);
    freqs.reserve(tableEntries);
    bws.reserve(tableEntries);
  }
};

namespace detail {

template <class VA>
void find_poles(const VA& a, PoleStabWork& w) {
  base_algo::roots(a, w.roots, w.rootsWork);
  const int p = w.roots.size();
  w.z.resize(static_cast<std::size_t>(p));
  for (int i = 0; i < p; ++i) w.z[static_cast<std::size_t>(i)] = {w.roots[i].re, w.roots[i].im};
}

// Poles outside the unit circle go to their mirror image 1/conj(z): |A| on the unit circle
// changes by a constant factor only. Returns whether one moved.
inline bool reflect_outside(std::vector<std::complex<double>>& z) {
  bool changed = false;
  for (auto& r : z) {
    const double m = std::abs(r);
    if (m > 1.0) {
      r /= m * m;
      changed = true;
    }
  }
  return changed;
}

}  // namespace detail

// a = a[0] * prod (1 - z_i x^-1): the roots are multiplied out in Leja order (largest first,
// then the one farthest, by product of distances, from those taken), which keeps the
// expansion of high orders accurate. The distances are taken on copies scaled by a power of
// two near 1/sqrt(rmin rmax) so that their products neither overflow nor underflow.
template <class VA>
void poly_from_roots(const std::vector<std::complex<double>>& z, VA& a, PoleStabWork& w) {
  const int p = static_cast<int>(z.size());
  const std::size_t up = static_cast<std::size_t>(p);
  if (a.size() != p + 1) a.resize(p + 1);
  w.scaled.resize(up);
  w.prod.assign(up, 1.0);
  w.taken.assign(up, 0);
  double rmin = 0.0, rmax = 0.0;
  for (const auto& r : z) {
    const double m = std::abs(r);
    if (m > 0.0 && (rmin == 0.0 || m < rmin)) rmin = m;
    if (m > rmax) rmax = m;
  }
  const int s = rmax > 0.0 ? static_cast<int>(std::round(std::log2(1.0 / std::sqrt(rmin * rmax)))) : 0;
  for (std::size_t i = 0; i < up; ++i) w.scaled[i] = {std::ldexp(z[i].real(), s), std::ldexp(z[i].imag(), s)};

  w.c.assign(up + 1, std::complex<double>(0.0, 0.0));
  w.c[0] = 1.0;
  for (int i = 0; i < p; ++i) {
    // Next root: the largest magnitude first, then the largest product of distances.
    std::size_t best = up;
    double bestVal = -1.0;
    for (std::size_t k = 0; k < up; ++k) {
      if (w.taken[k]) continue;
      const double v = i == 0 ? std::abs(z[k]) : w.prod[k];
      if (v > bestVal) {
        bestVal = v;
        best = k;
      }
    }
    w.taken[best] = 1;
    for (std::size_t k = 0; k < up; ++k)
      if (!w.taken[k]) w.prod[k] *= std::abs(w.scaled[k] - w.scaled[best]);
    const std::complex<double> r = z[best];
    for (int j = i + 1; j >= 1; --j)
      w.c[static_cast<std::size_t>(j)] -= r * w.c[static_cast<std::size_t>(j - 1)];
  }
  const double a0 = a[0];
  for (int n = 1; n <= p; ++n) a[n] = a0 * w.c[static_cast<std::size_t>(n)].real();
}

// Moves every pole outside the unit circle to its mirror image inside; a is changed only
// when a pole moved (otherwise left bit for bit). Returns whether it changed.
template <class VA>
bool reflect_poles(VA& a, PoleStabWork& w) {
  if (a.size() < 2) return false;
  detail::find_poles(a, w);
  if (!detail::reflect_outside(w.z)) return false;
  poly_from_roots(w.z, a, w);
  return true;
}

// Reflection, then every pole narrower than the table's least bandwidth at its frequency is
// pulled in to the radius of that bandwidth. table: 2 rows by n columns, entry j = column j
// (row 0 ascending pole frequencies, row 1 least bandwidths, both in radians per sample).
// The look-up is at |angle|, so conjugate poles get one limit and the polynomial stays real.
// An empty table limits nothing beyond the reflection. Returns whether a changed.
template <class VA, class M>
bool stabilise_poles(VA& a, const M& table, PoleStabWork& w) {
  if (table.rows() * table.cols() == 0) return reflect_poles(a, w);
  if (table.rows() != 2) LorvekError("stabilise_poles: the table needs two rows (frequency, bandwidth)!\n");
  if (a.size() < 2) return false;
  detail::find_poles(a, w);
  bool changed = detail::reflect_outside(w.z);
  const int p = static_cast<int>(w.z.size());
  const int n = table.cols();
  w.freqs.resize(n);
  w.bws.resize(n);
  for (int j = 0; j < n; ++j) {
    w.freqs[j] = table(0, j);
    w.bws[j] = table(1, j);
  }
  w.angles.resize(p);
  w.limits.resize(p);
  for (int i = 0; i < p; ++i) {
    const auto& r = w.z[static_cast<std::size_t>(i)];
    w.angles[i] = std::fabs(std::atan2(r.imag(), r.real()));
  }
  interp1q(w.freqs, w.bws, w.angles, w.limits);
  for (int i = 0; i < p; ++i) {
    auto& r = w.z[static_cast<std::size_t>(i)];
    // The radius of a single pole whose half-power bandwidth is bw.
    const double c = 2.0 - std::cos(0.5 * w.limits[i]);
    const double rmax = c - std::sqrt(c * c - 1.0);
    const double m = std::abs(r);
    if (m > rmax) {
      r *= rmax / m;
      changed = true;
    }
  }
  if (changed) poly_from_roots(w.z, a, w);
  return changed;
}

}  // namespace sig_proc
}  // namespace lorvek
