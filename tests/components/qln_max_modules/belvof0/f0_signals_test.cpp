// The estimator on spectra of signals: harmonic tones of known f0 over the f0 range, a missing
// fundamental, a tone whose octave is stronger than its odd harmonics, and white noise; both the
// histogram and the candidate-evaluation methods.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "f0_test_spectra.h"

using namespace f0test;
using BelvoF0::F0;
using BelvoF0::struct_resultats;

namespace {

struct Estimate {
  double f0;
  double score;
};

// Best candidate: for the histogram method the row of highest first score, as the analysis reads it.
Estimate estimate(F0& f0, std::vector<double> const& x) {
  auto spec = magnitudeSpectrum(x);
  struct_resultats ri[3][5], rp[3][5];
  std::memset(rp, 0, sizeof rp);
  f0.f0_sur_un_spectre(0, spec.data(), ri, rp);
  int row = 0;
  if (f0.getUseHistoFlag()) {
    if (ri[1][0].score > ri[row][0].score) row = 1;
    if (ri[2][0].score > ri[row][0].score) row = 2;
  }
  return {ri[row][0].f0, ri[row][0].score};
}

void setUp(F0& f0, double sr, int n, bool histo, double f0min = 50, double f0max = 1000) {
  configure(f0, sr, n, f0min, f0max, 3500, histo);
  if (!histo) f0.setScoreParams(0.26, 0.14, 40, 1, 0.5);
  f0.completeInitialisations();
  f0.adjustArrays();
}

}  // namespace

// The 4-point cubic misplaces a Hann main-lobe peak by at most about 0.17 bin, 1.8 Hz at
// 44.1 kHz and N = 4096 (2.0 Hz at 48 kHz). The harmonic regression sum a r f / sum a r^2 over
// the K harmonics below 3500 Hz turns equal errors d on every harmonic into an f0 error
// d sum a r / sum a r^2 = 2d / (K + 1) for amplitudes 1/r, and K + 1 > 3500 / f0: at most
// 2 d / 3500 of f0, 1.0e-3 or 1.8 cents (2.0 cents at 48 kHz). 5 cents leaves room for the
// neighbouring partials' side lobes; each frame holds at least seven periods of 80 Hz.
TEST(F0Signals, HarmonicTonesOnALogGridWithinFiveCents) {
  enum Method { kHistogram, kSpectralMatch, kDIP, kViterbi };
  char const* const names[] = {"histogram", "spectral match", "prime harmonics and differences", "Viterbi"};
  for (double sr : {44100.0, 48000.0})
    for (Method m : {kHistogram, kSpectralMatch, kDIP, kViterbi}) {
      F0 f0;
      setUp(f0, sr, 4096, m == kHistogram);
      if (m == kDIP) {
        f0.setDIPParams(1, 1, 1, 1, 0.5, 229, 1);
        f0.setUsePeakSalience(true);
      }
      if (m == kViterbi) f0.setViterbiparams(0.3, 0.9, 0, 0.5, 1);
      for (double f = 80; f <= 800; f *= std::pow(2.0, 1.0 / 3)) {
        SCOPED_TRACE(::testing::Message() << sr << " Hz, " << names[m] << ", f0 " << f);
        Estimate e = estimate(f0, harmonicTone(f, invHarmonics(60), sr, 4096));
        EXPECT_LE(std::fabs(cents(e.f0, f)), 5.0);
        EXPECT_GT(e.score, 0);
      }
    }
}

TEST(F0Signals, MissingFundamentalIsFound) {
  double const sr = 44100;
  std::vector<double> amps = invHarmonics(20);
  amps[0] = 0;  // harmonics 2 to 20 of 200 Hz only
  for (bool histo : {true, false}) {
    SCOPED_TRACE(histo ? "histogram" : "candidates");
    F0 f0;
    setUp(f0, sr, 4096, histo);
    Estimate e = estimate(f0, harmonicTone(200, amps, sr, 4096));
    EXPECT_LE(std::fabs(cents(e.f0, 200)), 5.0);
  }
}

TEST(F0Signals, WeakOddHarmonicsDoNotLeadToTheOctave) {
  // The octave alone explains the strongest partials, the fundamental explains them all. The
  // histogram method holds with odd harmonics 12 dB below the even ones; the spectral-match cost
  // weighs the partials' levels more and holds at 6 dB.
  double const sr = 44100;
  for (bool histo : {true, false}) {
    SCOPED_TRACE(histo ? "histogram" : "candidates");
    double const odd = histo ? 0.25 : 0.5;
    std::vector<double> amps;
    for (int k = 1; k <= 16; ++k) amps.push_back((k % 2 ? odd : 1.0) / std::sqrt(double(k)));
    F0 f0;
    setUp(f0, sr, 4096, histo);
    Estimate e = estimate(f0, harmonicTone(150, amps, sr, 4096));
    EXPECT_LE(std::fabs(cents(e.f0, 150)), 5.0);
  }
}

TEST(F0Signals, ToneAboveTheRangeGivesASubharmonicInside) {
  // 1200 Hz with f0 limited to 50..1000 Hz: the answer stays inside the range. With two partials
  // below 3500 Hz every sub-harmonic explains them; the candidate costs pick one of them, while
  // the histogram's wide high-rank bands may mix ranks, so only the range holds there.
  double const sr = 44100;
  for (bool histo : {true, false}) {
    SCOPED_TRACE(histo ? "histogram" : "candidates");
    F0 f0;
    setUp(f0, sr, 4096, histo);
    Estimate e = estimate(f0, harmonicTone(1200, invHarmonics(3), sr, 4096));
    EXPECT_LE(e.f0, 1000);
    EXPECT_GE(e.f0, 50);
    if (histo) continue;
    double rank = std::round(1200 / e.f0);
    EXPECT_LE(std::fabs(cents(e.f0 * rank, 1200)), 5.0) << e.f0;
  }
}

TEST(F0Signals, NoiseScoresFarBelowATone) {
  double const sr = 44100;
  F0 f0;
  setUp(f0, sr, 4096, true);
  Estimate tone = estimate(f0, harmonicTone(220, invHarmonics(15), sr, 4096));
  double worstNoise = 0;
  for (unsigned seed = 1; seed <= 5; ++seed) {
    Estimate noise = estimate(f0, whiteNoise(4096, seed));
    EXPECT_GE(noise.f0, 50);
    EXPECT_LE(noise.f0, 1000);
    worstNoise = std::max(worstNoise, noise.score);
  }
  // The score is the share of the peak level a candidate's harmonics explain over the
  // irregularity of their levels; for noise a few random peaks line up at most.
  EXPECT_LT(worstNoise, 0.5 * tone.score) << "tone " << tone.score;
}
