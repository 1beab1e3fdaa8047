// The sinusoid classification thresholds simulated from the analysis window: the normalised
// bandwidth of a lobe, the distribution and its quantiles, the fixed seed (twice, and in two
// engine instances at once), a rebuild taking the kept outcome, the fade width, the band guard
// and tiny main lobes; the outcome against the simulation run frame by frame with the general
// region lists and the bisecting histogram, on a table of windows, sizes and error levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>

#include "libfft/fft_transforms.h"
#include "libfft/spectrum_conversions.h"
#include "lorvek/lorvek_histc.h"
#include "lorvek/lorvek_interp.h"
#include "qln/modules/analyse/fft/peak_bandwidth.h"
#include "qln/modules/peaks/getMinMaxLists.h"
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

// What the simulation leaves behind.
struct Outcome {
  std::vector<float> edges, prob;
  std::vector<int> hist;
  float thresh = 0, fade = 0, ratio = 0;
  std::uint64_t rng = 0;
};

struct SimulationInputs {
  float const* window;
  int Lw, N, W, advance;
  float p, q;  // q < 0: no fade width
  bool vector;
  std::uint64_t rng;
};

// The simulation one draw, one general region search and one bisection at a time.
Outcome simulateFrameByFrame(SimulationInputs const& in) {
  int const N = in.N, K = N / 2 + 1;
  lorvek::random::rand48 rng(in.rng);
  lorvek::random::uniform_01<lorvek::random::rand48, float> draw(rng);
  LorvekVector<float> edges(201), buf(N + 2, 0.0f), amp(K, 0.0f), sinAmp(K, 0.0f), nbd;
  for (int i = 0; i < 200; ++i) edges[i] = static_cast<float>(i) / 400.0f;
  edges[200] = 1.0f;
  LorvekVector<int> hist(201, 0), minPos, maxPos;
  auto frame = [&] {
    for (int k = 0; k < in.Lw; ++k) buf[k] = (2.0f * draw() - 1.0f) * in.window[k];
    std::fill(buf.begin() + in.Lw, buf.end(), 0.0f);
    libfft::realfft(buf.data(), buf.data(), N, 1, nullptr);
    carToAmpP0(N, buf.data(), buf.data(), in.vector);
    for (int k = 0; k < K; ++k) amp[k] = buf[2 * k];
    getMinMaxLists(amp, minPos, maxPos);
    nbd.resize(maxPos.size());
    for (int i = 0; i < maxPos.size(); ++i) nbd[i] = peakNormalisedBandwidth(amp, minPos[i], minPos[i + 1], amp[maxPos[i]]);
  };
  for (int peaks = 0; peaks < 40000; peaks += nbd.size()) {
    frame();
    lorvek::base_algo::histc(nbd, edges, hist);
  }
  LorvekVector<float> prob(201, 0.0f);
  float run = 0, total = 0;
  for (int j = 0; j < 201; ++j) total += static_cast<float>(hist[j]);
  for (int j = 0; j < 201; ++j) {
    prob[j] = run;
    run += static_cast<float>(hist[j]);
  }
  for (int j = 0; j < 201; ++j) prob[j] *= 1.0f / total;
  int i0 = 0, i1 = 0;
  while (i0 < 201 && prob[i0] == 0.0f) ++i0;
  while (i1 < 201 && prob[i1] != 1.0f) ++i1;
  int const lo = std::max(i0 - 1, 0), hi = std::min(i1, 200);
  Outcome o;
  o.hist.assign(hist.begin(), hist.end());
  o.prob.assign(prob.begin() + lo, prob.begin() + hi + 1);
  o.edges.assign(edges.begin() + lo, edges.begin() + hi + 1);
  LorvekVector<float> P(static_cast<int>(o.prob.size())), E(static_cast<int>(o.edges.size()));
  std::copy(o.prob.begin(), o.prob.end(), P.begin());
  std::copy(o.edges.begin(), o.edges.end(), E.begin());
  lorvek::base_algo::interp1m(P, E, in.p, o.thresh);
  if (in.q >= 0) {
    float below = 0;
    lorvek::base_algo::interp1m(P, E, std::max(in.p - in.q, 0.0f), below);
    o.fade = o.thresh - below;
  }
  std::vector<float> ratios;
  while (ratios.size() < 2000) {
    frame();
    sinAmp.fill(0.0f);
    for (int i = 0; i < maxPos.size(); ++i)
      if (nbd[i] < o.thresh)
        for (int k = minPos[i]; k <= minPos[i + 1]; ++k) sinAmp[k] = amp[k];
    int s = minPos[0] == maxPos[0] && minPos.size() > 1 ? minPos[1] : minPos[0];
    for (int e = s + in.W; e < K; s += in.advance, e += in.advance) {
      float sum = 0, sin = 0;
      for (int k = s; k <= e; ++k) {
        sum += amp[k];
        sin += sinAmp[k];
      }
      ratios.push_back(sum > 1.17549435e-38f ? sin / sum : 0.0f);
    }
  }
  std::sort(ratios.begin(), ratios.end(), std::greater<float>());
  int const k = std::clamp(static_cast<int>(std::nearbyint(0.1 * ratios.size())), 1, static_cast<int>(ratios.size()));
  o.ratio = ratios[k - 1];
  o.rng = rng.state();
  return o;
}

