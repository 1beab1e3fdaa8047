// The true-envelope analysis method: its factory and set-up (inverse variant, encodings, LSF
// start points, the order check), and its frame step on prepared envelope frames: linear and
// inverse amplitudes, phases, the line-spectral-frequency record against known all-pole
// envelopes for both methods, and the cepstrum record.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../fft/fft_test_support.h"
#include "lorvek/lorvek_lsf.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/modules/analyse/tenv/TEnv.h"
#include "qln/modules/analyse/tenv/tenv_factory.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/module/Module_Analyseur.h"
#include "qln/modules/module/RunStatus.h"

using namespace QLN_NAMESPACE;
using namespace qln_test;

namespace {

constexpr double kRate = 44100.0;

struct TEnvMethod : ::testing::Test {
  void SetUp() override {
    loadCatalogue();
    g = std::make_unique<Globals>();
    g->mNumChannels = 1;
    pa().mAnaType = "tenv";
    pa().mTrueEnv = true;
  }
  ParametresAnalyseur& pa() { return g->mAnalyse[0]; }
  TEnv& make(int N, char const* type = "tenv") {
    pa().mAnaType = type;
    pa().mFftSize = N;
    shell.reset(static_cast<Module_Analyseur*>(new_tenv(&pa(), g.get(), 0, 0)));
    TEnv& t = *static_cast<TEnv*>(shell->mMethod);
    t.mSampleRate = kRate;
    return t;
  }
  // The LSF record of order p by `method`.
  TEnv& makeLsf(int N, int p, int method, char const* type = "tenv") {
    pa().mDataOutFlagGiven = true;
    pa().mOutLsf = true;
    pa().mLsfOrder = p;
    pa().mLsfMethod = method;
    return make(N, type);
  }
  std::unique_ptr<Globals> g;
  std::unique_ptr<Module_Analyseur> shell;
};

// An all-pole model: pole pairs (Hz, radius) at 44.1 kHz; by default a vowel's formants.
std::vector<double> vowelPolynomial(std::vector<std::pair<double, double>> const& poles = {
                                        {700.0, 0.9}, {1220.0, 0.88}, {2600.0, 0.85}, {3300.0, 0.8}}) {
  std::vector<double> a{1.0};
  for (auto [f, r] : poles) {
    double const w = 2 * kPi * f / kRate;
    std::vector<double> c(a.size() + 2, 0.0);
    double const t[3] = {1.0, -2 * r * std::cos(w), r * r};
    for (size_t i = 0; i < a.size(); ++i)
      for (int j = 0; j < 3; ++j) c[i + j] += a[i] * t[j];
    a = c;
  }
  return a;
}

std::complex<double> evalA(std::vector<double> const& a, double w) {
  std::complex<double> s = 0;
  for (size_t k = 0; k < a.size(); ++k) s += a[k] * std::polar(1.0, -w * double(k));
  return s;
}

// A frame holding the envelope gain/|A| as log amplitudes (negated for the inverse method's
// input) and 3 arg(1/A) as phases, which leave (-pi, pi).
struct EnvelopeFrame {
  EnvelopeFrame(int N, std::vector<double> const& a, double gain, bool inverse) : f(N + 2, 512, false) {
    f.fhead.mWindowSize = N;
    int const L = N / 2 + 1;
    for (int k = 0; k < L; ++k) {
      std::complex<double> const A = evalA(a, 2 * kPi * k / N);
      double const x = std::log(gain / std::abs(A));
      f.mAmp[k] = static_cast<float>(inverse ? -x : x);
      f.mPha[k] = static_cast<float>(-3.0 * std::arg(A) + 0.01 * k);
    }
  }
  AnaFrame f;
};

std::vector<float> values(VectorSlice<float> const& v) {
  std::vector<float> out(v.size());
  for (int i = 0; i < v.size(); ++i) out[i] = v[i];
  return out;
}

}  // namespace

