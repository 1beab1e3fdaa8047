// The LPC analysis method on prepared frames: set-up of the four types, the connection behind
// a time input or the FFT front module, the settings report, the envelope and inverse filter
// against the model computed directly, silent frames, the order's limits, a model zero on a
// bin, and the envelope scaling's cases.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../../../test_support/ErrfileCapture.h"
#include "libfft/lpc.h"
#include "lpc_test_support.h"
#include "qln/foundations/ModuleTypes.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/frames/FrameCodes.h"
#include "qln/modules/module/RunStatus.h"

using namespace QLN_NAMESPACE;
using namespace qln_test;

namespace {

constexpr double kEps = 1.1920929e-7;  // float epsilon

struct LpcTest : ::testing::Test {
  void SetUp() override { loadCatalogue(); }
  LpcRig rig;
};

// Windowed samples in double, as the analysis forms them: the float product of window and
// sample.
std::vector<double> windowedFrame(SWindow const& w, DataFrame const& f, int L) {
  std::vector<double> wx(L);
  for (int i = 0; i < L; ++i) wx[i] = static_cast<double>(w.window()[i] * f.mBD[i]);
  return wx;
}

}  // namespace

TEST_F(LpcTest, TheFourTypesSetUpOneLpcModuleEach) {
  struct Case {
    char const* type;
    bool dap, inverse;
  };
  int const N = 1024;
  for (Case c : {Case{"lpc", false, false}, Case{"dap", true, false}, Case{"lpc_inv", false, true},
                 Case{"dap_inv", true, true}}) {
    SCOPED_TRACE(c.type);
    rig.build(c.type, N, {1024});
    Lpc& l = rig.lpc();
    EXPECT_EQ(l.mlDoDap, c.dap);
    EXPECT_EQ(l.mlInverse, c.inverse);
    EXPECT_EQ(rig.shell->mType, eLpc);
    EXPECT_STREQ(rig.shell->mName, "LPC analysis module");
    EXPECT_STREQ(rig.shell->mRunLabel, "run_lpc");
    EXPECT_EQ(rig.shell->mSex, Module::hetero) << "a time input keeps the factory's kind";
    EXPECT_EQ(l.mOutCode, eLinAmpPhase);
    EXPECT_TRUE(l.mlOwnWindow);
    EXPECT_EQ(l.mSpectrum.size(), N / 2 + 1);
    EXPECT_EQ(l.mSpectrumAmp.size(), N / 2 + 1);
    EXPECT_EQ(l.mSpectrumAmp.stride(), 2);
    ASSERT_NE(l.mEnvProc, nullptr);
    // The output: 513 amplitude/phase pairs with an extended header, and one bin frequency more.
    DataFrame& out = rig.out();
    EXPECT_EQ(out.mBD.size(), N + 2);
    EXPECT_TRUE(out.fhead.mHasExt);
    ASSERT_EQ(out.mFre.size(), N / 2 + 2);
    EXPECT_FLOAT_EQ(out.mFre[N / 2 + 1], float(N / 2 + 1) * float(kLpcRate / N));
    EXPECT_EQ(rig.g->mRawFftMode[0], 0) << "a time input asks nothing of a front module";
  }
  Lpc bare(nullptr, 0);
  EXPECT_NO_THROW(bare.reset()) << "before init there is no envelope processor to reset";
}

TEST_F(LpcTest, BehindTheFrontModuleTheAnalysisTakesItsWindowedSignal) {
  rig.build("lpc", 512, {512}, true, [](ParametresAnalyseur&) {});
  rig.g->mRawFftMode[0] |= eReqSignalIfEnv;
  rig.shell->connect(rig.fft->mOutput);
  EXPECT_FALSE(rig.lpc().mlOwnWindow);
  EXPECT_EQ(rig.shell->mSex, Module::bi);
  EXPECT_EQ(rig.g->mRawFftMode[0] & (eReqSignal | eReqSignalIfEnv), eReqSignal);
}

