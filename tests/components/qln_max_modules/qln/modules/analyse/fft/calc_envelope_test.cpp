// The analysis's envelope estimation: the LPC road on the windowed signal of a known
// all-pole process (amplitude and phase of 1/A), the order clamp, the flat model of order 0,
// silent frames on both roads, the phase unwrapping rule, the true-envelope road's checks,
// the cepstrum record of the true-envelope analysis, and the minimum phase rebuilt from a
// log-amplitude envelope.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fft_test_support.h"
#include "qln/core/Globals.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/module/Module_Analyseur.h"

using namespace QLN_NAMESPACE;
using namespace qln_test;

namespace {
constexpr double kRate = 44100.0;
constexpr int kN = 1024;
constexpr int kBins = kN / 2 + 1;
float const kSilence = std::log(1.17549435e-36f);

struct Envelope : ::testing::Test {
  void SetUp() override {
    loadCatalogue();
    g = std::make_unique<Globals>();
    g->mNumChannels = 1;
    g->flag.mFlagTrans = true;  // an instance that transposes keeps its envelope processor
  }
  ParametresAnalyseur& pa() { return g->mAnalyse[0]; }
  Fft& make(bool phase = true) {
    pa().mFftSize = kN;
    pa().mAnaCode = 512;  // amplitudes and phases
    pa().mEnvP = phase;
    shell.reset(new_fft(&pa(), g.get(), 0, 0));
    Fft& f = *static_cast<Fft*>(shell->mMethod);
    f.mSampleRate = kRate;
    EXPECT_TRUE(f.mEnvProc);
    return f;
  }
  std::unique_ptr<Globals> g;
  std::unique_ptr<Module_Analyseur> shell;
};

// A(e^jw) of the polynomial a at bin k of kN.
std::complex<double> polyAt(std::vector<double> const& a, int k) {
  std::complex<double> s = 0.0;
  for (size_t j = 0; j < a.size(); ++j) s += a[j] * std::polar(1.0, -2.0 * M_PI * k * double(j) / kN);
  return s;
}

// Two resonances (700 and 2600 Hz, radii 0.97 and 0.9): a minimum-phase A of order 4.
std::vector<double> resonances() {
  std::vector<double> a{1.0};
  for (auto [f, r] : {std::pair{700.0, 0.97}, std::pair{2600.0, 0.9}}) {
    double const c = -2 * r * std::cos(2 * M_PI * f / kRate), d = r * r;
    std::vector<double> n(a.size() + 2, 0.0);
    for (size_t i = 0; i < a.size(); ++i) {
      n[i] += a[i];
      n[i + 1] += c * a[i];
      n[i + 2] += d * a[i];
    }
    a = n;
  }
  return a;
}

double wrapped(double x) { return x - 2 * M_PI * std::round(x / (2 * M_PI)); }

template <class F>
std::string errorTextOf(F const& f) {
  try {
    f();
  } catch (QLNError const& e) {
    return e.what();
  }
  return "";
}
}  // namespace

