// Line spectral frequencies: polynomial division, the companion-matrix conversion on known
// polynomials, the root iteration's sweeps and divergence, and on random minimum-phase
// polynomials the two methods against each other and the polynomial rebuilt from its LSFs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "lorvek/lorvek_lsf.h"
#include "lorvek_test_support.h"

using namespace lorvek::sig_proc;
using Vec = LorvekVector<double>;

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<double> values(Vec const& v) { return std::vector<double>(v.begin(), v.end()); }

// c = a * b, coefficients in descending powers.
std::vector<double> multiply(std::vector<double> const& a, std::vector<double> const& b) {
  std::vector<double> c(a.size() + b.size() - 1, 0.0);
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < b.size(); ++j) c[i + j] += a[i] * b[j];
  return c;
}

// A minimum-phase polynomial of order p (a[0] = 1) from random roots of radius below 0.95:
// conjugate pairs and, for odd p, one real root.
Vec randomMinimumPhase(int p, std::mt19937& rng) {
  std::uniform_real_distribution<double> radius(0.05, 0.95), angle(0.02, kPi - 0.02), real(-0.95, 0.95);
  std::vector<double> a{1.0};
  for (int k = 0; k + 1 < p; k += 2) {
    double const r = radius(rng), w = angle(rng);
    a = multiply(a, {1.0, -2 * r * std::cos(w), r * r});
  }
  if (p % 2) a = multiply(a, {1.0, -real(rng)});
  Vec v(p + 1);
  for (int i = 0; i <= p; ++i) v[i] = a[i];
  return v;
}

// The polynomial of order p rebuilt from its ascending LSFs: the odd-numbered ones (first,
// third, ...) are the roots of the sum polynomial, the others of the difference polynomial,
// each with its trivial roots; A is their mean without the top coefficient.
std::vector<double> rebuild(Vec const& lsf) {
  int const p = lsf.size();
  std::vector<double> sum{1.0}, diff{1.0};
  for (int i = 0; i < p; ++i) {
    std::vector<double> const q{1.0, -2 * std::cos(lsf[i]), 1.0};
    if (i % 2 == 0) sum = multiply(sum, q);
    else
      diff = multiply(diff, q);
  }
  if (p % 2 == 0) {
    sum = multiply(sum, {1.0, 1.0});
    diff = multiply(diff, {1.0, -1.0});
  } else {
    diff = multiply(diff, {1.0, 0.0, -1.0});
  }
  std::vector<double> a(p + 1);
  for (int i = 0; i <= p; ++i) a[i] = 0.5 * (sum[i] + diff[i]);
  return a;
}

}  // namespace

TEST(Deconv, QuotientOfExactAndInexactDivisions) {
  struct Case {
    std::vector<double> b, d, q;
  };
  for (Case const& c : {Case{{1, 0, -1}, {1, -1}, {1, 1}}, Case{{1, 0, -1}, {1, 0, -1}, {1}},
                        Case{{2, 3, 4, 5}, {1, 1}, {2, 1, 3}},  // remainder 2 dropped
                        Case{{1, 2}, {1, 2, 3}, {}}}) {
    Vec b(c.b.size()), d(c.d.size()), q;
    std::copy(c.b.begin(), c.b.end(), b.begin());
    std::copy(c.d.begin(), c.d.end(), d.begin());
    deconv(b, d, q);
    EXPECT_EQ(values(q), c.q);
  }
}

TEST(Poly2LsfCm, KnownPolynomials) {
  struct Case {
    std::vector<double> a, lsf;
  };
  for (Case const& c : {Case{{1}, {}}, Case{{1, 0}, {kPi / 2}}, Case{{1, 0, 0}, {kPi / 3, 2 * kPi / 3}},
                        Case{{1, 0, 0, 0}, {kPi / 4, kPi / 2, 3 * kPi / 4}},
                        Case{{1, 0, 0, 0, 0}, {kPi / 5, 2 * kPi / 5, 3 * kPi / 5, 4 * kPi / 5}},
                        Case{{1, -0.5}, {kPi / 3}}, Case{{2, 0}, {kPi / 2}}, Case{{4, -2}, {kPi / 3}}}) {
    SCOPED_TRACE(c.a.size());
    Vec a(c.a.size()), lsf(7, -1.0);
    std::copy(c.a.begin(), c.a.end(), a.begin());
    poly2lsf_cm(a, lsf);
    ASSERT_EQ(lsf.size(), static_cast<int>(c.lsf.size()));
    for (int i = 0; i < lsf.size(); ++i) EXPECT_NEAR(lsf[i], c.lsf[i], 1e-12) << i;
  }
  Vec lsf;
  poly2lsf_cm(Vec{1.0, 0.0}, lsf);
  EXPECT_EQ(lsf[0], kPi / 2) << "an exactly imaginary root gives exactly pi/2";
  EXPECT_EQ(detail::root_angle({0.0, -2.0}), -kPi / 2);
  EXPECT_EQ(detail::root_angle({0.0, 0.0}), 0.0);
  EXPECT_EQ(detail::root_angle({-0.0, -0.0}), 0.0);
  EXPECT_EQ(detail::root_angle({0.0, std::numeric_limits<double>::quiet_NaN()}), 0.0);
  EXPECT_NE(lorvek_test::error_text([] {
              Vec l;
              poly2lsf_cm(Vec{0.0, 1.0}, l);
            }),
            "no error");
}

