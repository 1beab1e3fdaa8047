// Discrete all-pole modelling: a known all-pole envelope recovered from its harmonics, the
// verdicts and bounds of the iteration, the flat model and the floor of the powers.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "../qln/test_support/CountingAllocator.h"
#include "lorvek/lorvek_dap.h"
#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_linalg.h"
#include "lorvek/lorvek_matrix.h"
#include "lorvek/lorvek_pole_stab.h"

using namespace lorvek::sig_proc;
using Vec = LorvekVector<double>;
using C = std::complex<double>;

namespace {

double const kSr = 16000.0;
int const kN = 1024;

C polyAt(Vec const& a, double f) {  // A(e^{j 2 pi f / sr})
  C s = 0;
  for (int k = 0; k < a.size(); ++k) s += a[k] * std::polar(1.0, -2 * M_PI * k * f / kSr);
  return s;
}

// An order-10 envelope 1/|A|: five resonances (Hz, bandwidth Hz) like a vowel's formants.
Vec knownEnvelope() {
  double const fb[5][2] = {{500, 80}, {1500, 100}, {2500, 150}, {3500, 200}, {4500, 250}};
  std::vector<C> c{1.0};
  for (auto const& r : fb) {
    C const z = std::polar(std::exp(-M_PI * r[1] / kSr), 2 * M_PI * r[0] / kSr);
    for (C const& root : {z, std::conj(z)}) {
      c.push_back(0.0);
      for (size_t j = c.size() - 1; j >= 1; --j) c[j] -= root * c[j - 1];
    }
  }
  Vec a(static_cast<int>(c.size()), 0.0);
  for (size_t k = 0; k < c.size(); ++k) a[static_cast<int>(k)] = c[k].real();
  return a;
}

// The partials an extractor would give for harmonics of f0 sampled from 1/|A|, partial 0 at
// 0 Hz holding a value the fit must not use.
void harmonicsOf(Vec const& a, double f0, Vec& amps, Vec& freqs) {
  int const L = static_cast<int>(std::floor((0.5 * kSr - kSr / kN) / f0));
  amps.resize(L + 1);
  freqs.resize(L + 1);
  for (int k = 0; k <= L; ++k) {
    freqs[k] = k * f0;
    amps[k] = k == 0 ? 123.0 : 1.0 / std::abs(polyAt(a, k * f0));
  }
}

Vec copyOf(Vec const& v) {
  Vec out(v.size(), 0.0);
  for (int i = 0; i < v.size(); ++i) out[i] = v[i];
  return out;
}

double rootsMaxRadius(Vec const& a) {
  LorvekVector<cplx<double>> r;
  lorvek::base_algo::roots(a, r);
  double m = 0;
  for (int i = 0; i < r.size(); ++i) m = std::max(m, std::hypot(r[i].re, r[i].im));
  return m;
}

}  // namespace

// Harmonics of 150 Hz of a known order-10 envelope, with the DC factor |H(0)|/|H(f0)|: the
// order-10 model is that envelope again, within 0.1 dB at every harmonic, all poles inside.
TEST(Dap, RecoversAKnownAllPoleEnvelopeFromItsHarmonics) {
  Vec const truth = knownEnvelope();
  double const f0 = 150.0;
  Vec amps, freqs;
  harmonicsOf(truth, f0, amps, freqs);
  double const dc = std::abs(polyAt(truth, f0)) / std::abs(polyAt(truth, 0.0));
  DapWork w;
  Vec a;
  DapFit const fit = dap_fit(amps, freqs, kSr, dc, 10, kN, a, w);
  ASSERT_TRUE(fit.fitted);
  ASSERT_EQ(a.size(), 11);
  EXPECT_EQ(a[0], 1.0);
  EXPECT_LE(fit.iterations, 1002);
  double const level = std::sqrt(fit.gain * kN);
  double worst = 0;
  for (int k = 0; k < amps.size(); ++k) {
    double const model = level / std::abs(polyAt(a, freqs[k]));
    double const want = 1.0 / std::abs(polyAt(truth, freqs[k]));
    worst = std::max(worst, std::fabs(20 * std::log10(model / want)));
  }
  EXPECT_LT(worst, 0.1);
  EXPECT_LT(rootsMaxRadius(a), 1.0);
  // Inside already: the reflection leaves it bit for bit.
  Vec b = a;
  PoleStabWork sw;
  EXPECT_FALSE(reflect_poles(b, sw));
  for (int k = 0; k < a.size(); ++k) EXPECT_EQ(b[k], a[k]);
}

