// The LPC analysis through a whole instance: white noise through a known all-pole filter of
// order 8 gives, frame after frame, coefficient records whose roots lie around the filter's
// poles, as close and as widely spread as the estimate's standard error for the frame
// length says; and the discrete all-pole analysis of a harmonic tone with a stretch of
// silence, under an f0 the host sets to 0, NaN, 30 kHz and 150 Hz in turn, gives finite
// frames, flat where no f0 can be used.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "InterfaceSupport.h"
#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_linalg.h"
#include "qln/core/EngineInterface.h"
#include "qln/core/Globals.h"
#include "qln/core/QLNConfigInfo.h"
#include "qln/core/RecordReaders.h"
#include "qln/core/qln_interface.h"
#include "qln/modules/frames/DataFrameAna.h"

using namespace QLN_NAMESPACE;
using Args = std::vector<char const*>;
using cd = std::complex<double>;

namespace {

testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

constexpr double kPi = 3.14159265358979323846;
constexpr int kN = 1024;
constexpr int kP = 8;
constexpr int kInput = 1 << 17;

struct Pole {
  double radius, angle;
};
// Formant-like resonances, sharp to moderate.
Pole const kPoles[kP / 2] = {{0.98, 0.3}, {0.95, 0.9}, {0.92, 1.6}, {0.90, 2.4}};

// The filter polynomial 1 + a1 z^-1 + ... + a8 z^-8.
std::vector<double> filterPolynomial() {
  std::vector<double> a{1.0};
  for (Pole const& q : kPoles) {
    double const f[3] = {1.0, -2 * q.radius * std::cos(q.angle), q.radius * q.radius};
    std::vector<double> c(a.size() + 2, 0.0);
    for (size_t i = 0; i < a.size(); ++i)
      for (int j = 0; j < 3; ++j) c[i + j] += a[i] * f[j];
    a = c;
  }
  return a;
}

// Unit white noise (fixed seed) through 1/A, past its start-up, scaled into float range.
std::vector<float> arNoise(std::vector<double> const& a) {
  std::mt19937 rng(34);
  std::normal_distribution<double> gauss;
  int const skip = 4000;
  std::vector<double> y(kInput + skip, 0.0);
  for (int n = 0; n < kInput + skip; ++n) {
    double v = gauss(rng);
    for (int k = 1; k <= kP && k <= n; ++k) v -= a[k] * y[n - k];
    y[n] = v;
  }
  double peak = 0;
  for (int n = skip; n < kInput + skip; ++n) peak = std::max(peak, std::fabs(y[n]));
  std::vector<float> x(kInput);
  for (int n = 0; n < kInput; ++n) x[n] = static_cast<float>(0.5 * y[n + skip] / peak);
  return x;
}

// Solves M x = b (Gaussian elimination with partial pivoting), M of size n.
std::vector<double> solve(std::vector<std::vector<double>> M, std::vector<double> b) {
  int const n = static_cast<int>(b.size());
  for (int c = 0; c < n; ++c) {
    int best = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(M[r][c]) > std::fabs(M[best][c])) best = r;
    std::swap(M[c], M[best]);
    std::swap(b[c], b[best]);
    for (int r = c + 1; r < n; ++r) {
      double const f = M[r][c] / M[c][c];
      for (int k = c; k < n; ++k) M[r][k] -= f * M[c][k];
      b[r] -= f * b[c];
    }
  }
  std::vector<double> x(n);
  for (int r = n - 1; r >= 0; --r) {
    double s = b[r];
    for (int k = r + 1; k < n; ++k) s -= M[r][k] * x[k];
    x[r] = s / M[r][r];
  }
  return x;
}

