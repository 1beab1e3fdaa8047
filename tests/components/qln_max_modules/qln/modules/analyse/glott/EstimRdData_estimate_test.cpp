// Rd of synthetic LF-excited vowels from their harmonics, the reuse and no-estimate rules,
// the power-of-two cut, ties, the Viterbi decoding against brute force, and frames that
// allocate nothing after sizing.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "../../../test_support/CountingAllocator.h"
#include "glott_test_support.h"
#include "libfft/fft_plan_cache.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/analyse/glott/EstimRdData.h"

using namespace QLN_NAMESPACE;

namespace {
constexpr double kSr = 44100.0;

// The all-pole tract of a vowel: formants 700, 1220, 2600 Hz (bandwidths 80, 90, 120 Hz).
std::complex<double> tract(double f) {
  struct Formant {
    double f, bw;
  };
  Formant const formants[] = {{700, 80}, {1220, 90}, {2600, 120}};
  std::complex<double> const zi = std::polar(1.0, -2 * M_PI * f / kSr);
  std::complex<double> h = 1.0;
  for (Formant const& fm : formants) {
    std::complex<double> const p = std::polar(std::exp(-M_PI * fm.bw / kSr), 2 * M_PI * fm.f / kSr);
    h /= (1.0 - p * zi) * (1.0 - std::conj(p) * zi);
  }
  return h;
}

int gridIndex(EstimRdData const& e, float rd) {
  return static_cast<int>(std::lrint((rd - e.mRDGrid.mMin) / e.mRDGrid.mStep));
}

// Harmonics 0 .. P of the table pulse of grid point g at f0, delayed by `delay` periods, with
// gain 3 and, optionally, through the tract.
void setVowel(EstimRdData& e, int g, int P, double f0, double delay, bool withTract) {
  e.mHarmonics.resize(P + 1);
  cplx<float> const* S = e.tableColumn(g);
  for (int k = 0; k <= P; ++k) {
    std::complex<double> h = 3.0 * std::complex<double>(S[k].re, S[k].im) * std::polar(1.0, -2 * M_PI * k * delay);
    if (withTract) h *= tract(k * f0);
    e.mHarmonics[k] = cplx<float>(static_cast<float>(h.real()), static_cast<float>(h.imag()));
  }
}

int partials(double f0) { return static_cast<int>(std::lrint(8000.0 / f0)); }
}  // namespace

TEST(EstimRdFromHarmonics, GridPulseWithALinearPhaseIsFoundExactly) {
  EstimRdData e(1024);
  e.initParams("");
  e.setSize(2048);
  for (double f0 : {110.0, 220.0}) {
    for (float rd0 : {0.3f, 0.6f, 1.0f, 1.6f, 2.4f, 5.5f}) {
      SCOPED_TRACE(std::to_string(f0) + " " + std::to_string(rd0));
      int const g = gridIndex(e, rd0);
      int const P = partials(f0);
      setVowel(e, g, P, f0, 0.3, false);
      float const rd = e.getRdFromHarmonics(1.0, 0.005, static_cast<float>(f0), P);
      // The residual is a pure linear phase: its second differences vanish at g alone.
      EXPECT_EQ(rd, e.mRDGrid.mValues[g]);
      EXPECT_LT(e.mLastError, 1e-8f);
      EXPECT_EQ(e.mLastRd, rd);
      EXPECT_EQ(e.mNumPartUsed, 7);
    }
  }
}

TEST(EstimRdFromHarmonics, VowelThroughAnAllPoleTractIsFoundWithinFiveSteps) {
  for (char const* options : {"", "resmet4"}) {
    EstimRdData e(1024);
    e.initParams(options);
    e.setSize(2048);
    // 110 Hz: 73 partials, cut to 64, so the residual's minimum phase is folded from 65
    // samples of the tract.
    for (double f0 : {110.0}) {
      for (float rd0 : {0.6f, 1.0f, 1.6f, 2.4f}) {
        SCOPED_TRACE(std::string(options) + " " + std::to_string(f0) + " " + std::to_string(rd0));
        int const P = partials(f0);
        setVowel(e, gridIndex(e, rd0), P, f0, 0.1, true);
        float const rd = e.getRdFromHarmonics(1.0, 0.005, static_cast<float>(f0), P);
        EXPECT_NEAR(rd, rd0, 0.05);
      }
    }
  }
}

