// The analysis's all-pole envelopes beyond plain LPC: the discrete all-pole envelope of a
// harmonic frame, frames without usable harmonics, the stabilisation table on both roads (in
// radians from the record's Hz at connection) and steady frames without allocation.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <vector>

#include "../../../test_support/CountingAllocator.h"
#include "../../../test_support/ErrfileCapture.h"
#include "fft_test_support.h"
#include "libfft/fft_plan_cache.h"
#include "lorvek/lorvek_linalg.h"
#include "qln/core/Globals.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/module/Module_Analyseur.h"

using namespace QLN_NAMESPACE;
using namespace qln_test;
using C = std::complex<double>;

namespace {
constexpr double kRate = 16000.0;
constexpr int kN = 2048;
constexpr int kBins = kN / 2 + 1;

C polyAt(std::vector<double> const& a, double f) {
  C s = 0.0;
  for (size_t k = 0; k < a.size(); ++k) s += a[k] * std::polar(1.0, -2 * M_PI * double(k) * f / kRate);
  return s;
}

// The real polynomial of the conjugate pairs (Hz, radius).
std::vector<double> pairs(std::vector<std::pair<double, double>> const& poles) {
  std::vector<C> c{1.0};
  for (auto const& [f, r] : poles) {
    C const z = std::polar(r, 2 * M_PI * f / kRate);
    for (C const& root : {z, std::conj(z)}) {
      c.push_back(0.0);
      for (size_t j = c.size() - 1; j >= 1; --j) c[j] -= root * c[j - 1];
    }
  }
  std::vector<double> a(c.size());
  for (size_t k = 0; k < c.size(); ++k) a[k] = c[k].real();
  return a;
}

// Five formant-like resonances (Hz, bandwidth Hz): an order-10 envelope 1/|A|.
std::vector<double> vowel() {
  std::vector<std::pair<double, double>> p;
  for (auto [f, bw] : {std::pair{500.0, 80.0}, {1500.0, 100.0}, {2500.0, 150.0}, {3500.0, 200.0}, {4500.0, 250.0}})
    p.push_back({f, std::exp(-M_PI * bw / kRate)});
  return pairs(p);
}

std::vector<C> rootsOf(LorvekVector<double> const& a) {
  LorvekVector<cplx<double>> r;
  lorvek::base_algo::roots(a, r);
  std::vector<C> z;
  for (int i = 0; i < r.size(); ++i) z.push_back({r[i].re, r[i].im});
  return z;
}

// The magnitude spectrum of harmonics of f0 with amplitudes 1/|A(k f0)| under a Gaussian
// window (sigma N/8) centred in the frame. Its lobe peaks are S |H(k f0)|, S = sum(w) / 2.
LorvekVectorDC<float> harmonicFrame(std::vector<double> const& a, double f0, double& S) {
  std::vector<double> x(kN, 0.0);
  double const sigma = kN / 8.0;
  double wsum = 0;
  int const K = static_cast<int>(std::floor((0.5 * kRate - kRate / kN) / f0));
  for (int n = 0; n < kN; ++n) {
    double const m = n - kN / 2, w = std::exp(-m * m / (2 * sigma * sigma));
    wsum += w;
    double s = 0;
    for (int k = 1; k <= K; ++k) s += std::cos(2 * M_PI * k * f0 * m / kRate + 0.7 * k) / std::abs(polyAt(a, k * f0));
    x[n] = w * s;
  }
  S = 0.5 * wsum;
  auto const X = directDft(x, kN);
  LorvekVectorDC<float> amp(kBins);
  for (int b = 0; b < kBins; ++b) amp[b] = static_cast<float>(std::abs(X[b]));
  return amp;
}

struct AllPole : ::testing::Test {
  void SetUp() override {
    loadCatalogue();
    g = std::make_unique<Globals>();
    g->mNumChannels = 1;
    g->flag.mFlagTrans = true;  // an instance that transposes keeps its envelope processor
  }
  ParametresAnalyseur& pa() { return g->mAnalyse[0]; }
  // The analysis as connected for the given method, order and table (Hz, 2 x n).
  Fft& make(int method, char const* order, std::vector<std::pair<float, float>> const& table = {}) {
    pa().mFftSize = kN;
    pa().mAnaCode = 512;
    pa().mEnvP = true;
    pa().mEnvCode = method;
    pa().mLpcOrder = order;
    pa().mStabAr.resize(table.empty() ? 0 : 2, static_cast<int>(table.size()));
    for (size_t j = 0; j < table.size(); ++j) {
      pa().mStabAr(0, static_cast<int>(j)) = table[j].first;
      pa().mStabAr(1, static_cast<int>(j)) = table[j].second;
    }
    shell.reset(new_fft(&pa(), g.get(), 0, 0));
    Fft& f = *static_cast<Fft*>(shell->mMethod);
    f.mSampleRate = kRate;
    EXPECT_TRUE(f.mEnvProc);
    f.prepareEnvelopeEstimation(kN, out);
    f.prepareAllPole();
    return f;
  }
  std::unique_ptr<Globals> g;
  std::unique_ptr<Module_Analyseur> shell;
  AnaFrame out;
};
}  // namespace

