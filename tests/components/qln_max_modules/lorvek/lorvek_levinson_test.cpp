// The Levinson-Durbin recursion on the autocorrelation of known all-pole processes, its flat
// answer for a vanishing sequence and its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_levinson.h"
#include "lorvek_test_support.h"

using namespace lorvek::sig_proc;
using Vec = LorvekVector<double>;

namespace {

// The autocorrelation (lags 0..p) of the impulse response of 1/A(z) with a stable A: the
// normal equations of that sequence are solved by A itself with prediction error 1.
Vec autocorrOfAllPole(std::vector<double> const& a, int lags) {
  int const n = 20000;
  std::vector<double> h(n, 0.0);
  for (int i = 0; i < n; ++i) {
    double v = i == 0 ? 1.0 : 0.0;
    for (size_t k = 1; k < a.size() && k <= size_t(i); ++k) v -= a[k] * h[i - k];
    h[i] = v;
  }
  Vec r(lags + 1, 0.0);
  for (int k = 0; k <= lags; ++k)
    for (int i = 0; i + k < n; ++i) r[k] += h[i] * h[i + k];
  return r;
}

}  // namespace

TEST(Levinson, RecoversKnownAllPolePolynomials) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> radius(0.1, 0.9), angle(0.1, 3.0);
  for (int p : {1, 2, 5, 12}) {
    SCOPED_TRACE(p);
    // Conjugate root pairs (and a real root for odd orders) inside the unit circle.
    std::vector<double> a{1.0};
    auto times = [&](std::vector<double> const& f) {
      std::vector<double> c(a.size() + f.size() - 1, 0.0);
      for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < f.size(); ++j) c[i + j] += a[i] * f[j];
      a = c;
    };
    for (int k = 0; k + 1 < p; k += 2) {
      double const r = radius(rng), w = angle(rng);
      times({1.0, -2 * r * std::cos(w), r * r});
    }
    if (p % 2) times({1.0, -0.6});
    Vec const r = autocorrOfAllPole(a, p + 3);  // longer than needed: only p + 1 lags are read
    Vec out(p + 1, 7.0);
    double const e = levinson(r, out);
    EXPECT_NEAR(e, 1.0, 1e-9);
    for (int k = 0; k <= p; ++k) EXPECT_NEAR(out[k], a[k], 1e-9) << k;
  }
}

// A first-order process, r_k = r0·rho^|k|: one reflection of -rho, every later lag is
// predicted exactly, so a = (1, -rho, 0, ...) and E = r0(1 - rho^2) at any order. Each later
// step's numerator is a rounding residue of a few ulps of r0, divided by E, so the zeros hold
// to about eps/(1 - rho^2) (below 1e-13 for |rho| <= 0.99); the limit 1e-12 leaves room.
TEST(Levinson, FirstOrderProcessAtHigherOrders) {
  struct Case {
    double r0, rho;
    int p;
  };
  for (Case const& c : {Case{1.0, 0.5, 1}, Case{1.0, 0.5, 6}, Case{3.0, -0.8, 4}, Case{0.25, 0.99, 10},
                        Case{1e-3, 0.1, 30}, Case{2.0, -0.3, 2}, Case{1.0, 0.0, 5}}) {
    SCOPED_TRACE(testing::Message() << "r0 " << c.r0 << " rho " << c.rho << " p " << c.p);
    Vec r(c.p + 1);
    for (int k = 0; k <= c.p; ++k) r[k] = c.r0 * std::pow(c.rho, k);
    Vec a(c.p + 1, 7.0);
    double const e = levinson(r, a);
    EXPECT_NEAR(e, c.r0 * (1 - c.rho * c.rho), 1e-12 * c.r0);
    EXPECT_EQ(a[0], 1.0);
    EXPECT_NEAR(a[1], -c.rho, 1e-12);
    for (int k = 2; k <= c.p; ++k) EXPECT_NEAR(a[k], 0.0, 1e-12) << k;
  }
}

TEST(Levinson, OrderZeroVanishingSequenceAndRefusals) {
  Vec r(3);
  r[0] = 2.5, r[1] = 1.0, r[2] = 0.5;
  Vec a0(1, 3.0);
  EXPECT_DOUBLE_EQ(levinson(r, a0), 2.5) << "order 0: the error is r[0]";
  EXPECT_EQ(a0[0], 1.0);

  Vec tiny(3, 0.0);
  tiny[0] = 1e-310, tiny[1] = 4e-311;
  Vec a(3, 5.0);
  EXPECT_DOUBLE_EQ(levinson(tiny, a), 1e-310 - 4e-311);
  EXPECT_EQ(a[0], 1.0);
  EXPECT_EQ(a[1], 0.0);
  EXPECT_EQ(a[2], 0.0);
  // Order 0 on a one-lag vanishing sequence: r[1] does not exist, the error is r[0].
  Vec one(1, 1e-310);
  Vec a1(1, 5.0);
  EXPECT_EQ(levinson(one, a1), 1e-310);
  EXPECT_EQ(a1[0], 1.0);

  Vec empty;
  EXPECT_EQ(lorvek_test::error_text([&] { levinson(r, empty); }),
            "lorvek error: levinson error: output vector needs to contain at least one element.");
  Vec big(4);
  EXPECT_EQ(lorvek_test::error_text([&] { levinson(r, big); }),
            "lorvek error: levinson error: Input autocorr vector needs to contain at least as many elements as outvec.");
}

TEST(Levinson, APerfectlyPredictableSequenceStaysFinite) {
  // A sinusoid is predicted exactly by two coefficients: once the error has vanished the
  // rest of the polynomial stays 0 instead of dividing rounding noise by rounding noise.
  double const w = 0.3;
  Vec r(8);
  for (int k = 0; k < 8; ++k) r[k] = 0.5 * std::cos(w * k);
  Vec a(8, 9.0);
  double const e = levinson(r, a);
  EXPECT_NEAR(e, 0.0, 1e-14);
  EXPECT_NEAR(a[1], -2 * std::cos(w), 1e-9);
  EXPECT_NEAR(a[2], 1.0, 1e-9);
  for (int j = 3; j < 8; ++j) EXPECT_EQ(a[j], 0.0) << j;
}
