// Sinusoidal parameters of windowed synthetic sinusoids: steady ones at fractional bins give
// their frequency, amplitude and phase at the window centre; linear chirps their slope; a
// maximum on bin 0 takes the bin estimate; the sinusoidal and residual spectra add up to the
// analysed one.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "libfft/SWindow.h"
#include "qln/core/Globals.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/frames/FrameCodes.h"
#include "qln/modules/peaks/PeakProcessor.h"
#include "qln/modules/peaks/PeakSLInfo2.h"

using namespace QLN_NAMESPACE;

namespace {
constexpr int kL = 1024, kN = 2048;
constexpr double kRate = 44100.0;

struct Fixture {
  SWindow w;
  PeakSLInfo2<float> model;
  Globals g;
  ParametresAnalyseur a;
  PeakProcessor p{&g, a, 0, 0};
  DataFrameAna f{kN + 2, eLinAmpFreqPS};
  double windowSum = 0.0;
  Fixture() {
    w.init("hanning", kL, 0.0f);
    // The analysis's model for a window of half the transform: no extra zero padding.
    model.init(w.window(), kN, 1, w.type(), 200, 5.0, 0.0, nullptr);
    for (int n = 0; n < kL; ++n) windowSum += w.window()[n];
    p.setSize(kN, kRate);
  }

  // Frame of the windowed sinusoid A cos(2 pi (b/N (n - c) + r/2 (n - c)^2) + phi), r in cycles
  // per sample squared, with phases referred to the window centre c; one peak, its region
  // +-5 bins around the maximum (or what of it lies in the spectrum), all bins sinusoidal.
  void frame(double b, double r, double A, double phi, int peakAt = -1) {
    double const c = 0.5 * (kL - 1);
    std::vector<double> x(kL);
    for (int n = 0; n < kL; ++n) {
      double const t = n - c;
      x[n] = w.window()[n] * A * std::cos(2 * M_PI * (b / kN * t + 0.5 * r * t * t) + phi);
    }
    int const S = kN / 2 + 1;
    std::vector<std::complex<double>> X(S);
    for (int k = 0; k < S; ++k) {
      std::complex<double> s = 0.0;
      for (int n = 0; n < kL; ++n) s += x[n] * std::polar(1.0, -2 * M_PI * k * (n - c) / kN);
      X[k] = s;
    }
    f.mOriCplx.resize(kN / 2);
    f.mOriCplx[0] = cplx<float>(static_cast<float>(X[0].real()), static_cast<float>(X[S - 1].real()));
    for (int k = 1; k < kN / 2; ++k) f.mOriCplx[k] = cplx<float>(static_cast<float>(X[k].real()), static_cast<float>(X[k].imag()));
    f.mOriCplxRefPos = 1;
    int best = 0;
    for (int k = 0; k < S; ++k) {
      f.mAmp[k] = static_cast<float>(std::abs(X[k]));
      f.mPha[k] = static_cast<float>(std::arg(X[k]));
      f.mFre[k] = static_cast<float>(b / kN * kRate);
      if (f.mAmp[k] > f.mAmp[best]) best = k;
    }
    int const m = peakAt >= 0 ? peakAt : best;
    int const lo = std::max(m - 5, 0), hi = std::min(m + 5, S - 1);
    f.mMaxPos.resize(0);
    f.mMaxPos.push_back(m);
    f.mMinPos.resize(0);
    f.mMinPos.push_back(lo);
    f.mMinPos.push_back(hi);
    f.mPeakBorders.resize(0);
    f.mPeakBorders.push_back(lo);
    f.mPeakBorders.push_back(hi + 1);
    f.mBinMask.resize(S, 63);
    f.mPhaseSyncMarks.resize(S, 0);
    f.fhead.mSampleRate = kRate;
    f.fhead.mWindowSize = kL;
    f.fhead.mWinNormFact = 1.0f;
    f.mWinEnergyNorm = 1.0f;
  }
  void extract() { p.extractSinusoidalParameters(&f, &model, LorvekVector<unsigned char>()); }
};

// Steady sinusoids between bins 10 and 500: the model's estimator within 0.01 bin, 0.1 dB of
// the peak magnitude A * sum(w) / 2, and 0.01 rad of the phase at the window centre.
TEST(SinusoidalParameters, SteadySinusoidsAtFractionalBins) {
  Fixture x;
  for (double b : {10.3, 37.5, 100.77, 250.05, 499.9}) {
    SCOPED_TRACE(b);
    double const A = 0.3, phi = 1.1 - 0.002 * b;
    x.frame(b, 0.0, A, phi);
    x.extract();
    ASSERT_EQ(x.f.mSinFreq.size(), 1);
    EXPECT_NEAR(x.f.mSinFreq[0] * kN, b, 0.01);
    ASSERT_GT(x.f.mSinAmp[0], 0.0);
    EXPECT_NEAR(20 * std::log10(x.f.mSinAmp[0] / (A * x.windowSum / 2)), 0.0, 0.1);
    EXPECT_NEAR(std::remainder(x.f.mSinPha[0] - phi, 2 * M_PI), 0.0, 0.01);
    EXPECT_NEAR(x.f.mSinSlope[0], 0.0, 1e-3);
    // The split adds up to the analysed spectrum; the sinusoid lies on its region only.
    for (int k = 1; k < kN / 2; ++k) {
      cplx<float> const s = x.f.mvOriCplx_Sin[k], r = x.f.mvOriCplx_Res[k], o = x.f.mOriCplx[k];
      ASSERT_NEAR(s.re + r.re, o.re, 1e-4f * x.windowSum) << k;
      ASSERT_NEAR(s.im + r.im, o.im, 1e-4f * x.windowSum) << k;
      if (k < x.f.mPeakBorders[0] || k >= x.f.mPeakBorders[1]) {
        ASSERT_EQ(s.re, 0.0f) << k;
      }
    }
  }
}

// Linear chirps rising or falling by D = 1 .. 4 bins over the window: the slope, the change of
// frequency over the window in cycles per sample (D / N), with the right sign within 10 %.
TEST(SinusoidalParameters, ChirpsGetTheirSlope) {
  Fixture x;
  for (double D : {1.0, 2.0, 3.0, 4.0, -1.0, -2.5, -4.0}) {
    SCOPED_TRACE(D);
    x.frame(200.4, D / kN / kL, 0.3, 0.4);
    x.extract();
    ASSERT_GT(x.f.mSinAmp[0], 0.0);
    double const want = D / kN;
    EXPECT_NEAR(x.f.mSinSlope[0] / want, 1.0, 0.1) << x.f.mSinSlope[0] << " against " << want;
  }
}

// A maximum on bin 0 has no lower neighbour: the bin estimate (frequency of the bin, the peak's
// energy), read inside the spectrum only (ASan).
TEST(SinusoidalParameters, PeakAtBinZeroTakesTheBinEstimate) {
  Fixture x;
  x.frame(0.3, 0.0, 0.3, 0.0, 0);
  x.extract();
  ASSERT_EQ(x.f.mSinFreq.size(), 1);
  EXPECT_NEAR(x.f.mSinFreq[0], 0.3 / kN, 1e-9);
  EXPECT_EQ(x.f.mSinSlope[0], 0.0);
  double E = 0.0;
  for (int k = 0; k <= 5; ++k) E += x.f.mAmp[k] * x.f.mAmp[k];
  EXPECT_NEAR(x.f.mSinAmp[0], std::sqrt(E / kN), 1e-6 * std::sqrt(E / kN));
}
}  // namespace