// Harmonics of 150 Hz of a known order-10 envelope, DC factor |H(0)|/|H(f0)|: the order-10
// envelope is S |H| again at every bin up to the last harmonic. The extractor finds the
// peaks within 1e-3 of S |H(k f0)| (see its own test) and the fit of exact harmonics is
// within 0.001 dB, so 0.1 dB (0.0115 in natural log) bounds the envelope. Its phase is that
// of 1/A for the minimum-phase A: within 0.01 rad.
TEST_F(AllPole, DiscreteAllPoleEnvelopeOfAHarmonicFrame) {
  std::vector<double> const a = vowel();
  double const f0 = 150.0;
  pa().mDapParam = static_cast<float>(std::abs(polyAt(a, f0)) / std::abs(polyAt(a, 0.0)));
  Fft& f = make(269, "10");
  double S;
  LorvekVectorDC<float> amp = harmonicFrame(a, f0, S), phase;
  AnaFrame frame;
  frame.fhead.mF0 = f0;
  f.calcEnvelope(&frame, amp, phase);
  ASSERT_EQ(amp.size(), kBins);
  ASSERT_EQ(phase.size(), kBins);
  ASSERT_EQ(f.mEnvCoefs.size(), 11);
  EXPECT_EQ(f.mEnvCoefs[0], 1.0);
  int const last = static_cast<int>(std::floor((0.5 * kRate - kRate / kN) / f0) * f0 * kN / kRate);
  double worstAmp = 0, worstPhase = 0;
  for (int b = 0; b <= last; ++b) {
    C const A = polyAt(a, b * kRate / kN);
    worstAmp = std::max(worstAmp, std::fabs(amp[b] - std::log(S / std::abs(A))));
    worstPhase = std::max(worstPhase, std::fabs(wrap(phase[b] + std::arg(A))));
  }
  EXPECT_LT(worstAmp, 0.0115);
  EXPECT_LT(worstPhase, 0.01);
  for (C const& z : rootsOf(f.mEnvCoefs)) EXPECT_LT(std::abs(z), 1.0);
}