Outcome outcomeOf(Fft& f, Globals const& g) {
  Globals::SinClassThresholds const& T = g.mSinClassThresholds[0];
  Outcome o;
  o.edges.assign(f.mSinThresholds.begin(), f.mSinThresholds.end());
  o.prob.assign(f.mvNoiseNBDProb.begin(), f.mvNoiseNBDProb.end());
  o.hist.assign(f.mvNoiseNBDHist.begin(), f.mvNoiseNBDHist.end());
  o.thresh = T.mSinNBDThresh;
  o.fade = T.mSinNBDFade;
  o.ratio = T.mNoiseRatioThresh;
  o.rng = f.mNoiseRng.state();
  return o;
}

void expectSame(Outcome const& got, Outcome const& want) {
  EXPECT_EQ(got.hist, want.hist);
  EXPECT_EQ(got.edges, want.edges);
  EXPECT_EQ(got.prob, want.prob);
  EXPECT_EQ(got.thresh, want.thresh);
  EXPECT_EQ(got.fade, want.fade);
  EXPECT_EQ(got.ratio, want.ratio);
  EXPECT_EQ(got.rng, want.rng);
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

// The frames' shortcuts (four generator streams, region lists without plateaus, the histogram
// bin from the edges' spacing) leave every count, edge, probability, threshold and the
// generator's state as the simulation one step at a time leaves them. Window lengths that are
// no multiple of four end the streams mid-group; a second simulation in the same analysis goes
// on from the generator where the first left it.
TEST(SinThresholds, EqualTheFrameByFrameSimulationOnATableOfSettings) {
  struct Case {
    int N, L;
    char const* window;
    char const* errlev;
    float nument;
    bool vector;
  };
  std::vector<Case> const cases = {
      {2048, 1024, "hanning", "0.1", 6, true},     {1024, 1001, "blackman", "0.2,0.05", 6, true},
      {512, 510, "hamming", "0.05", 3, false},     {4096, 2048, "hanning", "0.15,0.5", 8, true},
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
      {8192, 2047, "blackman", "0.1", 6, true},    {2048, 2048, "hamming", "0.3", 2, false},
      {1024, 256, "hanning", "0.1,0.02", 12, true},
#endif
  };
  for (Case const& cs : cases) {
    SCOPED_TRACE(std::to_string(cs.N) + " " + std::to_string(cs.L) + " " + cs.window + " " + cs.errlev);
    VoicingChain c(cs.N, cs.L, cs.L / 4, [&](Globals& g) {
      installWindows(g, 0, {cs.L}, cs.window);
      g.mAnalyse[0].mVuErrLev = cs.errlev;
      g.mAnalyse[0].mVuNumEnt = cs.nument;
      g.mSseSimple = cs.vector;
    });
    Fft& f = c.fft();
    std::string const errlev = cs.errlev;
    size_t const comma = errlev.find(',');
    float const p = std::stof(errlev.substr(0, comma));
    float const q = comma == std::string::npos ? -1.0f : std::max(std::stof(errlev.substr(comma + 1)), 0.0f);
    SWindow const& w = c.g->mWindows[0][0];
    int const Lw = std::min({cs.L, w.size(), cs.N});
    auto inputs = [&](float B, std::uint64_t rng) {
      int const W = static_cast<int>(std::nearbyint(cs.nument * B));
      int const advance = std::max(1, static_cast<int>(std::nearbyint(std::max(0.5f * cs.nument, 2.0f) * B)));
      return SimulationInputs{w.window().data(), Lw, cs.N, W, advance, p, q, cs.vector, rng};
    };
    float const B = f.mainLobeBins();
    {
      SCOPED_TRACE("the set-up's simulation, from the first generator state");
      expectSame(outcomeOf(f, *c.g), simulateFrameByFrame(inputs(B, 0x1330E)));
    }
    std::uint64_t const before = f.mNoiseRng.state();
    f.adaptSinThresholds(cs.L, 1.5f * B);
    SCOPED_TRACE("a wider main lobe, from where the generator stood");
    expectSame(outcomeOf(f, *c.g), simulateFrameByFrame(inputs(1.5f * B, before)));
  }
}
