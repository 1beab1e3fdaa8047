// The sinusoid classification thresholds simulated from the analysis window: the normalised
// bandwidth of a lobe, the distribution and its quantiles, the fixed seed (twice, and in two
// engine instances at once), a rebuild taking the kept outcome, the fade width, the band guard
// and tiny main lobes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "qln/modules/analyse/fft/peak_bandwidth.h"
#include "voicing_test_support.h"

using namespace QLN_NAMESPACE;
using namespace qln_test;

namespace {

// The normalised bandwidth in double precision, from its definition.
double bandwidth(std::vector<double> const& a, double A) {
  double S0 = 0, S1 = 0, S2 = 0;
  for (size_t k = 0; k < a.size(); ++k) {
    double const w = std::pow(10 * a[k] / A, 4);
    S0 += w;
    S1 += w * k;
    S2 += w * double(k) * k;
  }
  double const V = S2 / S0 - (S1 / S0) * (S1 / S0);
  return std::sqrt(V) / a.size();
}

// Linear interpolation of y at x over ascending xs, held at the ends.
float interp(LorvekVector<float> const& xs, LorvekVector<float> const& ys, float x) {
  if (x <= xs[0]) return ys[0];
  for (int i = 1; i < xs.size(); ++i)
    if (x <= xs[i]) return xs[i] - xs[i - 1] <= 1.1920929e-7f ? ys[i - 1]
                                                                : ((x - xs[i - 1]) * ys[i] + ys[i - 1] * (xs[i] - x)) / (xs[i] - xs[i - 1]);
  return ys[ys.size() - 1];
}

}  // namespace

TEST(PeakBandwidth, LobesAgainstTheDefinition) {
  std::vector<std::vector<double>> const lobes = {
      {1.0},                             // one bin: no spread
      {0.1, 0.5, 1.0, 0.5, 0.1},         // a main lobe
      {0.3, 0.9, 1.0, 0.95, 0.8, 0.3},   // a broad, lopsided noise peak
      {0.0, 1.0, 0.0},                   // silent sides
  };
  for (auto const& lobe : lobes) {
    SCOPED_TRACE(lobe.size());
    std::vector<float> a(lobe.begin(), lobe.end());
    float const A = *std::max_element(a.begin(), a.end());
    float const got = peakNormalisedBandwidth(a, 0, static_cast<int>(a.size()) - 1, A);
    EXPECT_NEAR(got, bandwidth(lobe, A), 1e-6);  // a few float roundings of sums near 1e4
  }
  // A noise lobe is wider than a main lobe.
  std::vector<float> narrow{0.1f, 0.5f, 1.0f, 0.5f, 0.1f}, wide{0.7f, 0.9f, 1.0f, 0.9f, 0.7f};
  EXPECT_LT(peakNormalisedBandwidth(narrow, 0, 4, 1.0f), peakNormalisedBandwidth(wide, 0, 4, 1.0f));
}

TEST(SinThresholds, DistributionAndQuantilesOfTheSimulatedNoise) {
  testing::internal::CaptureStderr();
  VoicingChain c(2048, 1024, 256);
  std::string const text = testing::internal::GetCapturedStderr();
  Fft& f = c.fft();
  Globals::SinClassThresholds const& T = c.g->mSinClassThresholds[0];
  LorvekVector<float> const& P = f.mvNoiseNBDProb;
  LorvekVector<float> const& E = f.mSinThresholds;
  ASSERT_GT(P.size(), 2);
  ASSERT_EQ(P.size(), E.size());
  EXPECT_EQ(P[P.size() - 1], 1.0f) << "cropped at the first probability 1";
  EXPECT_LE(P[1] - P[0], P[1]) << "cropped one before the first non-zero probability";
  for (int i = 1; i < P.size(); ++i) {
    EXPECT_LE(P[i - 1], P[i]);
    EXPECT_LT(E[i - 1], E[i]);
  }
  int total = 0;
  for (int v : f.mvNoiseNBDHist) total += v;
  EXPECT_GE(total, 40000) << "at least 40000 peaks, whole frames";
  EXPECT_EQ(f.mvNoiseNBDHist.size(), 201);
  EXPECT_EQ(T.mSinErrLevel, 0.1f);
  EXPECT_FLOAT_EQ(T.mSinNBDThresh, interp(P, E, 0.1f)) << "the bandwidth below which a tenth of noise peaks fall";
  EXPECT_EQ(T.mSinNBDFade, 0.0f) << "no fade width given";
  EXPECT_GT(T.mNoiseRatioThresh, 0.0f);
  EXPECT_LT(T.mNoiseRatioThresh, 1.0f);
  char line[160];
  std::snprintf(line, sizeof line, "adaptSinThresholds: bthresh %f \n", T.mSinNBDThresh);
  EXPECT_NE(text.find(line), std::string::npos) << text;
  double const t = T.mNoiseRatioThresh;
  std::snprintf(line, sizeof line, "noisthresh %f (<%f) all noise above %f\n", 0.3f * (1 - t) + t, 4000.0, 12000.0);
  EXPECT_NE(text.find(line), std::string::npos) << text;
}