// Frames without two partials (f0 missing, 0, NaN, too high for a harmonic below Nyquist)
// give the flat model: an envelope of exactly 0. Silence with a valid f0 stays finite.
TEST_F(AllPole, FramesWithoutUsableHarmonicsGiveFiniteEnvelopes) {
  Fft& f = make(269, "20");
  double S;
  LorvekVectorDC<float> const tone = harmonicFrame(vowel(), 200.0, S);
  struct Case {
    double f0;
    bool silent;
    bool flat;
  };
  double const nan = std::numeric_limits<double>::quiet_NaN();
  for (Case c : {Case{-1.0, false, true}, Case{0.0, false, true}, Case{nan, false, true}, Case{30000.0, false, true},
                 Case{7995.0, false, true}, Case{150.0, true, false}, Case{0.0, true, true}}) {
    SCOPED_TRACE(testing::Message() << "f0 " << c.f0 << (c.silent ? " silent" : ""));
    LorvekVectorDC<float> amp(kBins), phase;
    for (int b = 0; b < kBins; ++b) amp[b] = c.silent ? 0.0f : tone[b];
    AnaFrame frame;
    frame.fhead.mF0 = c.f0;
    f.calcEnvelope(&frame, amp, phase);
    ASSERT_EQ(amp.size(), kBins);
    for (int b = 0; b < kBins; ++b) {
      ASSERT_TRUE(std::isfinite(amp[b]) && std::isfinite(phase[b])) << b;
      if (c.flat) {
        ASSERT_EQ(amp[b], 0.0f) << b;
      }
    }
  }
}

// The table (0 Hz, 300 Hz), (8000 Hz, 300 Hz) limits every pole to the radius of a 300 Hz
// bandwidth, on both roads: the narrow resonances move in to that radius at their angle,
// wider ones stay. The radius is set by the stabilisation from the table's single-precision
// bandwidth (1e-8 relative, which moves the radius by about 1e-9): 1e-7. The
// angles and the untouched poles carry the estimate's own error (LPC of a float signal, the
// DAP fit of measured peaks): 1e-3.
TEST_F(AllPole, StabilisationTableLimitsNarrowPolesOnBothRoads) {
  double const bw = 2 * M_PI * 300.0 / kRate, c = 2 - std::cos(bw / 2), rmax = c - std::sqrt(c * c - 1);
  struct Case {
    int method;
    char const* order;
    std::vector<std::pair<double, double>> poles;
  };
  Case const cases[] = {
      {260, "4", {{700.0, 0.99}, {2600.0, 0.9}}},
      {269, "10", {{500.0, std::exp(-M_PI * 80 / kRate)}, {1500.0, std::exp(-M_PI * 100 / kRate)},
                   {2500.0, std::exp(-M_PI * 150 / kRate)}, {3500.0, std::exp(-M_PI * 200 / kRate)},
                   {4500.0, std::exp(-M_PI * 600 / kRate)}}},
  };
  for (Case const& cs : cases) {
    SCOPED_TRACE(cs.method);
    std::vector<double> const a = pairs(cs.poles);
    pa().mDapParam = static_cast<float>(std::abs(polyAt(a, 150.0)) / std::abs(polyAt(a, 0.0)));
    Fft& f = make(cs.method, cs.order, {{0.0f, 300.0f}, {8000.0f, 300.0f}});
    LorvekVectorDC<float> amp, phase;
    if (cs.method == 260) {
      // The impulse response of 1/A (0.99^2048 ~ 1e-9 at the end).
      amp.resize(kN);
      std::vector<double> h(kN, 0.0);
      for (int n = 0; n < kN; ++n) {
        double v = n == 0 ? 1.0 : 0.0;
        for (size_t k = 1; k < a.size() && k <= size_t(n); ++k) v -= a[k] * h[n - k];
        h[n] = v;
        amp[n] = static_cast<float>(v);
      }
    } else {
      double S;
      amp = harmonicFrame(a, 150.0, S);
    }
    AnaFrame frame;
    frame.fhead.mF0 = 150.0;
    f.calcEnvelope(&frame, amp, phase);
    std::vector<C> const z = rootsOf(f.mEnvCoefs);
    ASSERT_EQ(z.size(), 2 * cs.poles.size());
    for (auto const& [hz, r] : cs.poles) {
      double const angle = 2 * M_PI * hz / kRate;
      for (double sign : {1.0, -1.0}) {
        C const* best = &z[0];
        for (C const& q : z)
          if (std::fabs(std::arg(q) - sign * angle) < std::fabs(std::arg(*best) - sign * angle)) best = &q;
        SCOPED_TRACE(testing::Message() << hz << " Hz, radius " << r << ", sign " << sign);
        EXPECT_NEAR(std::arg(*best), sign * angle, 1e-3);
        if (r > rmax) {
          EXPECT_NEAR(std::abs(*best), rmax, 1e-7);
        } else {
          EXPECT_NEAR(std::abs(*best), r, 1e-3);
        }
      }
    }
  }
}

