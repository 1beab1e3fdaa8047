// The glottal-formant envelope of a frame (neutral cases, level, floor, phase) and the
// minimum-phase spectrum by cepstral folding, on pulses and filters with known spectra.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "qln/core/ParametresAnalyseur.h"
#include "qln/modules/analyse/glott/LFGlottModel.h"
#include "qln/modules/analyse/glott/glottal_formant_envelope.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"

using namespace QLN_NAMESPACE;

namespace {
constexpr int kN = 2048;
constexpr double kSr = 44100.0;
constexpr int kBins = kN / 2 + 1;

struct Lf {
  float am, te, ta, epsTa, alpha;
  explicit Lf(float rd) {
    LFGlottModel m;
    alpha = m.getGlottParsFromRd(rd, am, te, ta, epsTa);
  }
};

class GlottalFormant : public ::testing::Test {
 protected:
  GlottalFormant() : ep(nullptr, pa, false, 0, 0) { ep.setSize(kN, kSr); }
  void run(float f0, Lf const& p, float vuf, float& floor, bool withPhase) {
    ep.createGlottalFormantEnvelope(f0, p.alpha, p.am, p.te, p.ta, p.epsTa, vuf, floor, amp,
                                    withPhase ? &phase : nullptr);
  }
  ParametresAnalyseur pa;
  EnvelopeProcessor ep;
  LorvekVectorDC<float> amp, phase;
};

bool neutral(LorvekVectorDC<float> const& amp, LorvekVectorDC<float> const& phase) {
  if (amp.size() != kBins || phase.size() != kBins) return false;
  for (int k = 0; k < kBins; ++k)
    if (amp[k] != 1.0f || phase[k] != 0.0f) return false;
  return true;
}
}  // namespace

TEST_F(GlottalFormant, UnusableInputGivesTheNeutralEnvelope) {
  struct Case {
    char const* what;
    float f0, te, vuf, floor;
  };
  float const nan = std::nanf("");
  Lf const p(1.0f);
  for (Case c : {Case{"f0 0", 0.0f, p.te, 5000.0f, -1.0f}, Case{"f0 NaN", nan, p.te, 5000.0f, 0.5f},
                 Case{"te 0", 110.0f, 0.0f, 5000.0f, -1.0f}, Case{"te NaN", 110.0f, nan, 5000.0f, -1.0f},
                 Case{"cut-off below 2 bins", 110.0f, p.te, 30.0f, 0.5f},
                 Case{"cut-off NaN", 110.0f, p.te, nan, -1.0f},
                 Case{"f0 above Nyquist", 30000.0f, p.te, 20000.0f, 0.5f},
                 // Harmonic 1 (bin 5) is the spectrum's peak, above a cut-off at bin 3.
                 Case{"peak above the cut-off", 110.0f, p.te, 65.0f, -1.0f}}) {
    SCOPED_TRACE(c.what);
    Lf q = p;
    q.te = c.te;
    amp.resize(3, 7.0f);
    phase.resize(5, 7.0f);
    float floor = c.floor;
    run(c.f0, q, c.vuf, floor, true);
    EXPECT_TRUE(neutral(amp, phase));
    EXPECT_EQ(floor, c.floor);
  }
}

TEST_F(GlottalFormant, LevelFloorAndShapeFollowThePulseSpectrum) {
  for (float rd : {0.5f, 1.0f, 2.5f}) {
    for (float f0 : {110.0f, 233.3f}) {
      SCOPED_TRACE(std::to_string(rd) + " " + std::to_string(f0));
      Lf const p(rd);
      float floor = -1.0f;
      run(f0, p, 4000.0f, floor, true);
      ASSERT_EQ(amp.size(), kBins);
      ASSERT_EQ(phase.size(), kBins);
      EXPECT_GE(floor, 0x1p-92f);
      int const k0 = static_cast<int>(std::lrint(kN * f0 / kSr));
      EXPECT_NEAR(amp[k0], std::sqrt(std::pow(double(p.te), 4) + floor / 4.0), 2e-6 * amp[k0]);
      EXPECT_FLOAT_EQ(amp[0], amp[1]);
      // The pulse's own spectrum at the bin frequencies, from a second model: below the
      // cut-off each bin is sqrt(g^2 |S_k|^2 + floor/4) with g the level at k0.
      LFGlottModel m;
      LorvekVector<float> f(kBins);
      float const step = static_cast<float>(kSr / (kN * double(f0)));  // multiples of f0, in float
      for (int k = 0; k < kBins; ++k) f[k] = k * step;
      m.setWFreqs(f);
      LorvekVector<cplx<float>> S;
      m.createLFModelSpectrum(p.te, p.am, p.ta, 1.0f, p.alpha, p.epsTa, false, S);
      double const g = p.te * p.te / std::abs(std::complex<double>(S[k0].re, S[k0].im));
      double const D = 2 * M_PI * p.te * p.am * kSr / (f0 * kN);
      for (int k = 1; k < kBins; ++k) {
        std::complex<double> const s(S[k].re, S[k].im);
        double const want = std::sqrt(g * g * std::norm(s) + floor / 4.0);
        ASSERT_NEAR(amp[k], want, 1e-5 * want) << k;
        // The phase advanced by tp periods, unwrapped: equal modulo 2 pi.
        double const d = phase[k] - (std::arg(s) + k * D);
        ASSERT_NEAR(d - 2 * M_PI * std::nearbyint(d / (2 * M_PI)), 0.0, 2e-3) << k;
        ASSERT_LE(std::fabs(phase[k] - phase[k - 1]), M_PI) << k;
      }
      // Far above the cut-off the envelope levels off at half the floor's amplitude.
      EXPECT_NEAR(amp[kBins - 1], std::sqrt(floor) / 2, 0.05 * std::sqrt(floor));
    }
  }
}

