// The peak-shape model against directly computed spectra: the three-bin estimator on steady
// sinusoids between two bins, the templates against windowed chirps, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "libfft/SWindow.h"
#include "qln/modules/peaks/PeakSLInfo2.h"

using namespace QLN_NAMESPACE;

namespace {

using C = std::complex<double>;

std::string errorOf(std::function<void()> const& f) {
  try {
    f();
  } catch (lorvek::error const& e) {
    return e.what();
  }
  return "no error";
}

// The spectrum at bin k of an N-point transform, phases referred to the window centre.
C centredBin(std::vector<C> const& x, int N, double k) {
  double const c = 0.5 * (x.size() - 1);
  C sum;
  for (size_t n = 0; n < x.size(); ++n) sum += x[n] * std::polar(1.0, -2 * M_PI * k * (n - c) / N);
  return sum;
}

// A steady sinusoid between two bins, windowed by each window with a correction: the
// estimator's frequency and amplitude beat the parabola through the linear magnitudes at
// every one of 50 positions, and stay within 0.01 bin and 0.1 dB of the truth. The analytic
// signal keeps the mirror image of a real one out, whose leakage both estimators would share.
TEST(PeakSLInfo2, EstimatorOnSteadySinusoidsBetweenTwoBins) {
  int const L = 1024, N = 2048, bin = 500;
  for (char const* name : {"hanning", "hamming", "blackman"}) {
    SCOPED_TRACE(name);
    SWindow w;
    w.init(name, L, 0.0f);
    PeakSLInfo2<float> model;
    model.init(w.window(), 2 * N, 2, w.type(), 20, 5.0, 0.0, nullptr);
    ASSERT_EQ(model.mBiasCoeffs.size(), 9);
    double sum = 0;
    for (int n = 0; n < L; ++n) sum += w.window()[n];
    double const c = 0.5 * (L - 1);
    double worstF = 0, worstA = 0, worstP = 0;
    for (int j = 0; j < 50; ++j) {
      double const pos = j / 50.0, amp = 0.5, phi = 0.3 + 0.1 * j;
      std::vector<C> x(L);
      for (int n = 0; n < L; ++n) x[n] = double(w.window()[n]) * std::polar(amp, 2 * M_PI * (bin + pos) * (n - c) / N + phi);
      // The nearest bin is the estimator's centre.
      int const k0 = pos <= 0.5 ? bin : bin + 1;
      C const Xm = centredBin(x, N, k0 - 1), X0 = centredBin(x, N, k0), Xp = centredBin(x, N, k0 + 1);
      double f, ph, a, slope;
      double const result = model.getAbeSmithEst(std::log(std::abs(Xm)), std::log(std::abs(X0)),
                                                  std::log(std::abs(Xp)), std::arg(Xm), std::arg(X0), std::arg(Xp),
                                                  k0, f, ph, a, slope);
      EXPECT_EQ(result, f);
      double const truthA = amp * sum;
      double const errF = f * N - (bin + pos), errA = 20 * std::log10(a / truthA);
      // The parabola through the magnitudes.
      double const am = std::abs(Xm), a0 = std::abs(X0), ap = std::abs(Xp);
      double const d = 0.5 * (am - ap) / (am - 2 * a0 + ap);
      double const errFp = k0 + d - (bin + pos), errAp = 20 * std::log10((a0 - 0.25 * (am - ap) * d) / truthA);
      // On a bin both are exact up to rounding.
      EXPECT_LE(std::fabs(errF), std::fabs(errFp) + 1e-6) << pos;
      EXPECT_LE(std::fabs(errA), std::fabs(errAp) + 1e-6) << pos;
      worstF = std::max(worstF, std::fabs(errF));
      worstA = std::max(worstA, std::fabs(errA));
      worstP = std::max(worstP, std::fabs(std::remainder(ph - phi, 2 * M_PI)));
      EXPECT_NEAR(slope, 0.0, 1e-3) << "a steady sinusoid has no slope";
    }
    EXPECT_LT(worstF, 0.01);
    EXPECT_LT(worstA, 0.1);
    // The phase at the window centre.
    EXPECT_LT(worstP, 1e-3);
  }
}

// At the grid's own slopes and positions a template sample is the windowed chirp's spectrum:
// window-normalised, phase referred to the window centre, rising frequency for slope > 0.
TEST(PeakSLInfo2, TemplatesEqualDirectlyTransformedChirps) {
  int const L = 256, N = 512, k = 2;
  SWindow w;
  w.init("hanning", L, 0.0f);
  PeakSLInfo2<float> model;
  model.init(w.window(), N * k, k, w.type(), 10, 5.0, 0.0, nullptr);
  ASSERT_EQ(model.mTemplates.size(), 10u);
  EXPECT_EQ(model.mCenterBin, N * k / 4);
  EXPECT_DOUBLE_EQ(model.mSlopeStep, 0.5);
  // The steady template is 1 at the centre.
  EXPECT_NEAR(model.mTemplates[0][model.mCenterBin].re, 1.0f, 1e-6);
  EXPECT_NEAR(model.mTemplates[0][model.mCenterBin].im, 0.0f, 1e-6);

  double sum = 0;
  for (int n = 0; n < L; ++n) sum += w.window()[n];
  double const c = 0.5 * (L - 1);
  int const from = -6, count = 13;
  std::vector<cplx<float>> buf(count);
  double worst = 0;
  for (double slope : {0.0, 1.5, -1.5, 4.5, -3.0}) {
    for (double pos : {0.0, 0.5, -0.5, 1.0, -2.5}) {
      VectorRange<cplx<float>> out(buf.data(), count);
      if (pos == 0.0) model.getPeakCplx(slope, from, from + count - 1, out);
      else
        model.getPeakCplx(slope, pos, from, from + count - 1, out);
      double const bend = M_PI * slope / (L * (L - 1.0));
      for (int m = 0; m < count; ++m) {
        double const j = from + m;
        C sumX;
        for (int n = 0; n < L; ++n) {
          double const t = n - c;
          sumX += w.window()[n] / sum * std::polar(1.0, 2 * M_PI * (pos - j) * t / N + bend * t * t);
        }
        worst = std::max(worst, std::abs(C(out[m].re, out[m].im) - sumX));
      }
    }
  }
  // Single precision of values up to 1.
  EXPECT_LT(worst, 1e-6);
}

TEST(PeakSLInfo2, SlopeAndPositionInterpolation) {
  int const L = 128, N = 256, k = 2;
  SWindow w;
  w.init("blackman", L, 0.0f);
  PeakSLInfo2<float> model;
  model.init(w.window(), N * k, k, w.type(), 4, 2.0, 0.0, nullptr);
  int const count = 9;
  std::vector<cplx<float>> a(count), b(count), z(count);
  VectorRange<cplx<float>> ra(a.data(), count), rb(b.data(), count), rz(z.data(), count);
  auto same = [&](std::vector<cplx<float>> const& x, std::vector<cplx<float>> const& y) {
    for (int m = 0; m < count; ++m)
      if (x[m].re != y[m].re || x[m].im != y[m].im) return false;
    return true;
  };
  // Between two slope steps: the linear mix of the two templates.
  model.getPeakCplx(0.75, -4, 4, rz);
  model.getPeakCplx(0.5, -4, 4, ra);
  model.getPeakCplx(1.0, -4, 4, rb);
  for (int m = 0; m < count; ++m) {
    EXPECT_NEAR(z[m].re, 0.5f * (a[m].re + b[m].re), 1e-6);
    EXPECT_NEAR(z[m].im, 0.5f * (a[m].im + b[m].im), 1e-6);
  }
  // Beyond the last built step (1.5) the slope saturates; opposite slopes give conjugates.
  model.getPeakCplx(1.5, -4, 4, ra);
  model.getPeakCplx(7.0, -4, 4, rb);
  EXPECT_TRUE(same(a, b));
  model.getPeakCplx(-1.5, -4, 4, rb);
  for (int m = 0; m < count; ++m) {
    EXPECT_EQ(a[m].re, b[m].re);
    EXPECT_EQ(a[m].im, -b[m].im);
  }
  // pos 0 and pos 1/k fall on template samples: no interpolation error.
  model.getPeakCplx(0.5, 0.0, -4, 4, ra);
  model.getPeakCplx(0.5, -4, 4, rb);
  EXPECT_TRUE(same(a, b));
  model.getPeakCplx(0.5, 1.0 / k, -4, 4, ra);
  for (int m = 0; m < count; ++m) {
    cplx<float> const s = model.mTemplates[1][(m - 4) * k + model.mCenterBin - 1];
    EXPECT_EQ(a[m].re, s.re);
    EXPECT_EQ(a[m].im, -s.im);
  }
  // A quarter of a model sample: three quarters of one sample and a quarter of its neighbour.
  model.getPeakCplx(-0.5, 0.125, -4, 4, ra);
  for (int m = 0; m < count; ++m) {
    int const s = (m - 4) * k + model.mCenterBin;
    cplx<float> const e = model.mTemplates[1][s - 1] * 0.25f + model.mTemplates[1][s] * 0.75f;
    EXPECT_NEAR(a[m].re, e.re, 1e-7);
    EXPECT_NEAR(a[m].im, e.im, 1e-7);
  }
  // Offsets beyond the model's room read 0, not past the template.
  std::vector<cplx<float>> far(3);
  VectorRange<cplx<float>> rf(far.data(), 3);
  auto zero = [&] { return far[0].re == 0 && far[1].re == 0 && far[2].re == 0 && far[2].im == 0; };
  model.getPeakCplx(0.0, 2.3, N / 4 + 3, N / 4 + 5, rf);
  EXPECT_TRUE(zero());
  model.getPeakCplx(0.0, -N / 4 - 5, 0, rf);
  EXPECT_TRUE(zero());
}

TEST(PeakSLInfo2, ZeroMaximumSlopeBuildsOneTemplate) {
  SWindow w;
  w.init("hamming", 64, 0.0f);
  PeakSLInfo2<float> model;
  model.init(w.window(), 256, 2, w.type(), 8, 0.0, 0.0, nullptr);
  ASSERT_EQ(model.mTemplates.size(), 8u);
  EXPECT_EQ(model.mTemplates[0].size(), 129);
  for (size_t i = 1; i < 8; ++i) EXPECT_TRUE(model.mTemplates[i].empty());
  std::vector<cplx<float>> a(5), b(5);
  VectorRange<cplx<float>> ra(a.data(), 5), rb(b.data(), 5);
  model.getPeakCplx(0.0, -2, 2, ra);
  model.getPeakCplx(-3.0, -2, 2, rb);
  for (int m = 0; m < 5; ++m) EXPECT_EQ(a[m].re, b[m].re);
}

TEST(PeakSLInfo2, RepeatedRequestsAndRefusals) {
  SWindow w;
  w.init("hanning", 64, 0.0f);
  PeakSLInfo2<float> model;
  model.init(w.window(), 256, 2, w.type(), 4, 1.0, 0.0, nullptr);
  model.mTemplates[0][3] = cplx<float>(7.0f, 7.0f);
  model.init(w.window(), 256, 2, w.type(), 4, 1.0, 0.0, nullptr);
  EXPECT_EQ(model.mTemplates[0][3].re, 7.0f) << "the same request returns at once";
  EXPECT_EQ(errorOf([&] { model.init(w.window(), 512, 4, w.type(), 4, 1.0, 0.0, nullptr); }),
            "lorvek error: PeakSLInfo2::init:: reinit of fftSize  should not happen \n");

  std::string const unsupported =
      "lorvek error: PeakSLInfo2:: initBiasCorrection :: Error ::selected window type is not supported for this "
      "anaysis mode\n";
  for (char const* name : {"rectangular", "triangular", "kaiser", "exactblackman"}) {
    SCOPED_TRACE(name);
    SWindow other;
    other.init(name, 64, 0.0f);
    PeakSLInfo2<float> m;
    EXPECT_EQ(errorOf([&] { m.init(other.window(), 256, 2, other.type(), 4, 1.0, 0.0, nullptr); }), unsupported);
  }
  PeakSLInfo2<float> g;
  EXPECT_EQ(errorOf([&] { g.initBiasCorrection(4, 0.0); }),
            "lorvek error: PeakSLInfo2::initBiasCorrection :: Error ::gaussian window with parameter 0.000000 is not "
            "supported for this analysis mode\n");
  PeakSLInfo2<float> g8;
  g8.initBiasCorrection(4, 8.05);
  EXPECT_TRUE(g8.mBiasCoeffs.empty()) << "accepted, without correction";

  PeakSLInfo2<float> none;
  none.mZeroPad = 0;
  std::vector<cplx<float>> buf(2);
  VectorRange<cplx<float>> r(buf.data(), 2);
  EXPECT_EQ(errorOf([&] { none.getPeakCplx(0.0, 0, 1, r); }),
            "lorvek error: Slice<INDEX>:: creating slice with offset 0 is not supported\n");
}

TEST(PeakSLInfo2, FlatLogAmplitudeIsTakenAsItIs) {
  PeakSLInfo2<float> model;
  model.initBiasCorrection(2, 0.0);
  for (double A2 : {0.0, 0.5, -1e-8}) {
    double amp, offset, chirp, phase;
    model.abesmith(A2, 0.3, -1.0, 0.2, 0.1, 7.0, 1.0, amp, offset, chirp, phase);
    EXPECT_DOUBLE_EQ(amp, std::exp(-1.0));
    EXPECT_EQ(offset, 0.0);
    EXPECT_EQ(chirp, 0.0);
    EXPECT_EQ(phase, 7.0) << "the phase itself, unwrapped";
  }
}

}  // namespace
