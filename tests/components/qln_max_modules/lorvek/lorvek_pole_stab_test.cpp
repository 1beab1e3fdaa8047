// Pole stabilisation of all-pole polynomials: reflection, least-bandwidth limiting by table
// and the rebuild of a polynomial from its roots.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_matrix.h"
#include "lorvek/lorvek_pole_stab.h"
#include "lorvek_test_support.h"

using namespace lorvek::sig_proc;
using Vec = LorvekVector<double>;
using C = std::complex<double>;

namespace {

// The real monic polynomial with roots z, expanded in long double.
Vec polyOf(std::vector<C> const& z) {
  std::vector<std::complex<long double>> c{1.0L};
  for (C const& r : z) {
    c.push_back(0.0L);
    for (size_t j = c.size() - 1; j >= 1; --j) c[j] -= std::complex<long double>(r) * c[j - 1];
  }
  Vec a(static_cast<int>(c.size()), 0.0);
  for (size_t k = 0; k < c.size(); ++k) a[static_cast<int>(k)] = static_cast<double>(c[k].real());
  return a;
}

std::vector<C> pair(double radius, double angle) { return {std::polar(radius, angle), std::polar(radius, -angle)}; }

std::vector<C> join(std::vector<std::vector<C>> parts) {
  std::vector<C> z;
  for (auto const& p : parts) z.insert(z.end(), p.begin(), p.end());
  return z;
}

// The radius of a pole of half-power bandwidth bw.
double radiusOfBandwidth(double bw) {
  double const c = 2.0 - std::cos(bw / 2);
  return c - std::sqrt(c * c - 1.0);
}

// Each expected root matched to a distinct root of a.
void expectRoots(Vec const& a, std::vector<C> const& expected, double tol) {
  LorvekVector<lorvek::cplx<double>> r;
  lorvek::base_algo::roots(a, r);
  ASSERT_EQ(r.size(), static_cast<int>(expected.size()));
  std::vector<bool> used(expected.size(), false);
  for (C const& e : expected) {
    int best = -1;
    double bestD = 1e300;
    for (int i = 0; i < r.size(); ++i) {
      double const d = std::abs(C(r[i].re, r[i].im) - e);
      if (!used[size_t(i)] && d < bestD) bestD = d, best = i;
    }
    ASSERT_GE(best, 0);
    used[size_t(best)] = true;
    EXPECT_LT(bestD, tol) << "expected root " << e;
  }
}

struct Case {
  const char* name;
  std::vector<C> roots;
  std::vector<std::pair<double, double>> table;  // (frequency, least bandwidth) in rad/sample
  std::vector<C> expected;                       // empty: a comes back bit for bit
  double tol;
};

}  // namespace

TEST(PoleStab, TableOfCases) {
  double const pi = std::acos(-1.0);
  float const lo = 0.5f, hi = 0.05f;  // the two-entry table's bandwidths, as the float table holds them
  double const th = 1.0;
  double const bwAtTh = lo + (static_cast<float>(th) / static_cast<float>(pi)) * (double(hi) - lo);
  // Single-precision look-up of the angle: bandwidths within 1e-8 and radii within 1e-7.
  double const tabTol = 1e-7, rootTol = 1e-12;
  std::vector<Case> const cases{
      {"all inside, no table", join({pair(0.9, 0.4), pair(0.6, 2.0), {0.7, -0.3}}), {}, {}, 0},
      {"outside pair reflected to 0.8 at its angle", join({pair(1.25, 0.7), {0.5}}), {},
       join({pair(0.8, 0.7), {0.5}}), rootTol},
      {"real root outside reflected", {C(-1.25), C(0.3)}, {}, {C(-0.8), C(0.3)}, rootTol},
      {"one-row table limits every frequency alike", join({pair(0.99, 0.3), pair(0.995, 2.5), {0.5}}),
       {{1.0, 0.2}}, join({pair(radiusOfBandwidth(float(0.2)), 0.3), pair(radiusOfBandwidth(float(0.2)), 2.5), {0.5}}),
       tabTol},
      {"bandwidth 0: nothing limited", join({pair(0.999, 1.1), {0.2}}), {{0.0, 0.0}, {pi, 0.0}}, {}, 0},
      {"bandwidth 0: reflection still runs", join({pair(1.25, 1.1), {0.2}}), {{0.0, 0.0}, {pi, 0.0}},
       join({pair(0.8, 1.1), {0.2}}), rootTol},
      {"conjugate pair limited at its absolute angle", join({pair(0.999, th), pair(0.3, 2.0)}),
       {{0.0, lo}, {pi, hi}}, join({pair(radiusOfBandwidth(bwAtTh), th), pair(0.3, 2.0)}), tabTol},
      {"wide poles untouched by the table", join({pair(0.5, th)}), {{0.0, lo}, {pi, hi}}, {}, 0},
      {"order 0", {}, {{0.0, lo}, {pi, hi}}, {}, 0},
      {"order 0, no table", {}, {}, {}, 0},
  };
  PoleStabWork w;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Vec const a0 = polyOf(c.roots);
    LorvekMatrix<float> table(2, static_cast<int>(c.table.size()));
    for (size_t j = 0; j < c.table.size(); ++j) {
      table(0, int(j)) = static_cast<float>(c.table[j].first);
      table(1, int(j)) = static_cast<float>(c.table[j].second);
    }
    std::vector<Vec> results;
    Vec a;  // vectors share their elements on copy: these are deep
    a.deep_assign(a0);
    bool const changed = stabilise_poles(a, table, w);
    results.push_back(a);
    if (c.table.empty()) {
      // Without a table both procedures are the reflection.
      Vec b;
      b.deep_assign(a0);
      EXPECT_EQ(reflect_poles(b, w), changed);
      results.push_back(b);
    }
    for (Vec const& r : results) {
      ASSERT_EQ(r.size(), a0.size());
      if (c.expected.empty()) {
        EXPECT_FALSE(changed);
        for (int k = 0; k < a0.size(); ++k) EXPECT_EQ(r[k], a0[k]) << k;  // bit for bit
      } else {
        EXPECT_TRUE(changed);
        EXPECT_EQ(r[0], 1.0);
        expectRoots(r, c.expected, c.tol);
      }
    }
  }
}