// The decisions of one run: step kept or undone, another run asked for or not.
TEST(Dap, VerdictTable) {
  struct Case {
    int it;
    double diff;
    bool moreBefore, accept, more;
  };
  Case const cases[] = {
      {0, -5.0, true, true, true},     // the first two runs are kept untested
      {1, -5.0, true, true, true},
      {1, 0.0, false, true, false},    // ... and leave the decision as it was
      {2, 1.0, true, true, true},      // a real improvement
      {2, 2e-7, true, true, true},
      {2, 1e-7, true, true, false},    // at most the threshold: stop
      {2, 5e-8, true, true, false},
      {2, 0.0, true, false, false},    // no change: undone, stop
      {2, -1e-3, true, false, true},   // worse: undone, go on with half the step
      {999, 1.0, true, true, true},
      {1000, 1.0, true, true, false},  // the iteration limit
      {1000, -1.0, true, false, false},
      {5, std::nan(""), true, false, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << "it " << c.it << " diff " << c.diff);
    detail::DapVerdict const v = detail::dap_verdict(c.it, c.diff, c.moreBefore, DapLimits());
    EXPECT_EQ(v.accept, c.accept);
    EXPECT_EQ(v.more, c.more);
  }
}

// The loop as a whole on a real fit: an undone step halves alpha and the next run reuses the
// direction, a kept one grows alpha by 1.2, and the loop ends at the first two stops in a row.
TEST(Dap, IterationUndoesHalvesAndEndsAfterTwoStops) {
  Vec const truth = knownEnvelope();
  Vec amps, freqs;
  harmonicsOf(truth, 300.0, amps, freqs);  // 26 partials: a slow fit with undone steps
  DapWork w;
  std::vector<DapStep> trace;
  w.trace = &trace;
  Vec a;
  DapFit const fit = dap_fit(amps, freqs, kSr, 1.0, 10, kN, a, w);
  ASSERT_EQ(static_cast<int>(trace.size()), fit.iterations);
  ASSERT_GE(trace.size(), 3u);
  EXPECT_TRUE(trace[0].accepted && trace[1].accepted);
  EXPECT_EQ(trace[0].alpha, 0.5);
  EXPECT_EQ(trace[1].alpha, 0.5);
  int undone = 0;
  double kept = trace[1].err;
  for (size_t i = 2; i < trace.size(); ++i) {
    SCOPED_TRACE(i);
    DapStep const& s = trace[i];
    EXPECT_EQ(s.accepted, s.err < kept);
    if (s.accepted) kept = s.err;
    undone += !s.accepted;
    if (i + 1 < trace.size()) {
      EXPECT_EQ(trace[i + 1].alpha, s.accepted ? 1.2 * s.alpha : 0.5 * s.alpha);
      EXPECT_EQ(trace[i + 1].recomputed, s.accepted);
      EXPECT_TRUE(s.more || trace[i - 1].more);  // not yet two stops in a row
    }
  }
  EXPECT_GT(undone, 0);  // the fixture exercises the undo
  EXPECT_FALSE(trace[trace.size() - 1].more);
  EXPECT_FALSE(trace[trace.size() - 2].more);
}