// The standard errors of the radius and angle of the pole z of A, from one frame of L
// samples under a Hann window. The autocorrelation estimate of a tapered frame gives
// coefficients a1..ap with covariance Gamma^-1 / L' (Gamma the process's autocovariance
// matrix at unit innovation variance, L' = (sum w^2)^2 / sum w^4 the taper's effective
// length); a root moves by dz = -(sum_k da_k z^(p-k)) / P'(z), P(z) = sum_k a_k z^(p-k); the
// radius by Re(dz conj z / |z|), the angle by Im(dz / z).
void standardErrors(std::vector<double> const& a, cd z, int L, double& sdRadius, double& sdAngle) {
  // The autocovariance from the impulse response, long enough for 0.98^n to vanish.
  int const n = 6000;
  std::vector<double> h(n, 0.0);
  for (int i = 0; i < n; ++i) {
    double v = i == 0 ? 1.0 : 0.0;
    for (int k = 1; k <= kP && k <= i; ++k) v -= a[k] * h[i - k];
    h[i] = v;
  }
  std::vector<double> gamma(kP, 0.0);
  for (int k = 0; k < kP; ++k)
    for (int i = 0; i + k < n; ++i) gamma[k] += h[i] * h[i + k];
  std::vector<std::vector<double>> G(kP, std::vector<double>(kP));
  for (int i = 0; i < kP; ++i)
    for (int j = 0; j < kP; ++j) G[i][j] = gamma[std::abs(i - j)];
  double s2 = 0, s4 = 0;
  for (int i = 0; i < L; ++i) {
    double const w = 0.5 - 0.5 * std::cos(2 * kPi * i / (L - 1));
    s2 += w * w, s4 += w * w * w * w;
  }
  double const Leff = s2 * s2 / s4;
  cd dP = 0;
  for (int k = 0; k < kP; ++k) dP += double(kP - k) * a[k] * std::pow(z, kP - k - 1);
  std::vector<double> gr(kP), ga(kP);
  for (int k = 1; k <= kP; ++k) {
    cd const dz = -std::pow(z, kP - k) / dP;  // per unit change of a_k
    gr[k - 1] = (dz * std::conj(z)).real() / std::abs(z);
    ga[k - 1] = (dz / z).imag();
  }
  std::vector<double> const Cr = solve(G, gr), Ca = solve(G, ga);
  double vr = 0, va = 0;
  for (int k = 0; k < kP; ++k) vr += gr[k] * Cr[k], va += ga[k] * Ca[k];
  sdRadius = std::sqrt(vr / Leff);
  sdAngle = std::sqrt(va / Leff);
}

}  // namespace

TEST(LpcRecordsEngine, RootsOfTheRecordsAverageToTheFiltersPolesWithinTheirStandardError) {
  std::vector<double> const a = filterPolynomial();
  std::vector<float> const x = arNoise(a);
  Args args = {"qln", "-quiet", "-Imem", "-nmt", "-numC", "1", "-N1024", "-M1024", "-Alpc", "8", "-OE", "--data_frame"};
  P_handle* h = nullptr;
  ASSERT_FALSE(qlninit(static_cast<int>(args.size()), args.data(), &h, 256, 0, nullptr)) << qln_test::errorText();
  ASSERT_NE(h, nullptr);
  ASSERT_GE((process<float const, float const>(h, x.data(), kInput, nullptr, 0)), 0) << qln_test::errorText();
  std::vector<std::unique_ptr<DataFrameAna>> frames;
  std::vector<DataFrame*> slots;
  for (int k = getOBufLevel(h); k > 0; --k) {
    frames.push_back(std::make_unique<DataFrameAna>(kN + 2, 0));
    slots.push_back(frames.back().get());
  }
  ASSERT_EQ(getOutput(h, slots.data(), static_cast<int>(slots.size()), nullptr), static_cast<int>(frames.size()));
  shutdown(h);
  ASSERT_GT(frames.size(), 200u);

  // Per pole (upper half plane, by angle): the estimates of every whole frame.
  std::vector<std::vector<double>> radii(kP / 2), angles(kP / 2);
  LorvekVector<double> poly(kP + 1);
  LorvekVector<cplx<double>> z;
  // Frames at the edges hold the zeros the input was padded with.
  for (size_t k = 8; k + 8 < frames.size(); ++k) {
    DataFrameAna const& f = *frames[k];
    SCOPED_TRACE(k);
    ASSERT_EQ(f.fhead.mTransDetState, 2);
    ASSERT_EQ(f.fhead.mSpecInfo.size(), kP + 1);
    ASSERT_FALSE(f.mIsZero);
    poly[0] = 1.0;  // the record's first value is the gain
    for (int i = 1; i <= kP; ++i) poly[i] = f.fhead.mSpecInfo[i];
    lorvek::base_algo::roots(poly, z);
    std::vector<cd> upper;
    for (int i = 0; i < z.size(); ++i)
      if (z[i].im > 0) upper.emplace_back(z[i].re, z[i].im);
    ASSERT_EQ(upper.size(), size_t(kP / 2)) << "four resonances in every frame";
    std::sort(upper.begin(), upper.end(), [](cd p, cd q) { return std::arg(p) < std::arg(q); });
    for (int i = 0; i < kP / 2; ++i) {
      radii[i].push_back(std::abs(upper[i]));
      angles[i].push_back(std::arg(upper[i]));
    }
  }
  auto mean = [](std::vector<double> const& v) {
    double s = 0;
    for (double e : v) s += e;
    return s / v.size();
  };
  auto spread = [&](std::vector<double> const& v) {
    double const m = mean(v);
    double s = 0;
    for (double e : v) s += (e - m) * (e - m);
    return std::sqrt(s / (v.size() - 1));
  };
  for (int i = 0; i < kP / 2; ++i) {
    SCOPED_TRACE(testing::Message() << "pole at " << kPoles[i].radius << ", " << kPoles[i].angle);
    cd const z0 = std::polar(kPoles[i].radius, kPoles[i].angle);
    double sdR = 0, sdA = 0;
    standardErrors(a, z0, 1024, sdR, sdA);
    // About 1/sqrt(L) times the pole's sensitivity.
    EXPECT_LT(sdR, 0.05);
    EXPECT_LT(sdA, 0.05);
    // The average lies within one frame's standard error (the window's bias is a small
    // part of it), and frames spread as that error says, within a factor of 2.
    EXPECT_NEAR(mean(radii[i]), kPoles[i].radius, sdR);
    EXPECT_NEAR(mean(angles[i]), kPoles[i].angle, sdA);
    EXPECT_GT(spread(radii[i]), 0.5 * sdR);
    EXPECT_LT(spread(radii[i]), 2.0 * sdR);
    EXPECT_GT(spread(angles[i]), 0.5 * sdA);
    EXPECT_LT(spread(angles[i]), 2.0 * sdA);
  }
}