TEST(EstimRdFromHarmonics, FewPartialsReuseARecentRdOnly) {
  EstimRdData e(1024);
  e.initParams("");
  e.setSize(2048);
  int const P = partials(110.0);
  setVowel(e, gridIndex(e, 1.0f), P, 110.0, 0.0, false);
  ASSERT_EQ(e.getRdFromHarmonics(1.0, 0.005, 110.0f, P), 1.0f);
  float const error = e.mLastError;
  // Four partials (fewer than ohmin + 2) 5 ms later: the last Rd, nothing searched.
  setVowel(e, gridIndex(e, 2.4f), P, 110.0, 0.0, false);
  EXPECT_EQ(e.getRdFromHarmonics(1.005, 0.005, 110.0f, 4), 1.0f);
  EXPECT_EQ(e.mLastError, error);
  // 20 ms later: searched, and the result does not become the last Rd.
  EXPECT_FLOAT_EQ(e.getRdFromHarmonics(1.020, 0.005, 110.0f, 4), 2.4f);
  EXPECT_EQ(e.mNumPartUsed, 4);
  EXPECT_EQ(e.mLastRd, 1.0);
  EXPECT_EQ(e.mLastRdTime, 1.0);
}

TEST(EstimRdFromHarmonics, HarmonicsAreCutToAPowerOfTwoTransform) {
  struct Case {
    char const* options;
    int length, kept;
  };
  for (Case c : {Case{"", 41, 32}, Case{"", 33, 33}, Case{"", 10, 8}, Case{"", 9, 9}, Case{"ohmax10", 12, 12},
                 Case{"ohmax10", 21, 16}, Case{"ohmax2000000000", 41, 41}}) {
    SCOPED_TRACE(std::string(c.options) + " " + std::to_string(c.length));
    EstimRdData e(1024);
    e.initParams(c.options);
    e.setSize(2048);
    setVowel(e, gridIndex(e, 1.2f), c.length - 1, 300.0, 0.2, false);
    float const rd = e.getRdFromHarmonics(0.0, 0.005, 300.0f, c.length - 1);
    EXPECT_EQ(e.mHarmonics.size(), c.kept);
    EXPECT_FLOAT_EQ(rd, 1.2f);
  }
}

TEST(EstimRdFromHarmonics, TiesTakeTheSmallerRdAndUnusableErrorsGiveNoEstimate) {
  EstimRdData e(1024);
  e.initParams("h1h2_limit_fac1e6");  // no model reaches that H1/H2 attenuation
  e.setSize(2048);
  setVowel(e, gridIndex(e, 2.0f), 40, 200.0, 0.0, false);
  EXPECT_FLOAT_EQ(e.getRdFromHarmonics(0.0, 0.005, 200.0f, 40), 0.3f);
  EXPECT_FLOAT_EQ(e.mLastError, 9.869604f);

  // Silent harmonics: every error is NaN, none may win.
  EstimRdData z(1024);
  z.initParams("");
  z.setSize(2048);
  z.mHarmonics.resize(41);
  z.mHarmonics.fill(cplx<float>(0.0f, 0.0f));
  EXPECT_EQ(z.getRdFromHarmonics(0.0, 0.005, 200.0f, 40), EstimRdData::kNoEstimate);
  EXPECT_EQ(z.mLastError, EstimRdData::kWorstError);  // confidence 1 - sqrt(e) / pi = 0
  EXPECT_EQ(z.mLastRd, -1.0);
  // Fewer harmonics than partials to compare: nothing to estimate from.
  z.mHarmonics.resize(2);
  EXPECT_EQ(z.getRdFromHarmonics(0.0, 0.005, 200.0f, 40), EstimRdData::kNoEstimate);
}

TEST(EstimRdFromHarmonics, BrentIsRefusedAtItsFirstSearch) {
  EstimRdData e(64);
  e.initParams("optmet2");
  setVowel(e, 10, 40, 200.0, 0.0, false);
  EXPECT_THROW(e.getRdFromHarmonics(0.0, 0.005, 200.0f, 40), ParameterError);
}