TEST_F(LpcTest, ReportShowsTheSettingsWithTheTableBackInHz) {
  auto table = [](ParametresAnalyseur& pa) {
    float const hz[2][3] = {{0, 500, 3000}, {40, 60, 120}};
    pa.mStabAr.resize(2, 3);
    for (int j = 0; j < 3; ++j) pa.mStabAr(0, j) = hz[0][j], pa.mStabAr(1, j) = hz[1][j];
    pa.mDapParam = 0.5f;
  };
  rig.build("dap", 1024, {1024}, false, table);
  // Connected twice (a rebuilt chain): the radians come from the Hz again, not twice.
  rig.shell->connect(rig.time.get());
  EXPECT_NEAR(rig.lpc().mStabRad(0, 1), 500 * 2 * kPi / kLpcRate, 1e-6);
  EXPECT_NEAR(rig.lpc().mStabRad(1, 2), 120 * 2 * kPi / kLpcRate, 1e-6);
  ErrfileCapture capture;
  rig.lpc().fct_print(rig.shell.get());
  std::string const s = capture.take();
  // The items in their order, the table's entries by column.
  size_t at = 0;
  for (char const* text :
       {"\nLPC analysis\n", "window type", "hanning", "discrete all-pole", "FFT size", "1024", "bins", "513",
        "LPC coefficients", "linear amplitude and phase", "stabilisation", "0.000000 Hz, 40.000000 Hz",
        "500.000000 Hz, 60.000000 Hz", "3000.000000 Hz, 120.000000 Hz", "DC from f0", "0.500000"}) {
    size_t const found = s.find(text, at);
    ASSERT_NE(found, std::string::npos) << text << " after " << at << " in\n" << s;
    at = found + 1;
  }
  // An empty order text prints the default, which the handler keeps as its text.
  EXPECT_NE(s.find(paramLine("LPC coefficients : 30")), std::string::npos) << s;
  EXPECT_EQ(rig.lpc().mOrder.text(), "30");

  rig.build("lpc_inv", 512, {512});
  rig.lpc().fct_print(rig.shell.get());
  std::string const plain = capture.take();
  EXPECT_NE(plain.find(paramLine("stabilisation : off")), std::string::npos) << plain;
  EXPECT_EQ(plain.find("stabilisation point"), std::string::npos);
  EXPECT_EQ(plain.find("DC from f0"), std::string::npos);
}