TEST(LpcRecordsEngine, DiscreteAllPoleFramesStayFiniteWhateverTheF0) {
  // "-F0 0": no f0 until the host's table, which continues the constant's row.
  std::vector<char const*> const args = {"qln", "-quiet", "-Imem", "-nmt", "-numC", "1", "-N1024", "-M1024",
                                         "-Adap", "16", "-F0", "0", "--data_frame"};
  P_handle* instance = nullptr;
  ASSERT_FALSE(qlninit(static_cast<int>(args.size()), args.data(), &instance, 0, 0, nullptr)) << qln_test::errorText();
  QLNConfigInfo* h = QLNConfigInfo::adopt(instance, 1).release();
  double const nan = std::numeric_limits<double>::quiet_NaN();
  // Steps of 0.1 s: 0, NaN, 30 kHz, 150 Hz, the boundaries 1 ms wide.
  double const times[8] = {0.0, 0.099, 0.1, 0.199, 0.2, 0.299, 0.3, 10.0};
  double const f0[8] = {0.0, 0.0, nan, nan, 30000.0, 30000.0, 150.0, 150.0};
  ASSERT_EQ(qln_setMBpF0(h, 0, 8, times, f0), 1);
  // Harmonics of 150 Hz throughout, silent from 0.33 s to 0.37 s.
  int const n = 44100 / 2;
  std::vector<float> x(n, 0.0f);
  for (int i = 0; i < n; ++i) {
    if (i > 0.33 * 44100 && i < 0.37 * 44100) continue;
    double v = 0;
    for (int k = 1; k < 40; ++k) v += 0.2 / k * std::sin(2 * kPi * 150.0 * k * i / 44100.0);
    x[i] = static_cast<float>(v);
  }
  ASSERT_GE(qln_process_f(h, x.data(), n), 0) << qln_test::errorText();
  int const count = getOBufLevel(instance);
  ASSERT_GT(count, 100);
  std::vector<std::unique_ptr<DataFrameAna>> frames;
  std::vector<DataFrame*> slots;
  for (int k = 0; k < count; ++k) {
    frames.push_back(std::make_unique<DataFrameAna>(kN + 2, 0));
    slots.push_back(frames.back().get());
  }
  ASSERT_EQ(getOutput(instance, slots.data(), count, nullptr), count);
  int flat = 0, fitted = 0, silent = 0;
  for (auto const& f : frames) {
    SCOPED_TRACE(testing::Message() << "t " << f->fhead.mInTime << " f0 " << f->fhead.mF0);
    for (int k = 0; k <= kN / 2; ++k) {
      ASSERT_TRUE(std::isfinite(f->mAmp[k])) << k;
      ASSERT_TRUE(std::isfinite(f->mPha[k])) << k;
    }
    if (f->mIsZero) {
      ++silent;
      continue;
    }
    double const v = f->fhead.mF0;
    if (!(v > 0) || v > 20000) {
      ++flat;
      // Fewer than two partials: A = 1 with gain 1.
      for (int k = 0; k <= kN / 2; ++k) ASSERT_EQ(f->mAmp[k], 1.0f) << k;
    } else if (v == 150.0) {
      ++fitted;
    }
  }
  EXPECT_GT(flat, 20);
  EXPECT_GT(fitted, 5);
  EXPECT_GT(silent, 0);
  qln_deinit(h);
}