TEST(SinThresholds, TheFixedSeedGivesTheSameThresholdsInEveryInstance) {
  auto thresholds = [] {
    VoicingChain c(1024, 512, 128);
    Globals::SinClassThresholds const t = c.g->mSinClassThresholds[0];
    return std::vector<float>{t.mSinNBDThresh, t.mNoiseRatioThresh};
  };
  std::vector<float> const first = thresholds();
  EXPECT_EQ(thresholds(), first) << "again, in a fresh analysis";
  std::vector<float> a, b;
  std::thread ta([&] { a = thresholds(); });
  std::thread tb([&] { b = thresholds(); });
  ta.join();
  tb.join();
  EXPECT_EQ(a, first) << "two engine instances at once share no random state";
  EXPECT_EQ(b, first);
}

// A rebuild at the same settings takes the kept outcome of the first simulation: everything
// the simulation leaves behind equals what it left, the generator's state after it included;
// other settings simulate anew. The error level 0.137 is used by no other test, so the first
// analysis simulates.
TEST(SinThresholds, ARebuildAtTheSameSettingsTakesTheFirstSimulationsOutcome) {
  auto set = [](char const* errlev) { return [errlev](Globals& g) { g.mAnalyse[0].mVuErrLev = errlev; }; };
  VoicingChain first(1024, 512, 128, set("0.137"));
  VoicingChain again(1024, 512, 128, set("0.137"));
  Fft& a = first.fft();
  Fft& b = again.fft();
  auto same = [](auto const& x, auto const& y) { return std::equal(x.begin(), x.end(), y.begin(), y.end()); };
  EXPECT_TRUE(same(a.mSinThresholds, b.mSinThresholds));
  EXPECT_TRUE(same(a.mvNoiseNBDProb, b.mvNoiseNBDProb));
  EXPECT_TRUE(same(a.mvNoiseNBDHist, b.mvNoiseNBDHist));
  EXPECT_EQ(a.mNoiseRng.state(), b.mNoiseRng.state());
  Globals::SinClassThresholds const &ta = first.g->mSinClassThresholds[0], &tb = again.g->mSinClassThresholds[0];
  EXPECT_EQ(ta.mSinErrLevel, tb.mSinErrLevel);
  EXPECT_EQ(ta.mSinNBDThresh, tb.mSinNBDThresh);
  EXPECT_EQ(ta.mSinNBDFade, tb.mSinNBDFade);
  EXPECT_EQ(ta.mNoiseRatioThresh, tb.mNoiseRatioThresh);
  VoicingChain other(1024, 512, 128, set("0.2"));
  EXPECT_NE(other.g->mSinClassThresholds[0].mSinNBDThresh, ta.mSinNBDThresh) << "another error level";
}

TEST(SinThresholds, FadeWidthIsTheDistanceBetweenTwoQuantiles) {
  struct Case {
    char const* errlev;
    float p, p2;
  };
  for (Case cs : {Case{"0.1,0.05", 0.1f, 0.05f}, Case{"0.1,0.5", 0.1f, 0.0f}, Case{"0.2,-1", 0.2f, 0.2f}}) {
    SCOPED_TRACE(cs.errlev);
    VoicingChain c(1024, 512, 128, [&](Globals& g) { g.mAnalyse[0].mVuErrLev = cs.errlev; });
    Fft& f = c.fft();
    Globals::SinClassThresholds const& T = c.g->mSinClassThresholds[0];
    float const d = interp(f.mvNoiseNBDProb, f.mSinThresholds, cs.p);
    EXPECT_FLOAT_EQ(T.mSinNBDThresh, d);
    EXPECT_NEAR(T.mSinNBDFade, d - interp(f.mvNoiseNBDProb, f.mSinThresholds, cs.p2), 1e-6);
  }
}

TEST(SinThresholds, BandAsWideAsHalfTheSpectrumIsRefusedAndTinyLobesEnd) {
  std::string const text = fatalText([] { VoicingChain c(512, 512, 128, [](Globals& g) { g.mAnalyse[0].mVuNumEnt = 200.0f; }); });
  EXPECT_NE(text.find("Fft::adaptSinThresholds"), std::string::npos) << text;
  EXPECT_NE(text.find("give a smaller \"-vu_nument\""), std::string::npos) << text;

  // A main lobe below a quarter bin: the band walk still advances and the set-up ends.
  VoicingChain c(1024, 512, 128);
  Fft& f = c.fft();
  for (float B : {0.2f, 0.01f}) {
    SCOPED_TRACE(B);
    f.adaptSinThresholds(512, B);
    float const t = c.g->mSinClassThresholds[0].mNoiseRatioThresh;
    EXPECT_TRUE(t >= 0.0f && t <= 1.0f) << t;
  }
}