TEST(EstimRdVocalTractFit, PartialsOfAPoleOnTheScanGridGiveTheirRdAndFewPartialsNone) {
  EstimRdData e(64);
  e.initParams("optmet3,mhpart7");
  e.setSize(2048);
  double const f0 = 150.0;
  float const P = 850.0f + 3 * ((2800.0f - 850.0f) / 19), Q = 2.0f + 4 * ((10.0f - 2.0f) / 9);
  for (float rd0 : {0.8f, 1.5f}) {
    SCOPED_TRACE(rd0);
    int const g = gridIndex(e, rd0);
    setVowel(e, g, 7, f0, 0.2, false);
    for (int k = 1; k <= 7; ++k) {
      // The resonance Q P^2 / (Q (P^2 - h^2) + j P h) at the partial's frequency.
      double const h = k * f0;
      std::complex<double> const pole = double(Q) * P * P / std::complex<double>(Q * (double(P) * P - h * h), P * h);
      std::complex<double> const v = std::complex<double>(e.mHarmonics[k].re, e.mHarmonics[k].im) * pole;
      e.mHarmonics[k] = cplx<float>(static_cast<float>(v.real()), static_cast<float>(v.imag()));
    }
    EXPECT_FLOAT_EQ(e.getRdFromHarmonics(0.0, 0.005, float(f0), 7), rd0);
    EXPECT_LT(e.mLastError, 1e-6f);  // the fit is exact up to float rounding
  }
  EstimRdData none(64);
  none.initParams("optmet3,mhpart7,arma_qpnum0");  // no quality: no candidate at any grid point
  setVowel(none, 50, 7, f0, 0.0, false);
  EXPECT_EQ(none.getRdFromHarmonics(0.0, 0.005, float(f0), 7), EstimRdData::kNoEstimate);
  EstimRdData one(64);
  one.initParams("optmet3,mhpart7,arma_fpnum1,arma_qpnum1");  // single steps take the least values
  setVowel(one, 50, 7, f0, 0.0, false);
  EXPECT_FLOAT_EQ(one.getRdFromHarmonics(0.0, 0.005, float(f0), 7), one.mRDGrid.mValues[50]);
  setVowel(e, 50, 4, f0, 0.0, false);  // d = 4: five partials are needed
  EXPECT_EQ(e.getRdFromHarmonics(1.0, 0.005, float(f0), 4), EstimRdData::kNoEstimate);
  EXPECT_EQ(e.mLastError, EstimRdData::kWorstError);
}

namespace {
// A frame of 2048 samples (Hann window of 2048) of an LF pulse train at f0, optionally
// through the vowel tract, taken after the tract's transient.
qln_test::AnalysisFrame vowelFrame(float rd, double f0, bool withTract) {
  std::vector<double> x = qln_test::pulseTrain(qln_test::LfPulse(rd), f0, 0.0013, kSr, 8192);
  if (withTract) qln_test::VowelTract(kSr).filter(x);
  return qln_test::AnalysisFrame(x, 4096, 2048, 2048);
}
}  // namespace

TEST(EstimRdFromSpectrum, PartialsFollowF0AndHighVoicesGiveNoEstimate) {
  EstimRdData e(1024);
  e.initParams("");
  e.setSize(2048);
  LorvekVectorDC<unsigned char> const flags(1025, 1);
  qln_test::AnalysisFrame low = vowelFrame(1.0f, 100.0, false);
  float const rd = e.getRdFromSpectrum(low.ampView(), low.phaView(), flags, 1.0, 0.005, 44100.0f, 100.0f, 5000.0f);
  EXPECT_EQ(e.mHarmonicsEstimator.mMaxHarm, 80);  // 8000 Hz / 100 Hz
  EXPECT_EQ(e.mHarmonics.size(), 64);              // 81 harmonics, cut to a transform of 128
  EXPECT_EQ(e.mNumPartUsed, 7);
  EXPECT_NEAR(rd, 1.0f, 0.1f);
  EXPECT_GT(e.mHarmDynRatio, 0.0f);
  EXPECT_LT(e.mHarmDynRatio, 1.0f);
  // At 1100 Hz only 7 partials lie below 8 kHz, no more than the error uses: no estimate,
  // the last Rd within 10 ms, else none, and the analysis goes on.
  qln_test::AnalysisFrame high = vowelFrame(1.0f, 1100.0, false);
  EXPECT_EQ(e.getRdFromSpectrum(high.ampView(), high.phaView(), flags, 1.004, 0.005, 44100.0f, 1100.0f, 20000.0f), rd);
  EXPECT_EQ(e.getRdFromSpectrum(high.ampView(), high.phaView(), flags, 1.5, 0.005, 44100.0f, 1100.0f, 20000.0f),
            EstimRdData::kNoEstimate);
  EXPECT_EQ(e.mLastError, EstimRdData::kWorstError);
  EXPECT_EQ(e.getRdFromSpectrum(high.ampView(), high.phaView(), flags, 1.5, 0.005, 44100.0f, 0.0f, 20000.0f),
            EstimRdData::kNoEstimate);

  EstimRdData v(1024);
  v.initParams("vit");
  v.setSize(2048);
  EXPECT_EQ(v.getRdFromSpectrum(high.ampView(), high.phaView(), flags, 1.5, 0.005, 44100.0f, 1100.0f, 20000.0f),
            EstimRdData::kNoEstimate);
  ASSERT_EQ(v.queuedFrames(), 1);  // a flat record keeps the run aligned
  for (int g = 0; g < 521; ++g) ASSERT_EQ(v.mLogProbsQueue.back().mLogProbs[g], 0.0f);
}