TEST_F(LpcTest, EnvelopeIsTheGainOverThePolynomialAndTheInverseItsReciprocal) {
  struct Case {
    char const* label;
    int N, p, window, frame;
    bool front, specNorm;
  } const cases[] = {
      {"N 512, p 30: direct sums", 512, 30, 512, 512, false, false},
      {"N 512, p 60: through the FFT", 512, 60, 512, 512, false, false},
      {"window longer than the frame", 1024, 20, 1024, 600, false, false},
      {"behind the front module", 512, 60, 400, 400, true, false},
      {"spectral normalisation", 512, 12, 512, 512, false, true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<double> const x = gaussianNoise(4096, 17u + c.p, 0.25);
    std::vector<std::vector<float>> amps, phases;
    for (char const* type : {"lpc", "lpc_inv"}) {
      SCOPED_TRACE(type);
      rig.build(type, c.N, {c.window}, c.front, [&](ParametresAnalyseur& pa) {
        pa.mLpcOrder = std::to_string(c.p);
        pa.mDataOutFlagGiven = true;
        pa.mNs = c.specNorm;
        pa.mOutIsData = c.specNorm;
      });
      ASSERT_EQ(rig.step(x, 100, c.frame), ISACTIV);
      Lpc& l = rig.lpc();
      SWindow const& w = rig.g->mWindows[0][0];
      int const L = std::min(c.window, c.frame);
      DirectModel const m = directModel(windowedFrame(w, *rig.time, L), c.p);
      // The autocorrelation of either road: the FFT's rounding is eps log2(M) of the power.
      int const M = lorvek::sig_proc::lpc_fft_size(L, c.p);
      EXPECT_EQ(M / c.p > 19, c.p == 30 || c.p == 20 || c.p == 12);
      ASSERT_EQ(l.mAutocorr.size(), c.p + 1);
      for (int k = 0; k <= c.p; ++k) ASSERT_NEAR(l.mAutocorr[k], m.r[k], 1e-14 * m.r[0] * std::log2(M)) << k;
      ASSERT_EQ(l.mCoeffs.size(), c.p + 1);
      // White noise under a smooth window: a well-conditioned system, so the coefficients
      // follow the autocorrelation to about its relative error.
      for (int k = 0; k <= c.p; ++k) ASSERT_NEAR(l.mCoeffs[k], m.a[k], 1e-9) << k;

      DataFrame const& out = rig.out();
      float const nf = w.normfact();
      EXPECT_EQ(out.fhead.mWinNormFact, nf);
      double const gain = std::sqrt(m.E * c.N) * (c.specNorm ? nf : 1.0);
      // The coefficient record: a0 replaced by the gain.
      ASSERT_EQ(out.fhead.mTransDetState, 2);
      ASSERT_EQ(out.fhead.mSpecInfo.size(), c.p + 1);
      EXPECT_NEAR(out.fhead.mSpecInfo[0], gain, 4 * kEps * gain);
      for (int k = 1; k <= c.p; ++k) EXPECT_FLOAT_EQ(out.fhead.mSpecInfo[k], float(m.a[k]));

      // |A| comes from a float FFT of the coefficients: its error is within
      // 2 eps (log2 N + 1) sum |a_n|, and that over |A| bounds the relative amplitude error
      // and the phase error.
      double sumAbs = 0;
      for (double v : m.a) sumAbs += std::fabs(v);
      double const delta = 2 * kEps * (std::log2(c.N) + 1) * sumAbs;
      bool const inverse = std::string(type) == "lpc_inv";
      amps.emplace_back();
      phases.emplace_back();
      for (int k = 0; k <= c.N / 2; ++k) {
        std::complex<double> const A = polyAt(m.a, k, c.N);
        double const rel = delta / std::abs(A) + 4 * kEps;
        double const want = inverse ? std::abs(A) / gain : gain / std::abs(A);
        ASSERT_NEAR(out.mAmp[k], want, rel * want) << k;
        double const phase = inverse ? std::arg(A) : -std::arg(A);
        ASSERT_LE(std::fabs(out.mPha[k]), 3.1415927f) << k;
        ASSERT_NEAR(wrap(out.mPha[k] - phase), 0.0, delta / std::abs(A) + 1e-6) << k;
        amps.back().push_back(out.mAmp[k]);
        phases.back().push_back(out.mPha[k]);
      }
    }
    // The inverse filter is the envelope's reciprocal: the same float |A| on both sides, so
    // only the two divisions round; its phases are the envelope's negated.
    for (size_t k = 0; k < amps[0].size(); ++k) {
      ASSERT_NEAR(double(amps[0][k]) * amps[1][k], 1.0, 8 * kEps) << k;
      ASSERT_NEAR(wrap(phases[0][k] + phases[1][k]), 0.0, 4 * kEps) << k;
    }
  }
}

TEST_F(LpcTest, SilentFramesGiveZerosOrAFlatResponse) {
  struct Case {
    char const* type;
    bool noGain;
    int status;
    float amp;
  };
  int const N = 256, p = 10;
  std::vector<double> const silence(N, 0.0);
  std::vector<double> const noise = gaussianNoise(N, 3);
  for (Case c : {Case{"lpc", false, ISZERO, 0.0f}, Case{"lpc_inv", false, ISACTIV, 1.0f},
                 Case{"lpc", true, ISACTIV, 1.0f}}) {
    for (bool flagged : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.type << (c.noGain ? " truelpc" : "") << (flagged ? " flagged" : " zeros"));
      rig.build(c.type, N, {N}, false, [&](ParametresAnalyseur& pa) {
        pa.mLpcOrder = std::to_string(p);
        pa.mTrueLpc = c.noGain;
        pa.mDataOutFlagGiven = true;
      });
      // A flagged frame is silent whatever its samples hold.
      cutFrame(*rig.time, flagged ? noise : silence, 0, N, kLpcRate, 64);
      rig.time->mIsZero = flagged;
      rig.out().mBD.fill(5.0f);
      ASSERT_EQ(rig.stepPrepared(), c.status);
      DataFrame const& out = rig.out();
      EXPECT_EQ(out.mIsZero, c.status == ISZERO);
      for (int k = 0; k <= N / 2; ++k) {
        ASSERT_EQ(out.mAmp[k], c.amp) << k;
        ASSERT_EQ(out.mPha[k], 0.0f) << k;
      }
      if (c.status == ISZERO) {
        EXPECT_EQ(out.fhead.mTransDetState, 2);
        ASSERT_EQ(out.fhead.mSpecInfo.size(), p + 1);
        for (float v : out.fhead.mSpecInfo) EXPECT_EQ(v, 0.0f);
      }
    }
  }
}

