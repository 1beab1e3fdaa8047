// The half-bin interpolation kernel and the window autocorrelations of the shape-invariant
// search: the kernel's taps and what it does to a centred window's spectrum, and the lag
// vectors against a direct autocorrelation of the window.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "qln/core/Globals.h"
#include "qln/modules/synthese/Module_Synthese.h"
#include "synthese_fixture.h"

using namespace QLN_NAMESPACE;

namespace {
using cd = std::complex<double>;

// Spectrum of the window centred on time zero, in a transform of n points (n >= its
// length): the value at bin position k (k may be a half bin).
cd centredSpectrum(std::vector<double> const& w, int n, double k) {
  cd s = 0;
  double const c = (w.size() - 1) / 2.0;
  for (size_t t = 0; t < w.size(); ++t) s += w[t] * std::polar(1.0, -2.0 * M_PI * k * (t - c) / n);
  return s;
}

std::vector<double> hann(int L) {
  std::vector<double> w(L);
  for (int i = 0; i < L; ++i) w[i] = 0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 1) / (L + 1));
  return w;
}
}  // namespace

TEST(FreqInterpolatorKernel, TwentyEightSymmetricTapsWithTheDesignValues) {
  SynthFixture fx(512);
  // The taps from the centre outward for N = 1024: the periodic sinc 2/pi, -2/(3 pi), ...
  // under the Kaiser taper, quoted to four decimals; -0.0080 is -0.00795 rounded up, so the
  // bound is one unit of the fourth decimal.
  double const expected[] = {0.6344, -0.2056, 0.1166, -0.0765, 0.0530, -0.0373, 0.0263,
                             -0.0182, 0.0123, -0.0080, 0.0049, -0.0027, 0.0013, -0.0005};
  for (int n : {256, 1024, 4096}) {
    SCOPED_TRACE(n);
    LorvekVector<float> k;
    float norm = 0.0f;
    fx.synth.create_freq_interpolator_kernel(n, 512, k, norm, 60.0f, 0.07f);
    ASSERT_EQ(k.size(), 28);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(k[i], k[27 - i]) << i;
    // The Kaiser taper is 1 at its centre; float evaluation of its Bessel series.
    EXPECT_NEAR(norm, 1.0f, 1e-6f);
    if (n == 1024) {
      for (int j = 0; j < 14; ++j) EXPECT_NEAR(k[14 + j], expected[j], 1e-4) << "tap " << j << " from the centre";
    }
  }
}

// The interpolated spectrum of a centred window agrees with its spectrum at the half bins
// of a transform twice as long, within the kernel's stop band (60 dB below the peak, and the
// truncation of the sinc to 28 taps costs about the same).
TEST(FreqInterpolatorKernel, InterpolatesTheHalfBinsOfACentredWindow) {
  int const N = 1024, L = 400;
  SynthFixture fx(L);
  LorvekVector<float> k;
  float norm = 0.0f;
  fx.synth.create_freq_interpolator_kernel(N, L, k, norm, 60.0f, 0.07f);
  std::vector<double> const w = hann(L);
  LorvekVector<cplx<float>> Y(N / 2, cplx<float>());
  for (int b = 0; b < N / 2; ++b) {
    cd const v = centredSpectrum(w, N, b);
    Y[b] = cplx<float>(static_cast<float>(v.real()), static_cast<float>(v.imag()));
  }
  int const last = N / 4;
  fx.synth.freqInterpol2(k, norm, Y, Y, last);
  double const peak = std::abs(centredSpectrum(w, N, 0));
  double worst = 0;
  for (int b = 0; b < last; ++b) {
    cd const ref = centredSpectrum(w, N, b + 0.5);
    worst = std::max(worst, std::abs(cd(Y[2 * b + 1].re, Y[2 * b + 1].im) - ref));
  }
  EXPECT_LT(worst, 2e-3 * peak);
}

// Lag vectors of one window: 1 at lag 0, the direct circular autocorrelation at the lags
// kept, zero from the cut lags on, reciprocal weights bounded by the value at the floor lag.
TEST(NormVectors, AutocorrelationsOfTheWindowCutAndBounded) {
  int const N = 1024, L = 700;
  for (int S : {1, 2}) {
    SCOPED_TRACE("S " + std::to_string(S));
    SynthFixture fx(L);
    fx.synth.mFFTSize = N;
    fx.synth.mShapeInv = S;
    fx.synth.create_norm_vector();
    ASSERT_EQ(fx.synth.mWinAutoCorr.size(), 1);
    ASSERT_EQ(fx.synth.mFreqInterpKernels[0].size(), 28);
    LorvekVectorDC<float> const& win = fx.globals.mWindows[0][0].window();
    // Direct autocorrelation at integer lags, normalised at lag 0.
    std::vector<double> r(L);
    for (int lag = 0; lag < L; ++lag)
      for (int t = 0; t + lag < L; ++t) r[lag] += static_cast<double>(win[t]) * win[t + lag];
    int const iLo = static_cast<int>(0.3 * S * L), iHi = static_cast<int>(0.85 * S * L);
    struct Pair {
      char const* name;
      LorvekVector<float> const& ac;
      LorvekVector<float> const& inv;
      int size;
      double tol;  // float transforms, plus the kernel's error for the interpolated pair
    } const pairs[] = {{"plain", fx.synth.mWinAutoCorr[0], fx.synth.mWinAutoCorrInv[0], S * N, 1e-5},
                       {"interpolated", fx.synth.mWinAutoCorrInterp[0], fx.synth.mWinAutoCorrInterpInv[0],
                        2 * S * N, 4e-3}};
    for (Pair const& p : pairs) {
      SCOPED_TRACE(p.name);
      ASSERT_EQ(p.ac.size(), p.size);
      ASSERT_EQ(p.inv.size(), p.size);
      EXPECT_FLOAT_EQ(p.ac[0], 1.0f);
      for (int i = 0; i < iLo; i += S) {
        EXPECT_NEAR(p.ac[i], r[i / S] / r[0], p.tol) << "lag " << i;
        if (i > 0) {
          EXPECT_NEAR(p.ac[p.size - i], r[i / S] / r[0], p.tol) << "lag -" << i;
        }
      }
      for (int i = iLo; i <= p.size - iLo; ++i) ASSERT_EQ(p.ac[i], 0.0f) << i;
      for (int i = iHi; i <= p.size - iHi; ++i) ASSERT_EQ(p.inv[i], 0.0f) << i;
      for (int i = 0; i < iHi; ++i) ASSERT_GT(p.inv[i], 0.0f) << i;
      EXPECT_NEAR(p.inv[0], 1.0f, 1e-6f);  // 1 / max(1, value at the floor lag)
    }
  }
}

TEST(NormVectors, NoWindowBuildsNothing) {
  SynthFixture fx(0);
  fx.synth.mFFTSize = 1024;
  fx.synth.mShapeInv = 1;
  fx.synth.create_norm_vector();
  EXPECT_EQ(fx.synth.mWinAutoCorr.size(), 0);
  EXPECT_EQ(fx.synth.mWinAutoCorrInterpInv.size(), 0);
  EXPECT_EQ(fx.synth.mFreqInterpKernels.size(), 0);
  EXPECT_EQ(fx.synth.mFreqInterpKernelNorms.size(), 0);
}