TEST(Poly2LsfNewton, SweepsStartPointsAndRefusals) {
  double const nan = std::numeric_limits<double>::quiet_NaN();
  Vec lsf, P{-1.0, 1.0}, Q{-1.0, 1.0};
  poly2lsf_newton(Vec{1, 0, 0, 0, 0}, lsf, P, Q, 1e-12, 64, true);
  ASSERT_EQ(lsf.size(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(lsf[i], (i + 1) * kPi / 5, 1e-12) << "the zero frame's values";

  // p = 2: P(x) = c0 + x, reached exactly by the first sweep.
  Vec a{1.0, 0.3, -0.2}, cm;
  Vec p1{0.5}, q1{0.5};
  poly2lsf_newton(a, lsf, p1, q1, 1e-12, 1, true);
  poly2lsf_cm(a, cm);
  ASSERT_EQ(lsf.size(), 2);
  EXPECT_NEAR(lsf[0], cm[0], 1e-15);
  EXPECT_NEAR(lsf[1], cm[1], 1e-15);

  Vec empty0, emptyP, emptyQ;
  poly2lsf_newton(Vec{1.0}, empty0, emptyP, emptyQ, 1e-12, 64, true);
  EXPECT_TRUE(empty0.empty()) << "p = 0: no points";

  Vec np{nan, 0.5}, nq{-0.5, 0.5}, sp0, sq0;
  EXPECT_EQ(lorvek_test::error_text([&] { poly2lsf_newton(Vec{1, 0, 0, 0, 0}, lsf, np, nq, 1e-12, 64, true); }),
            "lorvek error: Divergence occured in Newton's method for LSF computation");
  EXPECT_TRUE(std::isnan(np[0])) << "the points keep what the sweeps left";
  // The same divergence without an error: false, the result untouched.
  Vec kept{7.0}, cp, cq, tp{nan, 0.5}, tq{-0.5, 0.5};
  EXPECT_FALSE(try_poly2lsf_newton(Vec{1, 0, 0, 0, 0}, kept, tp, tq, 1e-12, 64, true, cp, cq));
  EXPECT_EQ(values(kept), std::vector<double>{7.0});
  EXPECT_TRUE(try_poly2lsf_newton(Vec{1, 0, 0, 0, 0}, kept, sp0, sq0, 1e-12, 64, false, cp, cq));
  EXPECT_EQ(kept.size(), 4);
  EXPECT_EQ(lorvek_test::error_text([&] { poly2lsf_newton(Vec{1, 0, 0}, lsf, np, nq, 1e-12, 64, true); }),
            "lorvek error: poly2lsf_newton:: start vectors need p/2 points\n");
  EXPECT_EQ(lorvek_test::error_text([&] { poly2lsf_newton(Vec{1, 0, 0, 0}, lsf, np, nq, 1e-12, 64, true); }),
            "lorvek error: poly2lsf_newton::Odd order not yet implemented");

  Vec sp, sq;
  poly2lsf_newton(Vec{1, 0, 0, 0, 0}, lsf, sp, sq, 1e-12, 64, false);
  EXPECT_EQ(sp.size(), 2) << "without start points: the even spread, then the roots";
  EXPECT_NEAR(lsf[3], 4 * kPi / 5, 1e-12);
}

// Random minimum-phase polynomials of orders 1 to 30: p ascending LSFs in (0, pi), the
// polynomial rebuilt from them, and on even orders the root iteration from the even spread
// and then warm-started from a neighbouring polynomial, as from frame to frame. One kept
// set of work vectors serves every order and gives the same values as fresh ones.
TEST(Lsf, RandomMinimumPhasePolynomialsBothMethods) {
  std::mt19937 rng(20261219);
  LsfWork kept;
  kept.reserve(8);  // smaller than most orders: the vectors grow as needed
  for (int p = 1; p <= 30; ++p) {
    for (int trial = 0; trial < 4; ++trial) {
      SCOPED_TRACE(testing::Message() << "p " << p << " trial " << trial);
      Vec const a = randomMinimumPhase(p, rng);
      Vec cm;
      poly2lsf_cm(a, cm);
      ASSERT_EQ(cm.size(), p);
      Vec again;
      poly2lsf_cm(a, again, kept);
      ASSERT_EQ(values(again), values(cm));
      for (int i = 0; i < p; ++i) {
        ASSERT_GT(cm[i], 0.0);
        ASSERT_LT(cm[i], kPi);
        if (i > 0) {
          ASSERT_GT(cm[i], cm[i - 1]);
        }
      }
      std::vector<double> const back = rebuild(cm);
      for (int i = 0; i <= p; ++i) ASSERT_NEAR(back[i], a[i], 1e-9) << i;

      if (p % 2) continue;
      Vec sp, sq, nw;
      poly2lsf_newton(a, nw, sp, sq, 1e-12, 64, false);
      for (int i = 0; i < p; ++i) ASSERT_NEAR(nw[i], cm[i], 1e-8) << i;
      // The next "frame": the same polynomial slightly changed, from the roots just found.
      Vec b = a;
      b.deep_assign(a);
      for (int i = 1; i <= p; ++i) b[i] *= std::pow(0.99, i);  // radii shrunk by 1 %
      Vec cmb;
      poly2lsf_cm(b, cmb);
      poly2lsf_newton(b, nw, sp, sq, 1e-12, 64, true);
      for (int i = 0; i < p; ++i) ASSERT_NEAR(nw[i], cmb[i], 1e-8) << i;
    }
  }
}