TEST_F(LpcTest, TheOrderStaysWithinTheTransform) {
  struct Case {
    char const* order;
    int p;
  };
  int const N = 256;
  std::vector<double> const x = gaussianNoise(N, 5);
  for (Case c : {Case{"5000", N - 1}, Case{"255.9", N - 1}, Case{"254.7", 254}, Case{"0.5", 0}, Case{"-3", 0}}) {
    SCOPED_TRACE(c.order);
    rig.build("lpc", N, {N}, false, [&](ParametresAnalyseur& pa) {
      pa.mLpcOrder = c.order;
      pa.mDataOutFlagGiven = true;
    });
    ASSERT_EQ(rig.step(x, 0, N), ISACTIV);
    ASSERT_EQ(rig.lpc().mCoeffs.size(), c.p + 1);
    ASSERT_EQ(rig.out().fhead.mSpecInfo.size(), c.p + 1);
    if (c.p == 0) {
      // A(z) = 1: a flat envelope at the level sqrt(r0 N), phases 0.
      DirectModel const m = directModel(windowedFrame(rig.g->mWindows[0][0], *rig.time, N), 0);
      for (int k = 0; k <= N / 2; ++k) {
        ASSERT_NEAR(rig.out().mAmp[k], std::sqrt(m.r[0] * N), 4 * kEps * std::sqrt(m.r[0] * N)) << k;
        ASSERT_EQ(rig.out().mPha[k], 0.0f);
      }
    }
    for (int k = 0; k <= N / 2; ++k) ASSERT_TRUE(std::isfinite(rig.out().mAmp[k])) << k;
  }
}

TEST_F(LpcTest, AModelZeroOnABinIsLimitedAndWarnedOnceAndNoGainGivesZero) {
  int const N = 64;
  std::vector<double> const x = gaussianNoise(N, 9);
  Lpc::sZeroWarnEnvelope = false;
  Lpc::sZeroWarnInverse = false;
  ErrfileCapture capture;
  struct Case {
    char const* type;
    double E;
    float dc;  // at the zero
  };
  // A = 1 - z^-1 vanishes at DC. With E = 1 the gain 8 over the floor 1e-5 of |A|, 100 dB above
  // the envelope's mean level (its log mean is the gain's); with E = 0 (no gain) 0, not 0/0; the
  // inverse is 0 there.
  float const limit = static_cast<float>(8.0 / double(1e-5f));
  EXPECT_NEAR(limit, 8e5, 1.0);
  for (Case c : {Case{"lpc", 1.0, limit}, Case{"lpc", 0.0, 0.0f},
                 Case{"lpc_inv", 1.0, 0.0f}, Case{"lpc_inv", 0.0, 0.0f}}) {
    SCOPED_TRACE(testing::Message() << c.type << " E " << c.E);
    rig.build(c.type, N, {N});
    rig.step(x, 0, N);
    Lpc& l = rig.lpc();
    l.mCoeffs.resize(2);
    l.mCoeffs[0] = 1.0, l.mCoeffs[1] = -1.0;
    l.writeEnvelope(*rig.time, rig.out(), &rig.g->mWindows[0][0], c.E, 1.0f);
    EXPECT_EQ(rig.out().mAmp[0], c.dc);
    for (int k = 1; k <= N / 2; ++k) {
      double const A = 2 * std::sin(kPi * k / N);
      double const want = c.E == 0 ? 0.0 : std::string(c.type) == "lpc" ? 8 / A : A / 8;
      ASSERT_NEAR(rig.out().mAmp[k], want, 1e-5 * want) << k;
    }
  }
  // One warning per output form for the whole process.
  std::string const s = capture.take();
  size_t const first = s.find("zero on a bin");
  ASSERT_NE(first, std::string::npos) << s;
  size_t const second = s.find("zero on a bin", first + 1);
  ASSERT_NE(second, std::string::npos) << s;
  EXPECT_EQ(s.find("zero on a bin", second + 1), std::string::npos) << s;
  EXPECT_TRUE(Lpc::sZeroWarnEnvelope && Lpc::sZeroWarnInverse);
}