// The limit and the count of runs are one loop: when every improvement asks for more, the
// runs end two after the limit.
TEST(Dap, RunsEndTwoAfterTheIterationLimit) {
  Vec const truth = knownEnvelope();
  Vec amps, freqs;
  harmonicsOf(truth, 150.0, amps, freqs);
  struct Case {
    int limit;
    int runs;
  };
  for (Case c : {Case{5, 7}, Case{1000, 1002}}) {
    DapWork w;
    Vec a;
    DapLimits lim;
    lim.iterationLimit = c.limit;
    lim.threshold = -1.0;  // every decision before the limit asks for more
    DapFit const fit = dap_fit(amps, freqs, kSr, 1.0, 10, kN, a, w, lim);
    EXPECT_EQ(fit.iterations, c.runs) << c.limit;
    EXPECT_TRUE(fit.fitted);
  }
}

// Fewer than two partials give the flat model whatever the order: a = [1, 0, ...] and a
// gain of 1/N, an envelope of level 1.
TEST(Dap, FewerThanTwoPartialsGiveTheFlatModel) {
  for (int partials : {0, 1}) {
    for (int order : {0, 1, 12}) {
      SCOPED_TRACE(testing::Message() << partials << " partials, order " << order);
      Vec amps(partials, 3.0), freqs(partials, 0.0), a(4, 7.0);
      DapWork w;
      DapFit const fit = dap_fit(amps, freqs, kSr, 1.0, order, kN, a, w);
      EXPECT_FALSE(fit.fitted);
      EXPECT_EQ(fit.gain, 1.0 / kN);
      ASSERT_EQ(a.size(), order + 1);
      for (int k = 0; k <= order; ++k) EXPECT_EQ(a[k], k == 0 ? 1.0 : 0.0);
    }
  }
}

// Partials of power 0 (silence, a zero harmonic, a DC factor 0) are floored, not logged as
// -inf: the fit stays finite. Partial 0's own amplitude never counts, only the factor does.
TEST(Dap, SilentPartialsAndTheDcFactor) {
  Vec const truth = knownEnvelope();
  Vec amps, freqs;
  harmonicsOf(truth, 200.0, amps, freqs);
  struct Case {
    char const* what;
    double dcFactor;
    int zeroFrom;  // partials from here on are 0
  };
  for (Case c : {Case{"all silent", 1.0, 0}, Case{"upper half silent", 1.0, 20}, Case{"DC factor 0", 0.0, 1000}}) {
    SCOPED_TRACE(c.what);
    Vec x = copyOf(amps);
    for (int k = std::min(c.zeroFrom, x.size()); k < x.size(); ++k) x[k] = 0.0;
    DapWork w;
    Vec a;
    DapFit const fit = dap_fit(x, freqs, kSr, c.dcFactor, 16, kN, a, w);
    EXPECT_TRUE(std::isfinite(fit.gain) && fit.gain > 0);
    for (int k = 0; k < a.size(); ++k) EXPECT_TRUE(std::isfinite(a[k])) << k;
  }
  Vec a1, a2, other = copyOf(amps);
  other[0] = 1e-9;
  DapWork w;
  dap_fit(amps, freqs, kSr, 0.7, 10, kN, a1, w);
  dap_fit(other, freqs, kSr, 0.7, 10, kN, a2, w);
  for (int k = 0; k < a1.size(); ++k) EXPECT_EQ(a1[k], a2[k]) << k;
}

// Reserved for its order and partial count, a fit allocates nothing.
TEST(Dap, ReservedFitAllocatesNothing) {
  Vec const truth = knownEnvelope();
  Vec amps, freqs, fewer, fewerFreqs;
  harmonicsOf(truth, 150.0, amps, freqs);
  harmonicsOf(truth, 300.0, fewer, fewerFreqs);
  DapWork w;
  w.reserve(20, amps.size());
  Vec a(21, 0.0);
  qln_test::AllocationCounter counter;
  dap_fit(amps, freqs, kSr, 1.0, 20, kN, a, w);
  dap_fit(fewer, fewerFreqs, kSr, 1.0, 20, kN, a, w);
  dap_fit(amps, freqs, kSr, 1.0, 20, kN, a, w);
  EXPECT_EQ(counter.count(), 0);
}
