// Line spectral frequencies of an all-pole polynomial: by companion-matrix roots of its sum
// and difference polynomials (poly2lsf_cm, with the polynomial division deconv), and by a
// simultaneous root iteration warm-started from the previous roots (poly2lsf_newton).
#pragma once

#include "lorvek/lorvek_cplx.h"
#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_error.h"
#include "lorvek/lorvek_filter.h"
#include "lorvek/lorvek_linalg.h"
#include "lorvek/lorvek_sort.h"

#include <algorithm>
#include <cmath>

namespace lorvek {
namespace sig_proc {

// q = the quotient of b by d (coefficients in descending powers, d[0] != 0): nb - nd + 1
// values, the impulse response of b/d; the remainder is dropped. Empty when nb < nd. x and z
// are the filter's input and state, resized here.
template <class VB, class VD, class VQ>
VQ& deconv(const VB& b, const VD& d, VQ& q, LorvekVector<double>& x, LorvekVector<double>& z) {
  const int nb = b.size(), nd = d.size();
  if (nd == 0) LorvekError("deconv:: divisor is empty\n");
  const int n = nb - nd + 1;
  if (n <= 0) {
    q.resize(0);
    return q;
  }
  x.resize(n);
  x.fill(0.0);
  x[0] = 1.0;
  z.resize(std::max(nb, nd) - 1);
  z.fill(0.0);
  if (q.size() != n) q.resize(n);
  return filter_vec(b, d, x, z, q);
}

template <class VB, class VD, class VQ>
VQ& deconv(const VB& b, const VD& d, VQ& q) {
  LorvekVector<double> x, z;
  return deconv(b, d, q, x, z);
}

// The vectors of poly2lsf_cm; a caller that keeps them, reserved for its order, lets the
// conversion allocate nothing (beyond what LAPACK itself does).
struct LsfWork {
  LorvekVector<double> a1, P1, Q1, P, Q, x, z, angles;
  LorvekVector<cplx<double>> rP, rQ;
  base_algo::RootsWork rootsP, rootsQ;
  void reserve(int p) {
    const int n = std::max(p, 0) + 2;
    for (LorvekVector<double>* v : {&a1, &P1, &Q1, &P, &Q, &x, &z, &angles}) v->reserve(n);
    rP.reserve(n);
    rQ.reserve(n);
    rootsP.reserve(n);
    rootsQ.reserve(n);
  }
};

namespace detail {
// A divisor of up to three coefficients, kept on the stack.
struct SmallPoly {
  using value_type = double;
  double c[3];
  int n;
  int size() const { return n; }
  double operator[](int i) const { return c[i]; }
};
}  // namespace detail

namespace detail {
// The angle of a root, with an exactly imaginary root at exactly +-pi/2 and 0 for a root at
// 0 (or with a NaN imaginary part on the imaginary axis).
inline double root_angle(const cplx<double>& r) {
  if (r.re == 0.0) return r.im > 0 ? 1.5707963267948966 : r.im < 0 ? -1.5707963267948966 : 0.0;
  return std::atan2(r.im, r.re);
}
}  // namespace detail

// lsf = the p line spectral frequencies (radians, ascending) of a[0] + a[1] z^-1 + ... +
// a[p] z^-p: the angles of the upper roots (every second root as the eigenvalue solver pairs
// them) of the difference and sum polynomials with their trivial roots divided out.
template <class VA, class VL>
VL& poly2lsf_cm(const VA& a, VL& lsf, LsfWork& w) {
  const int p = a.size() - 1;
  if (p < 0) {
    lsf.resize(0);
    return lsf;
  }
  const double a0 = a[0];
  if (a0 == 0.0) LorvekError("poly2lsf_cm:: leading coefficient is zero\n");
  LorvekVector<double>&a1 = w.a1, &P1 = w.P1, &Q1 = w.Q1, &P = w.P, &Q = w.Q;
  a1.resize(p + 2);
  P1.resize(p + 2);
  Q1.resize(p + 2);
  for (int i = 0; i <= p; ++i) a1[i] = a0 == 1.0 ? static_cast<double>(a[i]) : a[i] / a0;
  a1[p + 1] = 0.0;
  for (int i = 0; i <= p + 1; ++i) {
    const double r = a1[p + 1 - i];
    P1[i] = a1[i] - r;
    Q1[i] = a1[i] + r;
  }
  if (p % 2 == 1) {
    deconv(P1, detail::SmallPoly{{1.0, 0.0, -1.0}, 3}, P, w.x, w.z);
    Q.resize(Q1.size());
    for (int i = 0; i < Q1.size(); ++i) Q[i] = Q1[i];
  } else {
    deconv(P1, detail::SmallPoly{{1.0, -1.0, 0.0}, 2}, P, w.x, w.z);
    deconv(Q1, detail::SmallPoly{{1.0, 1.0, 0.0}, 2}, Q, w.x, w.z);
  }
  base_algo::roots(P, w.rP, w.rootsP);
  base_algo::roots(Q, w.rQ, w.rootsQ);
  LorvekVector<double>& angles = w.angles;
  angles.resize(0);
  for (const LorvekVector<cplx<double>>* r : {&w.rP, &w.rQ})
    for (int i = 0; i < r->size(); i += 2) angles.push_back(detail::root_angle((*r)[i]));
  std::sort(angles.begin(), angles.end(), base_algo::detail::less_nan_last<double>);
  lsf.resize(angles.size());
  for (int i = 0; i < angles.size(); ++i) lsf[i] = angles[i];
  return lsf;
}

template <class VA, class VL>
VL& poly2lsf_cm(const VA& a, VL& lsf) {
  LsfWork w;
  return poly2lsf_cm(a, lsf, w);
}

namespace detail {

// The half coefficients c[0 .. n] of the symmetric or antisymmetric polynomial (sign +1 or
// -1) of a, its trivial root divided out, rewritten as a polynomial in x = z + 1/z.
template <class VA>
void lsf_x_polynomial(const VA& a, double a0, int sign, LorvekVector<double>& c) {
  const int p = a.size() - 1, n = p / 2;
  c.resize(n + 1);
  c[n] = 1.0;
  for (int t = 0; t < n; ++t) c[n - 1 - t] = (a[1 + t] + sign * a[p - t]) / a0;
  // The root z = -1 of the sum, z = +1 of the difference.
  for (int k = n; k >= 1; --k) c[k - 1] -= sign * c[k];
  // z^k + z^-k = x (z^(k-1) + z^-(k-1)) - (z^(k-2) + z^-(k-2)).
  for (int k = 2; k <= n; ++k) {
    for (int j = n; j >= k + 1; --j) c[j - 2] -= c[j];
    c[k - 2] -= 2 * c[k];
  }
}

// Weierstrass (Durand-Kerner) sweeps over the points x, each updated in place with the
// newest values of the others, while the squared corrections of a sweep sum above tol.
template <class VX>
void weierstrass_roots(const LorvekVector<double>& c, VX& x, double tol, int maxSweeps) {
  const int n = c.size() - 1;
  int sweeps = 0;
  double S;
  do {
    S = 0.0;
    for (int i = 0; i < n; ++i) {
      const double xi = x[i];
      double v = c[n];
      for (int k = n - 1; k >= 0; --k) v = v * xi + c[k];
      double d = c[n];
      for (int j = 0; j < n; ++j)
        if (j != i) d *= xi - x[j];
      const double delta = v / d;
      x[i] = xi - delta;
      S += delta * delta;
    }
    ++sweeps;
  } while (S > tol && sweeps < maxSweeps);
}

}  // namespace detail

// lsf = the p line spectral frequencies (radians, ascending) of the even-order polynomial a
// by root iteration on the sum and difference polynomials in x = 2 cos w, starting from
// startP and startQ (p/2 points each; spread evenly over (-2, 2) first unless startGiven),
// which keep the roots reached for the next call. Raises lorvek::error for an odd order, for
// start vectors of another length and when a root ends as NaN or outside [-2, 2]. CP and CQ
// hold the two polynomials in x: a caller that keeps them (room for p/2 + 1 values) and
// its start vectors allocates nothing. try_poly2lsf_newton returns false on divergence
// instead (lsf untouched, the start vectors holding where the iteration ended): no error
// text is made, so a caller with a fallback allocates nothing then either.
template <class VA, class VL, class VS>
bool try_poly2lsf_newton(const VA& a, VL& lsf, VS& startP, VS& startQ, double tolerance, int maxSweeps,
                         bool startGiven, LorvekVector<double>& CP, LorvekVector<double>& CQ) {
  const int p = a.size() - 1;
  if (p < 0) LorvekError("poly2lsf_newton:: empty polynomial\n");
  if (p % 2 != 0) LorvekError("poly2lsf_newton::Odd order not yet implemented");
  const int n = p / 2;
  if (!startGiven) {
    for (VS* s : {&startP, &startQ}) {
      s->resize(n);
      for (int i = 0; i < n; ++i) (*s)[i] = 2.0 * static_cast<double>((2.0f * i + 1.0f) / static_cast<float>(n) - 1.0f);
    }
  }
  if (startP.size() != n || startQ.size() != n) LorvekError("poly2lsf_newton:: start vectors need p/2 points\n");
  const double a0 = a[0];
  if (a0 == 0.0) LorvekError("poly2lsf_newton:: leading coefficient is zero\n");
  detail::lsf_x_polynomial(a, a0, 1, CP);
  detail::lsf_x_polynomial(a, a0, -1, CQ);
  detail::weierstrass_roots(CP, startP, tolerance, maxSweeps);
  detail::weierstrass_roots(CQ, startQ, tolerance, maxSweeps);
  for (VS* s : {&startP, &startQ})
    for (int i = 0; i < n; ++i) {
      const double x = (*s)[i];
      if (std::isnan(x) || std::fabs(x / 2) > 1) return false;
    }
  lsf.resize(p);
  for (int i = 0; i < n; ++i) {
    lsf[i] = std::acos(startP[i] / 2);
    lsf[n + i] = std::acos(startQ[i] / 2);
  }
  std::sort(lsf.begin(), lsf.end(), base_algo::detail::less_nan_last<double>);
  return true;
}

template <class VA, class VL, class VS>
void poly2lsf_newton(const VA& a, VL& lsf, VS& startP, VS& startQ, double tolerance, int maxSweeps, bool startGiven,
                     LorvekVector<double>& CP, LorvekVector<double>& CQ) {
  if (!try_poly2lsf_newton(a, lsf, startP, startQ, tolerance, maxSweeps, startGiven, CP, CQ))
    LorvekError("Divergence occured in Newton's method for LSF computation");
}

// The same with polynomial vectors of its own.
template <class VA, class VL, class VS>
void poly2lsf_newton(const VA& a, VL& lsf, VS& startP, VS& startQ, double tolerance, int maxSweeps,
                     bool startGiven) {
  LorvekVector<double> CP, CQ;
  poly2lsf_newton(a, lsf, startP, startQ, tolerance, maxSweeps, startGiven, CP, CQ);
}

}  // namespace sig_proc
}  // namespace lorvek