TEST(PoleStab, ConjugatePairStaysAResonatorOfOneBandwidth) {
  // The second-order section 1 - 2 rho cos(th) z^-1 + rho^2 z^-2 with rho from bw(|th|): a
  // signed look-up would give the lower pole the first row's width and no such real section.
  double const th = 0.6;
  LorvekMatrix<float> table(2, 3);
  float const f[3] = {0.0f, 1.0f, 3.0f}, b[3] = {0.4f, 0.1f, 0.3f};
  for (int j = 0; j < 3; ++j) table(0, j) = f[j], table(1, j) = b[j];
  double const bw = b[0] + (float(th) - f[0]) / (f[1] - f[0]) * (double(b[1]) - b[0]);
  double const rho = radiusOfBandwidth(bw);
  Vec a = polyOf(pair(0.9999, th));
  PoleStabWork w;
  ASSERT_TRUE(stabilise_poles(a, table, w));
  EXPECT_NEAR(a[1], -2 * rho * std::cos(th), 1e-7);
  EXPECT_NEAR(a[2], rho * rho, 1e-7);
}

TEST(PoleStab, MalformedTableRaises) {
  LorvekMatrix<float> table(3, 2);
  table.fill(0.0f);
  Vec a = polyOf(pair(0.5, 1.0));
  PoleStabWork w;
  EXPECT_NE(lorvek_test::error_text([&] { stabilise_poles(a, table, w); }), "no error");
}

TEST(PoleStab, Order20RebuiltFromItsRootsMatchesTheOriginal) {
  // Ten resonances, radii 0.80 .. 0.989, angles 0.15 .. 3.0: a formant-like order-20 model.
  std::vector<C> z;
  for (int k = 0; k < 10; ++k) {
    auto p = pair(0.80 + 0.021 * k, 0.15 + 0.3 * k);
    z.insert(z.end(), p.begin(), p.end());
  }
  Vec const a = polyOf(z);
  int const p = 20;
  // Expanding p linear factors in double rounds each coefficient by at most
  // gamma_2p = 2p u / (1 - 2p u) times the same coefficient of prod (x + |z_i|), which is
  // below prod (1 + |z_i|); the roots from the eigenvalue solve add a backward error of a
  // few p u relative to that same scale. 8 p u prod (1 + |z_i|) covers both with room.
  double scale = 1.0;
  for (C const& r : z) scale *= 1.0 + std::abs(r);
  double const u = std::numeric_limits<double>::epsilon() / 2;
  double const tolExact = 2 * p * u * scale / (1 - 2 * p * u), tolSolved = 8 * p * u * scale;

  PoleStabWork w;
  w.reserve(p);
  Vec b(p + 1, 0.0);
  b[0] = 1.0;
  poly_from_roots(z, b, w);
  for (int k = 0; k <= p; ++k) EXPECT_NEAR(b[k], a[k], tolExact) << k;

  LorvekVector<lorvek::cplx<double>> r;
  lorvek::base_algo::roots(a, r);
  std::vector<C> solved;
  for (int i = 0; i < r.size(); ++i) solved.emplace_back(r[i].re, r[i].im);
  Vec c(p + 1, 0.0);
  c[0] = 1.0;
  poly_from_roots(solved, c, w);
  for (int k = 0; k <= p; ++k) EXPECT_NEAR(c[k], a[k], tolSolved) << k;
}