TEST_F(LpcTest, EnvelopeScalingCases) {
  int const N = 256;
  std::vector<double> const x = gaussianNoise(N, 11);
  struct Case {
    char const* r1;
    char const* r2;
    bool specNorm;
  };
  float const E = 3.0f, nf = 0.25f;
  for (Case c : {Case{"1", "1", false}, Case{"1", "1", true}, Case{"-1", "-1", false}, Case{"-1", "-1", true},
                 Case{"0", "0", false}, Case{"2", "1", false}}) {
    SCOPED_TRACE(testing::Message() << c.r1 << " " << c.r2 << (c.specNorm ? " normalised" : ""));
    rig.build("lpc", N, {N}, false, [&](ParametresAnalyseur& pa) {
      pa.mLpcOrder = "8";
      pa.mEnvScalPar = c.r1;
      pa.mEnvScalPar2 = c.r2;
      pa.mNs = pa.mOutIsData = c.specNorm;
    });
    ASSERT_TRUE(rig.lpc().scalingOn());
    rig.step(x, 0, N);
    DataFrame& out = rig.out();
    out.fhead.mWinNormFact = nf;
    // A zero amplitude at bin 3 and a known phase everywhere.
    std::vector<double> a, ph;
    for (int k = 0; k <= N / 2; ++k) {
      if (k == 3) out.mAmp[k] = 0.0f;
      out.mPha[k] = 0.001f * k;
      a.push_back(out.mAmp[k]);
      ph.push_back(out.mPha[k]);
    }
    rig.lpc().scaleEnvelope(&out, E);
    double const s = std::sqrt(double(E)) / (c.specNorm ? nf : 1.0);
    std::string const r1 = c.r1;
    for (int k = 0; k <= N / 2; ++k) {
      if (r1 == "2") continue;
      double const want = r1 == "1" ? a[k] * s : r1 == "0" ? 1.0 : 1.0 / (std::max(a[k], double(FLT_MIN)) * s);
      ASSERT_NEAR(out.mAmp[k], want, 4 * kEps * want) << k;
      ASSERT_EQ(out.mPha[k], float(ph[k])) << "the special cases keep the phases";
    }
    if (r1 != "2") continue;
    // The general case: x' = 2 (x - m) + (m + ln sqrt E), so a' / a^2 is one constant for
    // every bin, with a zero amplitude entering as eps; the phases are doubled.
    double const ratio = out.mAmp[0] / (a[0] * a[0]);
    for (int k = 0; k <= N / 2; ++k) {
      double const ak = std::max(a[k], kEps);
      // Logarithm and exponential in float: 2 ln a within a few eps |ln a| absolute.
      double const tol = 8 * kEps * (1 + 2 * std::fabs(std::log(ak)));
      ASSERT_NEAR(std::log(out.mAmp[k] / (ak * ak)), std::log(ratio), tol) << k;
      ASSERT_FLOAT_EQ(out.mPha[k], float(2 * ph[k])) << k;
    }
  }
}

// A dynamic scaling model whose factors are 1 above and below the smoothed envelope leaves
// every deviation as it is: the envelope comes out times sqrt(E) (over the window factor with
// spectral normalisation), and the dynamic road negates the phases. Log and exp are taken in
// float: the ratio holds to a few eps (1 + |ln a|).
TEST_F(LpcTest, DynamicScalingWithUnitFactors) {
  int const N = 256;
  std::string const path = ::testing::TempDir() + "lpc_dynscale_unit.txt";
  {
    std::ofstream f(path);
    f << "2\n0.0 0 1 1 4000 1 1\n";
  }
  std::vector<double> const x = gaussianNoise(N, 12);
  float const E = 3.0f, nf = 0.25f;
  for (bool specNorm : {false, true}) {
    SCOPED_TRACE(specNorm ? "normalised" : "plain");
    rig.build("lpc", N, {N}, false, [&](ParametresAnalyseur& pa) {
      pa.mLpcOrder = "8";
      pa.mEnvScal = EnvScalingBase::MeanEnv_Dynamic;
      pa.mEnvScalPar = path;
      pa.mNs = pa.mOutIsData = specNorm;
    });
    ASSERT_TRUE(rig.lpc().scalingOn());
    rig.step(x, 0, N);
    DataFrame& out = rig.out();
    out.fhead.mWinNormFact = nf;
    std::vector<double> a, ph;
    for (int k = 0; k <= N / 2; ++k) {
      out.mPha[k] = 0.001f * k - 0.05f;
      a.push_back(out.mAmp[k]);
      ph.push_back(out.mPha[k]);
    }
    rig.lpc().scaleEnvelope(&out, E);
    double const g = std::sqrt(double(E)) / (specNorm ? nf : 1.0);
    for (int k = 0; k <= N / 2; ++k) {
      double const tol = 8 * kEps * (1 + std::fabs(std::log(a[k])));
      ASSERT_NEAR(std::log(out.mAmp[k] / (a[k] * g)), 0.0, tol) << k;
      ASSERT_EQ(out.mPha[k], float(-ph[k])) << k;
    }
  }
  std::remove(path.c_str());
}