TEST_F(Envelope, LpcRoadOnAKnownAllPoleProcess) {
  pa().mLpcOrder = "4";
  Fft& f = make();
  // The impulse response of 1/A over the whole frame (it decays to 0.97^1024 ~ 3e-14): its
  // autocorrelation's normal equations are solved by A with prediction error 1/N, so the
  // envelope is ln(sqrt(N / N) / |A|) = -ln|A| and its phase -arg A.
  std::vector<double> const a = resonances();
  LorvekVectorDC<float> amp(kN), phase;
  std::vector<double> h(kN, 0.0);
  for (int n = 0; n < kN; ++n) {
    double v = n == 0 ? 1.0 : 0.0;
    for (size_t k = 1; k < a.size() && k <= size_t(n); ++k) v -= a[k] * h[n - k];
    h[n] = v;
    amp[n] = static_cast<float>(v);
  }
  AnaFrame frame;
  f.calcEnvelope(&frame, amp, phase);
  ASSERT_EQ(amp.size(), kBins);
  ASSERT_EQ(phase.size(), kBins);
  EXPECT_EQ(phase[kBins - 1], 0.0f);
  // The float transform of the coefficients errs by about eps log2(N) sum|a| in A; relative
  // to the smallest |A| that bounds the error of ln|A| and of arg A.
  double sum = 0, smallest = 1e9;
  for (double c : a) sum += std::fabs(c);
  for (int k = 0; k < kBins; ++k) smallest = std::min(smallest, std::abs(polyAt(a, k)));
  double const tol = 4 * 1.19e-7 * std::log2(kN) * sum / smallest;
  double worstAmp = 0, worstPhase = 0, worstStep = 0;
  for (int k = 0; k < kBins; ++k) {
    std::complex<double> const A = polyAt(a, k);
    worstAmp = std::max(worstAmp, std::fabs(amp[k] + std::log(std::abs(A))));
    if (k < kBins - 1) worstPhase = std::max(worstPhase, std::fabs(wrapped(phase[k] + std::arg(A))));
    if (k > 0) worstStep = std::max(worstStep, double(std::fabs(phase[k] - phase[k - 1])));
  }
  EXPECT_LT(worstAmp, tol) << "tolerance " << tol;
  EXPECT_LT(worstPhase, tol);
  EXPECT_LE(worstStep, M_PI);  // unwrapped
  EXPECT_NEAR(f.mEnvCoefs[1], a[1], 1e-6);  // the signal arrives in float
}