TEST_F(TEnvMethod, FactoryAndSetUpOfBothVariants) {
  struct Case {
    char const* type;
    int code;
    int inverse;
    int out;
  };
  for (Case c : {Case{"tenv", 256, 0, 512}, Case{"tenv_inv", 256, 1, 512}, Case{"tenv", 1024, 0, 1024},
                 Case{"tenv_inv", 1024, 1, 1024}}) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.code);
    pa().mAnaCode = c.code;
    TEnv& t = make(1024, c.type);
    EXPECT_EQ(shell->mType, 267) << "one module code for both";
    EXPECT_STREQ(shell->mName, "True Envelope analysis module");
    EXPECT_EQ(pa().mAnaCode, c.out);
    EXPECT_EQ(t.mInverse, c.inverse);
    EXPECT_TRUE(t.mIsTEnv);
    EXPECT_EQ(t.mEnvMethod, 267);
    EXPECT_NE(t.mEnvProc, nullptr) << "kept without transposition";
    ASSERT_NE(t.mTrueEnv, nullptr);
    EXPECT_NE(t.mTEnvFftList, nullptr);
    EXPECT_FALSE(t.mOutCoefs);
  }
}

TEST_F(TEnvMethod, SettingsAndLsfStartPoints) {
  struct Case {
    int p;
    std::vector<double> start;
  };
  for (Case const& c : {Case{4, {-1.0, 1.0}}, Case{11, {-1.6, -0.8, 0.0, 0.8, 1.6}}, Case{1, {}}, Case{0, {}},
                        Case{-3, {}}}) {
    SCOPED_TRACE(c.p);
    TEnv& t = makeLsf(1024, c.p, 2);
    EXPECT_TRUE(t.mOutCoefs);
    EXPECT_TRUE(t.mOutLSF);
    EXPECT_EQ(t.mLSFOrder, c.p);
    EXPECT_EQ(t.mLSFMethod, 2);
    ASSERT_EQ(t.mvStartP.size(), int(c.start.size()));
    ASSERT_EQ(t.mvStartQ.size(), int(c.start.size()));
    for (size_t k = 0; k < c.start.size(); ++k) {
      EXPECT_NEAR(t.mvStartP[k], c.start[k], 1e-6);  // the inner value is single precision
      EXPECT_EQ(t.mvStartQ[k], t.mvStartP[k]);
    }
  }
}