TEST(EstimRdFromSpectrum, FramesOfASungVowelGiveTheirRd) {
  EstimRdData e(1024);
  e.initParams("");
  e.setSize(2048);
  LorvekVectorDC<unsigned char> const flags(1025, 1);
  for (float rd0 : {0.6f, 1.0f, 1.6f, 2.4f}) {
    SCOPED_TRACE(rd0);
    qln_test::AnalysisFrame f = vowelFrame(rd0, 110.0, true);
    float const rd = e.getRdFromSpectrum(f.ampView(), f.phaView(), flags, 1.0, 0.005, 44100.0f, 110.0f, 5000.0f);
    // 0.1 is the smoother's one deviation at the player's hop (sigma_r 0.03 per ms over 5.8 ms).
    EXPECT_NEAR(rd, rd0, 0.1f);
  }
}

namespace {
// The decoding's best path by enumeration, in double.
std::vector<int> bruteForce(std::vector<std::vector<float>> const& lp, std::vector<double> const& dtMs,
                            LorvekVector<float> const& d, double sigmaR) {
  int const T = static_cast<int>(lp.size()), N = static_cast<int>(lp[0].size());
  std::vector<int> path(T, 0), best;
  double bestScore = -1e300;
  for (long code = 0; code < std::lround(std::pow(N, T)); ++code) {
    long c = code;
    for (int t = 0; t < T; ++t, c /= N) path[t] = static_cast<int>(c % N);
    double s = lp[0][path[0]];
    for (int t = 1; t < T; ++t) {
      double const dd = d[path[t]] - d[path[t - 1]];
      s += lp[t][path[t]] - dd * dd / ((sigmaR * dtMs[t - 1]) * (sigmaR * dtMs[t - 1]));
    }
    if (s > bestScore) {
      bestScore = s;
      best = path;
    }
  }
  return best;
}

void queue(EstimRdData& e, std::vector<float> const& logProbs, double dtMs) {
  EstimRdData::LogProbsElemType r;
  r.mLogProbs.resize(static_cast<int>(logProbs.size()));
  for (int i = 0; i < r.mLogProbs.size(); ++i) r.mLogProbs[i] = logProbs[i];
  e.mLogProbsQueue.push_back(r);
  e.mTimeQueue.push_back(dtMs);
}
}  // namespace

TEST(EstimRdViterbi, DecodesTheBestPathOfSmallGrids) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-3.0f, 0.0f);
  std::uniform_real_distribution<double> dt(2.0, 12.0);
  for (char const* options : {"vit,rmin1,rmax1.3,rstep0.1", "vit,rmin0.5,rmax2.5,rstep0.5,v_rstd0.02", "vit,rmin1,rmax1.2,rstep0.1,oq_grid"}) {
    EstimRdData e(16);
    e.initParams(options);
    int const N = e.mRDGrid.mSize;
    for (int trial = 0; trial < 20; ++trial) {
      SCOPED_TRACE(std::string(options) + " " + std::to_string(trial));
      int const T = 1 + trial % 5;
      std::vector<std::vector<float>> lp(T, std::vector<float>(N));
      std::vector<double> steps(T);
      for (int t = 0; t < T; ++t) {
        for (float& v : lp[t]) v = u(rng);
        steps[t] = dt(rng);
        queue(e, lp[t], steps[t]);
      }
      auto const& seq = e.decodeRdSequence();
      std::vector<int> const best = bruteForce(lp, steps, e.mRDGrid.mDistances, e.mRDGrid.mTransStd);
      ASSERT_EQ(static_cast<int>(seq.size()), T);
      for (int t = 0; t < T; ++t) {
        EXPECT_EQ(seq[t].first, e.mRDGrid.mValues[best[t]]) << t;
        EXPECT_FLOAT_EQ(seq[t].second, 1.0f - 0.3f * std::sqrt(-lp[t][best[t]])) << t;
      }
      EXPECT_EQ(e.queuedFrames(), 0);
      EXPECT_EQ(e.mTimeQueue.size(), 0);
      EXPECT_EQ(e.mBackPtrQueue.size(), T - 1);
    }
  }
}