TEST_F(GlottalFormant, AGivenFloorIsKeptAndUsed) {
  Lf const p(1.0f);
  float floor = 0.25f;
  run(110.0f, p, 65.0f, floor, false);  // peak above the cut-off: a given floor still applies
  EXPECT_EQ(floor, 0.25f);
  ASSERT_EQ(amp.size(), kBins);
  EXPECT_GE(amp[kBins - 1], 0.25f);
  EXPECT_NEAR(amp[kBins - 1], 0.25f, 1e-3f);  // sqrt(P + 0.0625), P tiny at Nyquist
}

namespace {
LorvekVector<cplx<float>> minPhase(LorvekVector<cplx<float>> const& X) {
  LorvekVector<cplx<float>> Y, a, c;
  LorvekVector<float> b;
  Spec2MinPhaseSpec3(X, Y, a, b, c);
  return Y;
}
}  // namespace

TEST(Spec2MinPhaseSpec3, ZerosGiveTheFloorAndTwoBinsStayReal) {
  LorvekVector<cplx<float>> const Y = minPhase(LorvekVector<cplx<float>>(9));
  ASSERT_EQ(Y.size(), 9);
  for (int k = 0; k < 9; ++k) {
    EXPECT_NEAR(std::hypot(Y[k].re, Y[k].im), 3.4526698e-4, 1e-9);  // 2^-11.5
    EXPECT_NEAR(Y[k].im, 0.0, 1e-10);
  }
  LorvekVector<cplx<float>> X(2);
  X[0] = cplx<float>(0.0f, 3.0f);
  X[1] = cplx<float>(-0.5f, 0.0f);
  LorvekVector<cplx<float>> const Z = minPhase(X);
  ASSERT_EQ(Z.size(), 2);
  EXPECT_FLOAT_EQ(Z[0].re, 3.0f);
  EXPECT_FLOAT_EQ(Z[1].re, 0.5f);
  EXPECT_EQ(Z[0].im, 0.0f);
  EXPECT_EQ(Z[1].im, 0.0f);
}

TEST(Spec2MinPhaseSpec3, RegainsTheMinimumPhaseOfAResonator) {
  // 1 / ((1 - p z^-1)(1 - p* z^-1)), |p| = 0.9: minimum phase, cepstrum ~0.9^q / q, so the
  // aliasing over 512 quefrencies is far below the float rounding of the logs.
  int const n = 257, M = 2 * n - 2;
  std::complex<double> const pole = std::polar(0.9, 0.3);
  std::vector<std::complex<double>> H(n);
  LorvekVector<cplx<float>> X(n);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-M_PI, M_PI);
  for (int k = 0; k < n; ++k) {
    std::complex<double> const zi = std::polar(1.0, -2 * M_PI * k / M);
    H[k] = 1.0 / ((1.0 - pole * zi) * (1.0 - std::conj(pole) * zi));
    std::complex<double> const scrambled = std::polar(std::abs(H[k]), u(rng));
    X[k] = cplx<float>(static_cast<float>(scrambled.real()), static_cast<float>(scrambled.imag()));
  }
  LorvekVector<cplx<float>> const Y = minPhase(X);
  ASSERT_EQ(Y.size(), n);
  for (int k = 0; k < n; ++k) {
    std::complex<double> const y(Y[k].re, Y[k].im);
    // log errors of ~1e-7 summed over log2 M stages: 1e-5 relative, 1e-5 rad.
    EXPECT_NEAR(std::abs(y), std::abs(H[k]), 1e-5 * std::abs(H[k])) << k;
    EXPECT_NEAR(std::arg(y * std::conj(H[k])), 0.0, 1e-5) << k;
  }
}