TEST_F(TEnvMethod, OrderAboveHalfTheFftSizeEndsTheRun) {
  pa().mEnvOrder = 512;
  EXPECT_EQ(make(1024).mTEnvOrder, 512);
  pa().mEnvOrder = 513;
  try {
    make(1024);
    ADD_FAILURE() << "accepted";
  } catch (KernelExitError const& e) {
    EXPECT_EQ(e.getCode(), -42);
    EXPECT_NE(std::string(e.what()).find("513"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("(512)"), std::string::npos) << e.what();
  }
}

TEST_F(TEnvMethod, AmplitudesAndPhasesOfBothVariants) {
  int const N = 1024, L = N / 2 + 1;
  std::vector<double> const a = vowelPolynomial();
  for (bool vector : {true, false}) {
    g->mSseSimple = vector;
    for (bool keep : {false, true}) {
      SCOPED_TRACE(testing::Message() << "vector " << vector << " keep-phase " << keep);
      TEnv& lin = make(N, "tenv");
      lin.mEnvProc->mEnvPreservation = keep;
      EnvelopeFrame e(N, a, 0.5, false);
      e.f.mIsZero = true;
      std::vector<float> const logAmp = values(e.f.mAmp), phase = values(e.f.mPha);
      lin.finishFrame(e.f);
      std::vector<float> const amp = values(e.f.mAmp), pha = values(e.f.mPha);
      EXPECT_FALSE(e.f.mIsZero);

      TEnv& inv = make(N, "tenv_inv");
      inv.mEnvProc->mEnvPreservation = keep;
      EnvelopeFrame ei(N, a, 0.5, false);
      inv.finishFrame(ei.f);
      for (int k = 0; k < L; ++k) {
        // Each exponential within 1e-6 relative (the polynomial form), the product so 2e-6.
        ASSERT_NEAR(amp[k] / std::exp(double(logAmp[k])), 1.0, 1e-6) << k;
        ASSERT_NEAR(double(amp[k]) * ei.f.mAmp[k], 1.0, 2e-6) << "reciprocal at " << k;
        if (!keep) {
          ASSERT_EQ(pha[k], 0.0f);
          ASSERT_EQ(ei.f.mPha[k], 0.0f);
          continue;
        }
        ASSERT_LE(std::fabs(pha[k]), float(kPi)) << k;
        ASSERT_LE(std::fabs(ei.f.mPha[k]), float(kPi)) << k;
        double const want = k == L - 1 ? 0.0 : std::remainder(double(phase[k]), 2 * kPi);
        // The wrap in single precision: a few float steps of values up to 3 pi.
        ASSERT_NEAR(std::remainder(pha[k] - want, 2 * kPi), 0.0, 4e-6) << k;
        ASSERT_NEAR(std::remainder(ei.f.mPha[k] + want, 2 * kPi), 0.0, 4e-6) << "negated at " << k;
      }
      if (keep) {
        EXPECT_EQ(pha[L - 1], 0.0f);
        EXPECT_EQ(ei.f.mPha[L - 1], 0.0f);
      }
    }
  }
}

// The record of an envelope that is exactly all-pole of order p: the record's frequencies are
// those of the polynomial itself and its gain the envelope's, for the envelope and for the
// inverse method given the inverse envelope, by both methods.
TEST_F(TEnvMethod, LsfRecordOfAnAllPoleEnvelope) {
  int const N = 1024;
  // Broad resonances spread over the band: a well-conditioned autocorrelation.
  std::vector<double> const a = vowelPolynomial({{2000.0, 0.5}, {7000.0, 0.45}, {12000.0, 0.5}, {17000.0, 0.4}});
  int const p = static_cast<int>(a.size()) - 1;
  LorvekVector<double> A(p + 1), want;
  for (int k = 0; k <= p; ++k) A[k] = a[k];
  lorvek::sig_proc::poly2lsf_cm(A, want);
  // The envelope's power spectrum bounds the eigenvalues of the autocorrelation matrix: its
  // range is the system's condition number.
  double lo = 1e300, hi = 0;
  for (int k = 0; k <= N / 2; ++k) {
    double const P = 1 / std::norm(evalA(a, 2 * kPi * k / N));
    lo = std::min(lo, P), hi = std::max(hi, P);
  }
  ASSERT_LT(hi / lo, 1e4);
  struct Case {
    char const* type;
    int method;
  };
  for (Case c : {Case{"tenv", 1}, Case{"tenv", 2}, Case{"tenv_inv", 1}, Case{"tenv_inv", 2}}) {
    SCOPED_TRACE(testing::Message() << c.type << " method " << c.method);
    TEnv& t = makeLsf(N, p, c.method, c.type);
    bool const inverse = t.mInverse == 1;
    // Newton warm-starts from frame to frame: the second frame starts at the first's roots.
    for (int frame = 0; frame < 2; ++frame) {
      double const gain = frame == 0 ? 0.02 : 3.0;
      EnvelopeFrame e(N, a, gain, inverse);
      t.finishFrame(e.f);
      LorvekVectorDC<float> const& info = e.f.fhead.mSpecInfo;
      EXPECT_EQ(e.f.fhead.mTransDetState, 4);
      ASSERT_EQ(info.size(), p + 1);
      // The powers carry 1e-6 relative error (float envelope, polynomial exponential); through
      // a system of condition below 1e4 the polynomial moves by less than 1e-2 relative, its
      // roots' angles by well under 1e-3 rad for poles of radius 0.8 to 0.9.
      for (int i = 0; i < p; ++i) EXPECT_NEAR(info[i], want[i], 1e-3) << i;
      EXPECT_NEAR(info[p] / gain, 1.0, 1e-3);
    }
  }
}

TEST_F(TEnvMethod, NewtonAndCompanionMatrixAgreeOnChangingEnvelopes) {
  int const N = 2048, p = 20;
  TEnv& cm = makeLsf(N, p, 1);
  std::vector<std::vector<float>> records;
  auto envelopeAt = [&](int frame) {
    // Formants drifting by a few per cent from frame to frame.
    std::vector<double> a{1.0};
    double const fs[5] = {700, 1220, 2600, 3300, 4500};
    for (int j = 0; j < 5; ++j) {
      double const w = 2 * kPi * fs[j] * (1.0 + 0.03 * std::sin(0.7 * frame + j)) / kRate, r = 0.9 - 0.02 * j;
      std::vector<double> c(a.size() + 2, 0.0);
      double const tt[3] = {1.0, -2 * r * std::cos(w), r * r};
      for (size_t i = 0; i < a.size(); ++i)
        for (int k = 0; k < 3; ++k) c[i + k] += a[i] * tt[k];
      a = c;
    }
    return EnvelopeFrame(N, a, 1.0, false);
  };
  for (int frame = 0; frame < 12; ++frame) {
    EnvelopeFrame e = envelopeAt(frame);
    cm.finishFrame(e.f);
    records.push_back(std::vector<float>(e.f.fhead.mSpecInfo.begin(), e.f.fhead.mSpecInfo.end()));
  }
  TEnv& newton = makeLsf(N, p, 2);
  for (int frame = 0; frame < 12; ++frame) {
    EnvelopeFrame e = envelopeAt(frame);
    newton.finishFrame(e.f);
    ASSERT_EQ(e.f.fhead.mSpecInfo.size(), p + 1);
    for (int i = 0; i <= p; ++i) EXPECT_NEAR(e.f.fhead.mSpecInfo[i], records[frame][i], 1e-5) << frame << " " << i;
  }
}

TEST_F(TEnvMethod, LsfRecordEdgeCases) {
  int const N = 1024;
  std::vector<double> const a = vowelPolynomial();
  // Zero frames: the frequencies of a flat spectrum and gain 0.
  for (int p : {4, 0}) {
    SCOPED_TRACE(p);
    TEnv& t = makeLsf(N, p, 1);
    EnvelopeFrame e(N, a, 1.0, false);
    e.f.mIsZero = true;
    t.finishFrame(e.f);
    ASSERT_EQ(e.f.fhead.mSpecInfo.size(), p + 1);
    for (int i = 0; i < p; ++i) EXPECT_EQ(e.f.fhead.mSpecInfo[i], float((i + 1) * kPi / (p + 1)));
    EXPECT_EQ(e.f.fhead.mSpecInfo[p], 0.0f);
    EXPECT_FALSE(e.f.mIsZero);
  }
  // The order against the window length.
  {
    TEnv& t = makeLsf(N, 10, 1);
    EnvelopeFrame e(N, a, 1.0, false);
    e.f.fhead.mWindowSize = 11;
    EXPECT_NO_THROW(t.writeLsfRecord(e.f));
    e.f.fhead.mWindowSize = 10;
    e.f.fhead.mSpecInfo.clear();
    e.f.fhead.mTransDetState = 0;
    try {
      t.writeLsfRecord(e.f);
      ADD_FAILURE() << "accepted";
    } catch (lorvek::error const& err) {
      EXPECT_STREQ(err.what(),
                   "lorvek error: LSF computation: AR order cannot be bigger than the window length (try to reduce "
                   "the LSF order)");
    }
    EXPECT_EQ(e.f.fhead.mTransDetState, 0) << "nothing of the record written";
  }
  // Method 0: the previous frequencies (none computed yet: zeros) with this frame's gain.
  {
    TEnv& t = makeLsf(N, 10, 0);
    EnvelopeFrame e(N, a, 2.0, false);
    t.finishFrame(e.f);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(e.f.fhead.mSpecInfo[i], 0.0f);
    EXPECT_NEAR(e.f.fhead.mSpecInfo[10] / 2.0, 1.0, 1e-3) << "an order-8 envelope: the same gain at order 10";
    t.mvLSF.fill(0.5);
    EnvelopeFrame e2(N, a, 4.0, false);
    t.finishFrame(e2.f);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(e2.f.fhead.mSpecInfo[i], 0.5f);
    EXPECT_NEAR(e2.f.fhead.mSpecInfo[10] / 4.0, 1.0, 1e-3);
  }
  // An envelope so low that every power underflows: the flat record, not NaN.
  {
    TEnv& t = makeLsf(N, 4, 1);
    EnvelopeFrame e(N, a, 1.0, false);
    for (int k = 0; k < e.f.mAmp.size(); ++k) e.f.mAmp[k] = -60.0f;
    t.finishFrame(e.f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(e.f.fhead.mSpecInfo[i], float((i + 1) * kPi / 5));
    EXPECT_EQ(e.f.fhead.mSpecInfo[4], 0.0f);
  }
  // A NaN start point: Newton diverges and the companion-matrix values serve, silently.
  {
    TEnv& cm = makeLsf(N, 10, 1);
    EnvelopeFrame e(N, a, 1.0, false);
    cm.finishFrame(e.f);
    TEnv& t = makeLsf(N, 10, 2);
    t.mvStartP[2] = std::numeric_limits<double>::quiet_NaN();
    EnvelopeFrame e2(N, a, 1.0, false);
    testing::internal::CaptureStderr();
    t.finishFrame(e2.f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(e2.f.fhead.mSpecInfo.size(), 11);
    for (int i = 0; i <= 10; ++i) EXPECT_EQ(e2.f.fhead.mSpecInfo[i], e.f.fhead.mSpecInfo[i]) << i;
  }
}

TEST_F(TEnvMethod, CepstrumRecord) {
  int const N = 1024;
  std::vector<double> const a = vowelPolynomial();
  pa().mDataOutFlagGiven = true;
  // Zero frames take the order of the frame: in maximum-frequency mode 1 at or above sr/2,
  // N/2 - 1 at or below sr/(N - 2).
  pa().mTrueEnvOrder = "@0@";
  pa().mTrueEnvOrderF0Max = true;
  for (auto [v, q] : {std::pair{30000.0f, 1}, {22050.0f, 1}, {43.0f, 511}, {10.0f, 511}, {441.0f, 50}}) {
    SCOPED_TRACE(v);
    TEnv& t = make(N);
    EnvelopeFrame e(N, a, 1.0, false);
    e.f.fhead.mRtParamIndex.resize(1);
    e.f.fhead.mRtParamIndex[0] = v;
    e.f.fhead.mSpecInfo.resize(3, 7.0f);
    e.f.mIsZero = true;
    t.finishFrame(e.f);
    EXPECT_EQ(e.f.fhead.mTransDetState, 3);
    ASSERT_EQ(e.f.fhead.mSpecInfo.size(), q);
    for (float c : e.f.fhead.mSpecInfo) ASSERT_EQ(c, 0.0f);
  }
  // Other frames: the estimator's cepstrum, with c0 raised by half the log of the energy
  // factor only under envelope scaling.
  pa().mTrueEnvOrder.clear();
  for (bool scaling : {false, true}) {
    SCOPED_TRACE(scaling);
    TEnv& t = make(N);
    if (scaling) {
      t.mEnvProc->mEnvScaling.mText = "1.5";
      t.mEnvProc->mEnvScaling.init_from_local(g->mRtParams, 0, 1.0f);
    }
    t.mTrueEnv->mCepstrum.resize(4);
    for (int k = 0; k < 4; ++k) t.mTrueEnv->mCepstrum[k] = 0.25f * (k + 1);
    EnvelopeFrame e(N, a, 1.0, false);
    e.f.mWinEnergyNorm = 8.0f / 1536.0f;
    t.finishFrame(e.f);
    ASSERT_EQ(e.f.fhead.mSpecInfo.size(), 4);
    EXPECT_EQ(e.f.fhead.mSpecInfo[0], scaling ? 0.25f + 0.5f * std::log(8.0f / 1536.0f) : 0.25f);
    for (int k = 1; k < 4; ++k) EXPECT_EQ(e.f.fhead.mSpecInfo[k], 0.25f * (k + 1));
  }
}

TEST_F(TEnvMethod, EndOfStreamComesBackWithTheFrameUntouched) {
  TEnv& t = make(1024);
  t.mEnvProc->mEnvPreservation = true;
  EnvelopeFrame e(1024, vowelPolynomial(), 1.0, false);
  e.f.mIsZero = true;
  std::vector<float> const amp = values(e.f.mAmp), pha = values(e.f.mPha);
  t.mEOFReached = true;
  EXPECT_EQ(t.run_analysis(nullptr, &e.f), ISEOF);
  EXPECT_EQ(values(e.f.mAmp), amp);
  EXPECT_EQ(values(e.f.mPha), pha);
  EXPECT_TRUE(e.f.mIsZero);
}