TEST(EstimRdViterbi, FlatAndEmptyRunsAndTheLimitsOfTheTransitionCost) {
  EstimRdData e(16);
  e.initParams("vit,rmin1,rmax1.4,rstep0.1");
  EXPECT_THROW(e.decodeRdSequence(), InternalError);
  for (int t = 0; t < 3; ++t) queue(e, {-0.5f, -0.5f, -0.5f, -0.5f, -0.5f}, 5.0);
  auto seq = e.decodeRdSequence();
  for (auto const& p : seq) {
    EXPECT_FLOAT_EQ(p.first, 1.0f);
    EXPECT_FLOAT_EQ(p.second, 1.0f - 0.3f * std::sqrt(0.5f));
  }
  EXPECT_THROW(e.decodeRdSequence(), InternalError);  // the run was consumed

  // Each frame prefers another point: a huge step follows them, a tiny one keeps the point
  // with the best sum (point 1: -0.1 - 1 - 0.1, every other point -5 or less).
  std::vector<std::vector<float>> const lp = {{-0.2f, -0.1f, -5, -5, -5}, {-5, -1.0f, -5, -5, -0.01f}, {-0.2f, -0.1f, -5, -5, -5}};
  for (double step : {1e6, 1e-6, 0.0}) {
    SCOPED_TRACE(step);
    for (auto const& v : lp) queue(e, v, step);
    seq = e.decodeRdSequence();
    std::vector<float> const want = step > 1 ? std::vector<float>{1.1f, 1.4f, 1.1f} : std::vector<float>{1.1f, 1.1f, 1.1f};
    for (int t = 0; t < 3; ++t) EXPECT_FLOAT_EQ(seq[t].first, want[t]) << t;
  }
  queue(e, {-0.3f, -0.2f, -0.2f, -1.0f, -2.0f}, 5.0);  // one frame: the first best point
  seq = e.decodeRdSequence();
  ASSERT_EQ(seq.size(), 1u);
  EXPECT_FLOAT_EQ(seq[0].first, 1.1f);
  EXPECT_EQ(e.mBackPtrQueue.size(), 0);
}

TEST(EstimRdViterbi, FramesFeedOneRecordEachAndReuseNothing) {
  EstimRdData e(1024);
  e.initParams("vit");
  e.setSize(2048);
  int const P = partials(110.0);
  for (int frame = 0; frame < 6; ++frame) {
    float const rd0 = frame < 3 ? 1.0f : 1.1f;
    setVowel(e, gridIndex(e, rd0), P, 110.0, 0.1, true);
    e.getRdFromHarmonics(frame * 0.005, 0.005, 110.0f, frame == 4 ? 3 : P);  // frame 4: few partials
  }
  e.mHarmonics.resize(1);  // frame 6 has nothing to estimate from: a flat record
  EXPECT_EQ(e.getRdFromHarmonics(0.030, 0.005, 110.0f, P), EstimRdData::kNoEstimate);
  ASSERT_EQ(e.queuedFrames(), 7);
  for (auto const& r : e.mLogProbsQueue) {
    ASSERT_EQ(r.mLogProbs.size(), 521);
    for (int g = 0; g < 521; ++g) ASSERT_LE(r.mLogProbs[g], 0.0f);
  }
  EXPECT_NE(e.mLogProbsQueue.front().mLogProbs.data(), e.mLogProbsQueue.back().mLogProbs.data());
  auto const& seq = e.decodeRdSequence();
  ASSERT_EQ(seq.size(), 7u);
  // 0.1 < sigma_r * 5 ms * the grid step: the track follows the change within 0.1.
  for (int t = 0; t < 6; ++t) EXPECT_NEAR(seq[t].first, t < 3 ? 1.0f : 1.1f, 0.1f) << t;
}

TEST(EstimRdAllocation, SizedFramesAllocateNothingAndTakeNoGlobalPlan) {
  // Method 4 on a small grid of Rd and poles: the same work as a full one, per candidate.
  for (char const* options : {"", "vit", "resmet4", "optmet4,mhpart8,rmin0.8,rmax1.8,rstep0.2,arma_fpnum3,arma_qpnum2,vit"}) {
    SCOPED_TRACE(options);
    EstimRdData e(1024);
    e.initParams(options);
    e.setSize(2048);
    long const takes = libfft::globalPlanTakes<float>();
    qln_test::AllocationCounter count;
    for (int run = 0; run < 2; ++run) {
      for (int frame = 0; frame < 40; ++frame) {
        double const f0 = 100.0 + 7 * frame;
        int const P = partials(f0);
        setVowel(e, gridIndex(e, 1.0f + 0.02f * frame), P, f0, 0.1, true);
        e.getRdFromHarmonics(frame * 0.005, 0.005, static_cast<float>(f0), P);
      }
      if (e.mlViterbi) e.decodeRdSequence();
    }
    EXPECT_EQ(count.count(), 0);
    EXPECT_EQ(libfft::globalPlanTakes<float>(), takes);
  }
}
