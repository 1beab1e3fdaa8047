// The discrete all-pole road of the LPC analysis: a harmonic tone shaped by a known all-pole
// envelope gives back that envelope at its harmonics with every pole inside the unit circle,
// and frames without signal or without a usable f0 give a finite (flat) model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "lorvek/lorvek_linalg.h"
#include "lpc_test_support.h"
#include "qln/modules/module/RunStatus.h"

using namespace QLN_NAMESPACE;
using namespace qln_test;

namespace {

struct LpcDap : ::testing::Test {
  void SetUp() override { loadCatalogue(); }
  LpcRig rig;
};

// 1 / |A| of five resonances (order 10) at w = 2 pi f / sr.
struct Envelope {
  std::vector<double> a{1.0};
  Envelope() {
    double const poles[5][2] = {{0.97, 0.3}, {0.95, 0.9}, {0.93, 1.5}, {0.92, 2.1}, {0.9, 2.7}};
    for (auto const& q : poles) {
      double const f[3] = {1.0, -2 * q[0] * std::cos(q[1]), q[0] * q[0]};
      std::vector<double> c(a.size() + 2, 0.0);
      for (size_t i = 0; i < a.size(); ++i)
        for (int j = 0; j < 3; ++j) c[i + j] += a[i] * f[j];
      a = c;
    }
  }
  double operator()(double w) const {
    std::complex<double> s = 0;
    for (size_t n = 0; n < a.size(); ++n) s += a[n] * std::polar(1.0, -w * double(n));
    return 1.0 / std::abs(s);
  }
};

}  // namespace

TEST_F(LpcDap, AHarmonicToneGivesBackItsAllPoleEnvelopeAtEveryHarmonic) {
  int const N = 2048, p = 10;
  double const sr = kLpcRate;
  // f0 on bin 7, so that every harmonic falls on a bin.
  double const f0 = 7 * sr / N;
  Envelope const H;
  double const dc = H(0.0) / H(2 * kPi * f0 / sr);
  // The tone: harmonics below Nyquist less a bin, amplitude H(h f0) times a common scale.
  int const harmonics = static_cast<int>((0.5 * sr - sr / N) / f0);
  std::vector<double> x(N + 64, 0.0);
  double peak = 0;
  for (int h = 1; h <= harmonics; ++h) peak = std::max(peak, H(2 * kPi * h * f0 / sr));
  for (int h = 1; h <= harmonics; ++h) {
    double const w = 2 * kPi * h * f0 / sr, amp = 0.01 * H(w) / peak, phase = 0.7 * h * h;
    for (size_t n = 0; n < x.size(); ++n) x[n] += amp * std::cos(w * double(n) + phase);
  }
  rig.build("dap", N, {N}, false, [&](ParametresAnalyseur& pa) {
    pa.mLpcOrder = std::to_string(p);
    pa.mDapParam = static_cast<float>(dc);
  });
  cutFrame(*rig.time, x, 0, N, sr, 64);
  rig.time->fhead.mF0 = f0;
  ASSERT_EQ(rig.stepPrepared(), ISACTIV);

  // The envelope follows the tone's at every harmonic up to one common factor: the
  // extractor's peak amplitude of an on-bin peak (the same for every harmonic, since all sit
  // on bins) and the window's gain. What may vary: the measured peaks sit up to half a bin
  // from the harmonic, where the envelope's slope (at most 1/(1 - r) = 33 per radian for
  // r 0.97, 0.0047 per Hz) moves it by up to 0.0047 x 10.8 Hz = 0.05 (0.44 dB); leakage
  // between harmonics 7 bins apart under a Hann window stays below -60 dB. So every
  // harmonic's ratio lies within 0.5 dB of their median.
  std::vector<double> dB;
  for (int h = 1; h <= harmonics; ++h) {
    double const want = H(2 * kPi * h * f0 / sr);
    dB.push_back(20 * std::log10(rig.out().mAmp[7 * h] / want));
  }
  std::vector<double> sorted = dB;
  std::sort(sorted.begin(), sorted.end());
  double const median = sorted[sorted.size() / 2];
  double worst = 0;
  for (size_t h = 0; h < dB.size(); ++h) {
    worst = std::max(worst, std::fabs(dB[h] - median));
    ASSERT_NEAR(dB[h], median, 0.5) << "harmonic " << h + 1;
  }
  RecordProperty("worst_dB", std::to_string(worst));
  // Minimum phase: every root of the polynomial within the unit circle.
  LorvekVector<cplx<double>> z;
  lorvek::base_algo::roots(rig.lpc().mCoeffs, z);
  ASSERT_EQ(z.size(), p);
  for (int i = 0; i < z.size(); ++i) EXPECT_LE(std::hypot(z[i].re, z[i].im), 1.0) << i;
}

TEST_F(LpcDap, FramesWithoutSignalOrUsableF0GiveAFiniteModel) {
  int const N = 512;
  double const nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> const silence(N, 0.0);
  std::vector<double> const tone = sine(430.7, kLpcRate, N, 0.3);
  struct Case {
    double f0;
    bool flat;  // fewer than two partials: A = 1 with gain 1
  };
  for (char const* type : {"dap", "dap_inv"}) {
    for (Case c : {Case{0.0, true}, Case{nan, true}, Case{30000.0, true}, Case{-1.0, true},
                   Case{std::numeric_limits<double>::infinity(), true}, Case{430.7, false}}) {
      for (bool silent : {false, true}) {
        SCOPED_TRACE(testing::Message() << type << " f0 " << c.f0 << (silent ? " silent" : " tone"));
        rig.build(type, N, {N}, false, [](ParametresAnalyseur& pa) { pa.mLpcOrder = "12"; });
        cutFrame(*rig.time, silent ? silence : tone, 0, N, kLpcRate, 64);
        rig.time->fhead.mF0 = c.f0;
        int const status = rig.stepPrepared();
        bool const inverse = std::string(type) == "dap_inv";
        EXPECT_EQ(status, silent && !inverse ? ISZERO : ISACTIV);
        DataFrame const& out = rig.out();
        for (int k = 0; k <= N / 2; ++k) {
          ASSERT_TRUE(std::isfinite(out.mAmp[k])) << k;
          ASSERT_TRUE(std::isfinite(out.mPha[k])) << k;
          if (!silent && c.flat) {
            ASSERT_NEAR(out.mAmp[k], 1.0f, 1e-6) << k;
            ASSERT_EQ(out.mPha[k], 0.0f) << k;
          }
        }
      }
    }
  }
}