// The connection fills the radians table from the record's Hz values: connecting again
// converts nothing twice, and the report reads the Hz values, entry j being column j.
TEST_F(AllPole, TableInRadiansFromTheRecordAtEveryConnection) {
  Fft& f = make(260, "30", {{0.0f, 50.0f}, {80.0f, 50.0f}, {4000.0f, 200.0f}});
  std::vector<float> const first(f.mStabRadians.data(), f.mStabRadians.data() + f.mStabRadians.size());
  f.prepareAllPole();
  ASSERT_EQ(f.mStabRadians.rows(), 2);
  ASSERT_EQ(f.mStabRadians.cols(), 3);
  float const toRadians = static_cast<float>(2 * M_PI / kRate);
  for (int j = 0; j < 3; ++j)
    for (int r = 0; r < 2; ++r) {
      EXPECT_EQ(f.mStabRadians(r, j), first[static_cast<size_t>(r + 2 * j)]);
      EXPECT_EQ(f.mStabRadians(r, j), pa().mStabAr(r, j) * toRadians);
      EXPECT_EQ(f.mStabMatrix(r, j), pa().mStabAr(r, j));
    }
}

// The report's table lines: entry j is column j, in Hz. The parser's "def" table, read by
// rows, would print (0, 50), (80, 50) instead.
TEST_F(AllPole, ReportListsTheTableEntriesByColumn) {
  g->flag.mEnvTranspGiven = true;
  Fft& f = make(269, "10", {{0.0f, 80.0f}, {50.0f, 50.0f}, {2000.0f, 50.0f}, {4000.0f, 200.0f}});
  shell->mRate = kRate;
  ErrfileCapture out;
  f.fct_print(shell.get());
  std::string const s = out.take();
  size_t at = 0;
  for (char const* entry : {": 0.000000 Hz, 80.000000 Hz", ": 50.000000 Hz, 50.000000 Hz",
                            ": 2000.000000 Hz, 50.000000 Hz", ": 4000.000000 Hz, 200.000000 Hz"}) {
    at = s.find(entry, at);
    ASSERT_NE(at, std::string::npos) << entry << " in\n" << s;
  }
}

// Reserved at connection, the discrete all-pole road (with the reflection) and the table's
// stabilisation allocate nothing and take no plan from the shared list, whatever the f0.
TEST_F(AllPole, SteadyFramesAllocateNothing) {
  double S;
  LorvekVectorDC<float> const tone = harmonicFrame(vowel(), 150.0, S);
  for (bool table : {false, true}) {
    SCOPED_TRACE(table ? "with a table" : "without a table");
    Fft& f = table ? make(269, "20", {{0.0f, 300.0f}, {8000.0f, 300.0f}}) : make(269, "20");
    LorvekVectorDC<float> amp, phase;
    amp.reserve(kBins);
    phase.reserve(kBins);
    AnaFrame frame;
    long const takes = libfft::globalPlanTakes<float>() + libfft::globalPlanTakes<double>();
    AllocationCounter counter;
    for (double f0 : {150.0, 220.0, 0.0, std::nan(""), 97.0, 150.0}) {
      amp.resize(kBins);
      for (int b = 0; b < kBins; ++b) amp[b] = tone[b];
      frame.fhead.mF0 = f0;
      f.calcEnvelope(&frame, amp, phase);
    }
    EXPECT_EQ(counter.count(), 0);
    EXPECT_EQ(libfft::globalPlanTakes<float>() + libfft::globalPlanTakes<double>() - takes, 0);
  }
}
