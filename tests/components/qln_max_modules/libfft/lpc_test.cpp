// Linear prediction: the autocorrelation of both routes (direct and FFT) against direct
// double sums, the predictor of a known autoregressive process recovered from its signal,
// the order and empty-signal corners, a steady frame that allocates no new storage, and the
// polynomial and poles of an all-pole filter from its impulse response.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "libfft/lpc.h"
#include "lorvek/lorvek_levinson.h"
#include "lorvek/lorvek_linalg.h"

using lorvek::sig_proc::levinson;
using lorvek::sig_proc::lpc;
using lorvek::sig_proc::lpc_fft_size;
using Vec = LorvekVector<double>;

namespace {

Vec noiseSignal(int L, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> gauss;
  Vec x(L);
  for (int i = 0; i < L; ++i) x[i] = gauss(rng);
  return x;
}

}  // namespace

TEST(Lpc, BothAutocorrelationRoutesMatchDirectSums) {
  // (L, order): the first two take the direct sums (size / order > 19), the others the FFT.
  struct Case {
    int L, order;
  } const cases[] = {{1024, 30}, {64, 0}, {1024, 200}, {1000, 999}, {37, 40}, {2, 1}};
  for (auto const& c : cases) {
    SCOPED_TRACE(testing::Message() << "L " << c.L << " order " << c.order);
    Vec const x = noiseSignal(c.L, 7u + c.L);
    Vec a, r;
    double const e = lpc(x, c.order, a, r);
    ASSERT_EQ(r.size(), c.order + 1);
    ASSERT_EQ(a.size(), c.order + 1);
    double scale = 0;
    for (int k = 0; k <= c.order; ++k) {
      double s = 0;
      for (int i = 0; i + k < c.L; ++i) s += x[i] * x[i + k];
      s /= c.L;
      if (k == 0) scale = s;
      // The FFT route's rounding is eps * log2(M) times the signal's power.
      EXPECT_NEAR(r[k], s, 1e-13 * scale * std::log2(lpc_fft_size(c.L, c.order))) << k;
    }
    Vec aRef(c.order + 1);
    EXPECT_NEAR(e, levinson(r, aRef), 1e-12 * scale);
    EXPECT_EQ(a[0], 1.0);
  }
  EXPECT_EQ(lpc_fft_size(1024, 30), 2048);
  EXPECT_EQ(lpc_fft_size(10, 40), 128);
}

TEST(Lpc, RecoversAKnownAutoregressiveProcess) {
  // y[n] = w[n] - sum a_k y[n-k] with poles at radius 0.9 (angle 0.3) and 0.8 (angle 1.4),
  // driven by unit white noise: the predictor of order 4 is that polynomial and the error is
  // the noise variance.
  double const a1 = -2 * 0.9 * std::cos(0.3), a2 = 0.81, b1 = -2 * 0.8 * std::cos(1.4), b2 = 0.64;
  double const A[5] = {1, a1 + b1, a2 + a1 * b1 + b2, a1 * b2 + a2 * b1, a2 * b2};
  int const L = 1 << 16;
  Vec const w = noiseSignal(L + 1000, 99);
  Vec y(L);
  std::vector<double> state(L + 1000, 0.0);
  for (int n = 0; n < L + 1000; ++n) {
    double v = w[n];
    for (int k = 1; k <= 4; ++k)
      if (n >= k) v -= A[k] * state[n - k];
    state[n] = v;
    if (n >= 1000) y[n - 1000] = v;  // past the start-up transient (0.9^1000)
  }
  for (int order : {4, 8}) {
    SCOPED_TRACE(order);
    Vec a, r;
    double const e = lpc(y, order, a, r);
    // Estimation spread of the coefficients ~ 1/sqrt(L) ~ 0.004 times the process's
    // condition (< 5 for these poles): 0.03 is about 1.5 standard errors of 4.
    for (int k = 1; k <= 4; ++k) EXPECT_NEAR(a[k], A[k], 0.03) << k;
    for (int k = 5; k <= order; ++k) EXPECT_NEAR(a[k], 0.0, 0.03) << k;
    // The variance estimate of unit noise over 65536 samples: sigma sqrt(2/L) = 0.0055.
    EXPECT_NEAR(e, 1.0, 0.025);
  }
}

TEST(Lpc, CornerCases) {
  Vec a, r;
  Vec const empty;
  EXPECT_EQ(lpc(empty, 3, a, r), 0.0);  // no signal: a silent, flat predictor
  ASSERT_EQ(a.size(), 4);
  for (int k = 1; k < 4; ++k) EXPECT_EQ(a[k], 0.0);

  Vec const x{1.0, 2.0, 3.0};
  EXPECT_NEAR(lpc(x, -2, a, r), 14.0 / 3, 1e-12);  // negative order: order 0, the power
  EXPECT_EQ(a.size(), 1);

  // A steady frame size reuses the work storage: same buffers after the first call.
  Vec const s = noiseSignal(2048, 5);
  lpc(s, 300, a, r);
  double const* ra = r.data();
  double const* aa = a.data();
  for (int i = 0; i < 3; ++i) lpc(s, 300, a, r);
  EXPECT_EQ(r.data(), ra);
  EXPECT_EQ(a.data(), aa);
}

TEST(Lpc, TheImpulseResponseOfAnAllPoleFilterGivesItsPolynomialAndPoles) {
  // Four resonances at formant-like angles, radii 0.90 to 0.98.
  double const poles[4][2] = {{0.98, 0.25}, {0.95, 0.8}, {0.92, 1.5}, {0.90, 2.3}};
  std::vector<double> A{1.0};
  for (auto const& q : poles) {
    double const f[3] = {1.0, -2 * q[0] * std::cos(q[1]), q[0] * q[0]};
    std::vector<double> c(A.size() + 2, 0.0);
    for (size_t i = 0; i < A.size(); ++i)
      for (int j = 0; j < 3; ++j) c[i + j] += A[i] * f[j];
    A = c;
  }
  // The impulse response, long enough that 0.98^L is below double rounding: its
  // autocorrelation is the filter's, whose normal equations A solves exactly.
  int const L = 4000;
  Vec h(L);
  for (int n = 0; n < L; ++n) {
    double v = n == 0 ? 1.0 : 0.0;
    for (int k = 1; k <= 8 && k <= n; ++k) v -= A[k] * h[n - k];
    h[n] = v;
  }
  Vec a, r;
  lpc(h, 8, a, r);
  for (int k = 0; k <= 8; ++k) EXPECT_NEAR(a[k], A[k], 1e-9) << k;
  // The poles: roots of z^8 + a1 z^7 + ... + a8.
  LorvekVector<cplx<double>> z;
  lorvek::base_algo::roots(a, z);
  ASSERT_EQ(z.size(), 8);
  for (auto const& q : poles) {
    for (double sign : {1.0, -1.0}) {
      std::complex<double> const want = std::polar(q[0], sign * q[1]);
      double best = 1e9;
      for (int i = 0; i < z.size(); ++i) best = std::min(best, std::abs(std::complex<double>(z[i].re, z[i].im) - want));
      EXPECT_LT(best, 1e-6) << q[0] << " " << sign * q[1];
    }
  }
}