TEST_F(Envelope, OrderClampFlatModelAndSilence) {
  Fft& f = make();
  struct Case {
    float v;
    int p;
  } const cases[] = {{-3.0f, 0}, {0.9f, 0}, {2.7f, 2}, {5000.0f, kN - 1}, {1e30f, kN - 1},
                     {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (Case c : cases) EXPECT_EQ(f.clampLpcOrder(c.v), c.p) << c.v;
  AnaFrame frame;
  LorvekVectorDC<float> silent(512, 0.0f), sp;
  f.calcEnvelope(&frame, silent, sp);  // prediction error 0: the silence level, not -inf
  for (int k = 0; k < kBins; ++k) ASSERT_EQ(silent[k], kSilence) << k;
  EXPECT_FLOAT_EQ(kSilence, -82.731377f);

  pa().mLpcOrder = "0";
  Fft& flat = make();  // replaces the analysis above
  LorvekVectorDC<float> amp(512, 0.5f), phase;
  flat.calcEnvelope(&frame, amp, phase);  // g = 0.25: 0.5 ln(0.25 N) in every bin
  float const h = static_cast<float>(0.5 * std::log(0.25 * kN));
  for (int k = 0; k < kBins; ++k) ASSERT_FLOAT_EQ(amp[k], h) << k;
  for (int k = 0; k < kBins; ++k) ASSERT_EQ(phase[k], 0.0f) << k;

}

TEST_F(Envelope, UnwrapKeepsAJumpOfExactlyPi) {
  LorvekVectorDC<float> p(4);
  p[0] = 0.0f;
  p[1] = 3.1415927f;        // exactly the threshold: kept
  p[2] = 3.1415927f - 6.5f; // -6.5 from the previous output: one turn up
  p[3] = -0.6f;             // 3.5 below the previous output: one turn up again
  Fft::unwrapEnvelopePhase(p);
  EXPECT_EQ(p[1], 3.1415927f);
  EXPECT_FLOAT_EQ(p[2], 3.1415927f - 6.5f + 6.2831855f);
  EXPECT_FLOAT_EQ(p[3], -0.6f + 6.2831855f);
}

TEST_F(Envelope, TrueEnvelopeRoadFrameHandling) {
  pa().mEnvCode = 267;
  pa().mTrueEnv = true;
  Fft& f = make();
  ASSERT_TRUE(f.mTrueEnv);
  AnaFrame frame;
  frame.fhead.mWindowSize = 800;
  frame.fhead.mVUF = 4410.0;
  LorvekVectorDC<float> amp(kBins, 0.0f), phase(7, 3.0f);
  f.calcEnvelope(&frame, amp, phase);  // nothing above the floor: silence
  EXPECT_EQ(f.mTrueEnv->mWindowLength, 800);
  EXPECT_DOUBLE_EQ(f.mTrueEnv->mVoicedFraction, 0.2);
  ASSERT_EQ(amp.size(), kBins);
  ASSERT_EQ(phase.size(), kBins);
  for (int k = 0; k < kBins; ++k) ASSERT_EQ(amp[k], kSilence);
  for (int k = 0; k < kBins; ++k) ASSERT_EQ(phase[k], 0.0f);

  frame.fhead.mVUF = -1.0;
  LorvekVectorDC<float> empty;
  EXPECT_THROW(f.calcEnvelope(&frame, empty, phase), lorvek::error);
  EXPECT_DOUBLE_EQ(f.mTrueEnv->mVoicedFraction, 1.0);  // set before any test

  f.mTEnvOrderAuto = true;
  frame.fhead.mF0 = -1.0;
  LorvekVectorDC<float> tone(kBins, 1.0f);
  EXPECT_NE(errorTextOf([&] { f.calcEnvelope(&frame, tone, phase); })
                .find("calcEnvelope:: parameter error:: automatic envelope order selection can only be used if -F0 is "
                      "known, you should specify a F0 bpf on the command line."),
            std::string::npos);
}

// A frame is silent when the first maximum of its spectrum does not pass the floor: nothing
// above it, or a NaN first value (that maximum); a NaN elsewhere is passed over, and a single
// value above the floor anywhere, the last bin too, makes an envelope.
TEST_F(Envelope, TrueEnvelopeSilenceIsTheFirstMaximumAtTheFloor) {
  pa().mEnvCode = 267;
  pa().mTrueEnv = true;
  Fft& f = make();
  ASSERT_TRUE(f.mTrueEnv);
  float const floor = 1.17549435e-36f, nan = std::numeric_limits<float>::quiet_NaN();
  float const inf = std::numeric_limits<float>::infinity();
  struct Case {
    char const* name;
    float rest;                            // every bin but those set
    std::vector<std::pair<int, float>> set;  // (bin, value)
    bool silent;
  } const cases[] = {
      {"zeros", 0.0f, {}, true},
      {"all at the floor", floor, {}, true},
      {"negative and -inf", -1.0f, {{7, -inf}}, true},
      {"last bin just above", floor, {{kBins - 1, std::nextafter(floor, 1.0f)}}, false},
      {"+inf in the middle", 0.0f, {{100, inf}}, false},
      {"NaN first, loud rest", 1.0f, {{0, nan}}, true},
      {"NaN inside, one loud bin", 0.0f, {{300, nan}, {kBins - 1, 1.0f}}, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    AnaFrame frame;
    frame.fhead.mWindowSize = kN;
    frame.fhead.mVUF = -1.0;
    LorvekVectorDC<float> amp(kBins, c.rest), phase;
    for (auto const& [bin, value] : c.set) amp[bin] = value;
    f.mTrueEnv->mCepstrum.clear();  // an estimation leaves its cepstrum, the silence road none
    f.calcEnvelope(&frame, amp, phase);
    ASSERT_EQ(amp.size(), kBins);
    EXPECT_EQ(f.mTrueEnv->mCepstrum.empty(), c.silent);
    if (c.silent) {
      for (int k = 0; k < kBins; ++k) ASSERT_EQ(amp[k], kSilence) << k;
    }
  }
}

// The cepstrum record belongs to the true-envelope analysis: written on the true-envelope road
// when the analysis is one, never by the all-pole road and never for a frame that ends in
// silence (the analysis records those itself).
TEST_F(Envelope, CepstrumRecordOnlyForTheTrueEnvelopeAnalysis) {
  struct Case {
    int method;
    bool isTEnv;
    bool silent;
    bool written;
  } const cases[] = {{267, true, false, true},  {267, false, false, false}, {267, true, true, false},
                     {260, true, false, false}, {260, false, false, false}};
  float const level = 2.0f;  // a flat spectrum: its cepstrum is (ln 2, 0, ...)
  for (Case c : cases) {
    SCOPED_TRACE(testing::Message() << "method " << c.method << " tenv " << c.isTEnv << " silent " << c.silent);
    pa().mEnvCode = c.method;
    pa().mTrueEnv = c.method == 267;
    pa().mLpcOrder = "4";
    Fft& f = make();
    f.mIsTEnv = c.isTEnv;
    if (f.mTrueEnv) {  // the estimator's share of the connection
      f.mTrueEnv->setSamplePeriod(static_cast<float>(1000.0 / kRate));
      f.mTrueEnv->mWindowLength = kN;
      f.mTrueEnv->init(f.mTEnvOrder, kN);
      ASSERT_TRUE(f.mTrueEnvPlans.prepare(kN));
      f.mTrueEnv->reserve(kN);
    }
    AnaFrame frame;
    frame.fhead.mWindowSize = kN;
    frame.fhead.mVUF = -1.0;
    frame.fhead.mTransDetState = 7;  // an earlier stage's record
    frame.fhead.mSpecInfo.resize(3, 7.0f);
    LorvekVectorDC<float> amp(c.method == 267 ? kBins : kN, c.silent ? 0.0f : level), phase;
    f.calcEnvelope(&frame, amp, phase);
    LorvekVectorDC<float> const& rec = frame.fhead.mSpecInfo;
    if (!c.written) {
      EXPECT_EQ(frame.fhead.mTransDetState, 7);
      ASSERT_EQ(rec.size(), 3);
      for (float v : rec) EXPECT_EQ(v, 7.0f);
      continue;
    }
    EXPECT_EQ(frame.fhead.mTransDetState, 3);
    // c0 .. c_q, q the order the estimator used (widened from 30 under the default lifter).
    EXPECT_GE(f.mTrueEnv->mCepOrder, f.mTEnvOrder);
    ASSERT_EQ(rec.size(), f.mTrueEnv->mCepOrder + 1);
    EXPECT_EQ(rec.is_column(), f.mTrueEnv->mCepstrum.is_column());
    // Float transforms of a flat spectrum at N 1024 err by a few eps times log2 N.
    EXPECT_NEAR(rec[0], std::log(level), 1e-5);
    for (int k = 1; k < rec.size(); ++k) EXPECT_NEAR(rec[k], 0.0f, 1e-5) << k;
    for (int k = 0; k < kBins; ++k) ASSERT_NEAR(amp[k], std::log(level), 1e-5) << k;
  }
}

TEST_F(Envelope, MinimumPhaseOfAKnownAllPoleEnvelope) {
  Fft& f = make();
  std::vector<double> const a = resonances();
  LorvekVectorDC<float> logAmp(kBins), phase;
  for (int k = 0; k < kBins; ++k) logAmp[k] = static_cast<float>(-std::log(std::abs(polyAt(a, k))));
  f.minimumPhaseOfEnvelope(logAmp, phase);
  ASSERT_EQ(phase.size(), kBins);
  EXPECT_EQ(phase[0], 0.0f);
  EXPECT_EQ(phase[kBins - 1], 0.0f);
  double worst = 0;
  for (int k = 0; k < kBins; ++k) worst = std::max(worst, std::fabs(wrapped(phase[k] + std::arg(polyAt(a, k)))));
  // The cepstrum of poles of radius 0.97 decays as 0.97^n: folded at N/2 = 512 the aliasing
  // is 0.97^512 ~ 2e-7; float transforms of size 1024 keep the rest near 1e-5.
  EXPECT_LT(worst, 0.01);
}
