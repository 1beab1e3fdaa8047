// The window-loss gain on grains made here: a noise grain whose free bins drift keeps through the
// synthesis window the energy it has with its analysed phases, and sines, locked bins and grains
// with the analysis's own phases keep their amplitudes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "qln/modules/synthese/window_loss_gain.h"

using namespace QLN_NAMESPACE;

namespace {
constexpr int kN = 1024, kK = kN / 2 + 1;

std::vector<float> hann() {
  std::vector<float> w(kN);
  for (int n = 0; n < kN; ++n) w[n] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * (n + 0.5) / kN));
  return w;
}

// Amplitudes and phases of a grain centred in the window: bin k of the frame's samples taken
// from the window's centre (the synthesis's centring convention).
struct Spectrum {
  std::vector<float> amp, pha;
};
Spectrum analyse(std::vector<double> const& y) {
  Spectrum s{std::vector<float>(kK), std::vector<float>(kK)};
  double const c = 0.5 * (kN - 1);
  for (int k = 0; k < kK; ++k) {
    std::complex<double> z = 0.0;
    for (int n = 0; n < kN; ++n) z += y[n] * std::polar(1.0, -2 * M_PI * k * (n - c) / kN);
    s.amp[k] = static_cast<float>(std::abs(z));
    s.pha[k] = static_cast<float>(std::arg(z));
  }
  return s;
}

// The energy the synthesis window `w` keeps of the grain with amplitudes `amp` and phases `pha`,
// computed in time: the inverse transform, centred, times the window.
double windowedEnergy(std::vector<float> const& amp, std::vector<float> const& pha, std::vector<float> const& w) {
  double const c = 0.5 * (kN - 1);
  double e = 0.0;
  for (int n = 0; n < kN; ++n) {
    double v = 0.0;
    for (int k = 0; k < kK; ++k) {
      double const weight = k == 0 || k == kK - 1 ? 1.0 : 2.0;
      v += weight * amp[k] * std::cos(pha[k] + 2 * M_PI * k * (n - c) / kN);
    }
    v /= kN;
    e += (w[n] * v) * (w[n] * v);
  }
  return e;
}

struct Fixture {
  std::vector<float> w = hann();
  WindowLossGain gain;
  Fixture() { gain.prepare({w.data()}, {kN}, kN); }
  // The gain applied to a copy of `amp`, with phases `synth` against `analysed`, as a sound's
  // first grain.
  std::vector<float> apply(std::vector<float> amp, std::vector<float> const& synth, std::vector<float> const& analysed,
                           std::vector<signed char> const& codes = {}, bool steady = false) {
    gain.reset();
    return next(std::move(amp), synth, analysed, codes, steady);
  }
  // The same for the grain after the last one applied.
  std::vector<float> next(std::vector<float> amp, std::vector<float> const& synth, std::vector<float> const& analysed,
                          std::vector<signed char> const& codes = {}, bool steady = false) {
    gain.apply(amp.data(), 1, synth.data(), analysed.data(), 1, kK, 0, codes.data(), static_cast<int>(codes.size()),
               nullptr, 0, steady);
    return amp;
  }
};

double db(double powerRatio) { return 10 * std::log10(powerRatio); }

// A grain of windowed white noise (seed `seed`) and its phases with the content moved `move` of
// the grain off its centre.
std::pair<Spectrum, std::vector<float>> movedNoise(std::vector<float> const& w, unsigned seed, double move) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> white(0.0, 1.0);
  std::vector<double> y(kN);
  for (int n = 0; n < kN; ++n) y[n] = w[n] * white(rng);
  Spectrum s = analyse(y);
  std::vector<float> moved(kK);
  for (int k = 0; k < kK; ++k) moved[k] = static_cast<float>(std::remainder(s.pha[k] - 2 * M_PI * k * move, 2 * M_PI));
  return {s, moved};
}

// Windowed white noise with each bin's phase moved at random, as free bins drift over many
// grains: the synthesis window keeps about 3 dB less of it than of the analysed grain (its
// content is spread over the whole transform). With the gain it keeps the analysed energy within
// 0.75 dB: the bound on the gain is the mean loss of evenly spread content (2.9 dB for Hann
// windows), and bands of 65 bins that lost more by chance, by up to half a dB, keep that. Over
// seeds, so that no single draw decides.
TEST(WindowLossGain, DriftedNoiseKeepsThroughTheWindowTheEnergyOfItsAnalysedPhases) {
  Fixture f;
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::normal_distribution<double> white(0.0, 1.0);
    std::uniform_real_distribution<double> turn(-M_PI, M_PI);
    std::vector<double> y(kN);
    for (int n = 0; n < kN; ++n) y[n] = f.w[n] * white(rng);
    Spectrum const s = analyse(y);
    std::vector<float> drifted(kK);
    for (int k = 0; k < kK; ++k) drifted[k] = static_cast<float>(std::remainder(s.pha[k] + turn(rng), 2 * M_PI));
    double const analysed = windowedEnergy(s.amp, s.pha, f.w);
    double const before = windowedEnergy(s.amp, drifted, f.w);
    std::vector<float> const raised = f.apply(s.amp, drifted, s.pha);
    double const after = windowedEnergy(raised, drifted, f.w);
    EXPECT_LT(db(before / analysed), -2.0) << "the fixture's drift takes too little";
    EXPECT_NEAR(db(after / analysed), 0.0, 0.75);
    for (int k = 0; k < kK; ++k) {
      EXPECT_GE(raised[k], s.amp[k]) << "bin " << k;
      // never beyond what a band spread over the whole transform can need: N s4 / s2^2 in power
      EXPECT_LE(raised[k], s.amp[k] * std::sqrt(35.0 / 18.0) * 1.001f) << "bin " << k;
    }
  }
}

// A sine's bins keep their amplitudes bit for bit whenever their relations stand: the analysis's
// own phases, all of them turned by one angle (a free sine whose bins advance at its frequency),
// and locked to the master, with drifting free noise around them. Each case also holds a bin
// whose code points outside the spectrum: it runs free and may be raised. A steady grain, whose
// gain has no even-spread bound, keeps them so too.
TEST(WindowLossGain, SinesAndLockedBinsKeepTheirAmplitudes) {
  Fixture f;
  int const centre = 40;
  std::vector<double> y(kN);
  std::mt19937 rng(9);
  std::normal_distribution<double> white(0.0, 1.0);
  for (int n = 0; n < kN; ++n)
    y[n] = f.w[n] * (std::sin(2 * M_PI * 40.3 * n / kN + 0.4) + 0.01 * white(rng));
  Spectrum const s = analyse(y);
  std::uniform_real_distribution<double> turn(-M_PI, M_PI);
  struct Case {
    char const* name;
    bool lockLobe, driftNoise;
    double rotation;
  };
  Case const cases[] = {
      {"the analysed phases", false, false, 0.0},
      {"all bins turned by one angle", false, false, 1.3},
      {"lobe locked, noise drifting", true, true, 2.1},
  };
  for (Case const& c : cases) {
    for (bool steady : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (steady ? ", steady" : ""));
      std::vector<float> synth(kK);
      std::vector<signed char> codes(kK, 0);
      for (int k = 0; k < kK; ++k) {
        bool const lobe = std::abs(k - centre) <= 6;
        double p = s.pha[k] + c.rotation;
        if (c.driftNoise && !lobe) p += turn(rng);
        synth[k] = static_cast<float>(std::remainder(p, 2 * M_PI));
        if (c.lockLobe && lobe) codes[k] = static_cast<signed char>(centre - k);
      }
      codes[100] = -120;  // a master below bin 0: a broken code
      std::vector<float> const out = f.apply(s.amp, synth, s.pha, codes, steady);
      for (int k = centre - 6; k <= centre + 6; ++k) EXPECT_EQ(out[k], s.amp[k]) << "bin " << k;
      if (c.rotation == 0.0) {
        for (int k = 0; k < kK; ++k) EXPECT_EQ(out[k], s.amp[k]) << "bin " << k;
      }
    }
  }
}

// A partial's lobe locked and its skirts free but turned together by another angle, as the
// skirts of a tone mixed with its own copies move: the band keeps less than with the analysed
// phases, since lobe and skirts no longer add as they did, but the skirts lost nothing of their
// own and are left as they are (to float rounding of their powers). Raised to fill the band,
// the tone would swell above its own peak.
TEST(WindowLossGain, FreeBinsThatMoveTogetherAreNotRaisedForWhatTheBandLost) {
  Fixture f;
  int const centre = 100;
  std::vector<double> y(kN);
  for (int n = 0; n < kN; ++n)
    y[n] = f.w[n] * std::sin(2 * M_PI * 100.2 * n / kN) * (1.0 + 0.5 * std::cos(2 * M_PI * 3.0 * (n - 0.5 * (kN - 1)) / kN));
  Spectrum const s = analyse(y);
  std::vector<float> synth(kK);
  std::vector<signed char> codes(kK, 0);
  for (int k = 0; k < kK; ++k) {
    bool const lobe = std::abs(k - centre) <= 2;
    synth[k] = static_cast<float>(std::remainder(s.pha[k] + (lobe ? 0.7 : 2.6), 2 * M_PI));
    if (lobe) codes[k] = static_cast<signed char>(centre - k);
  }
  ASSERT_LT(windowedEnergy(s.amp, synth, f.w), 0.97 * windowedEnergy(s.amp, s.pha, f.w))
      << "the fixture's band loses too little";
  std::vector<float> const out = f.apply(s.amp, synth, s.pha, codes);
  for (int k = 0; k < kK; ++k) EXPECT_NEAR(out[k], s.amp[k], 1e-4f * s.amp[k]) << "bin " << k;
}

// Noise whose free bins all moved their content three eighths of the grain off its centre, as a held
// tone's drifting bins do far stretched: the synthesis window keeps several dB less of it than
// of the analysed grain, more than content spread evenly would lose. Bounded, the gain makes up
// no more than an even spread's loss (at most sqrt(35 / 18) a bin) and leaves the rest; in a
// steady grain it makes up all of it, within the 0.75 dB a 65-bin band's ratio scatters by, and
// still lowers no bin.
TEST(WindowLossGain, ASteadyGrainGetsBackWhatDriftTookBeyondAnEvenSpread) {
  Fixture f;
  std::mt19937 rng(5);
  std::normal_distribution<double> white(0.0, 1.0);
  std::vector<double> y(kN);
  for (int n = 0; n < kN; ++n) y[n] = f.w[n] * white(rng);
  Spectrum const s = analyse(y);
  std::vector<float> moved(kK);
  for (int k = 0; k < kK; ++k) moved[k] = static_cast<float>(std::remainder(s.pha[k] - 2 * M_PI * k * 3 / 8, 2 * M_PI));
  double const analysed = windowedEnergy(s.amp, s.pha, f.w);
  double const before = windowedEnergy(s.amp, moved, f.w);
  ASSERT_LT(db(before / analysed), -db(35.0 / 18.0) - 1.0) << "the fixture's move takes too little";
  for (bool steady : {false, true}) {
    SCOPED_TRACE(steady ? "steady" : "bounded");
    std::vector<float> const raised = f.apply(s.amp, moved, s.pha, {}, steady);
    double const after = windowedEnergy(raised, moved, f.w);
    for (int k = 0; k < kK; ++k) EXPECT_GE(raised[k], s.amp[k]) << "bin " << k;
    if (steady) {
      EXPECT_NEAR(db(after / analysed), 0.0, 0.75);
    } else {
      for (int k = 0; k < kK; ++k) EXPECT_LE(raised[k], s.amp[k] * std::sqrt(35.0 / 18.0) * 1.001f) << "bin " << k;
      EXPECT_LT(db(after / analysed), -1.0);
    }
  }
}
// Two grains of noise in a row: the first moved three eighths of the grain off its centre, past
// what an even spread loses, the second an eighth, less. Each grain within the bound, the first
// falls short by over a dB; what the bound held back goes to the second, so that the two keep
// together the energy of their analysed phases within 0.5 dB (one grain's 65-bin bands scatter
// by up to 0.75 dB, as above; two grains less), where a gain that forgets between grains leaves
// them over a dB short. A reset forgets it: the second grain then gets what it gets as a first
// grain, bit for bit.
TEST(WindowLossGain, WhatTheBoundHeldBackGoesToTheBinsNextGrain) {
  Fixture f;
  auto const [a, aMoved] = movedNoise(f.w, 5, 3.0 / 8);
  auto const [b, bMoved] = movedNoise(f.w, 6, 1.0 / 8);
  double const analysed = windowedEnergy(a.amp, a.pha, f.w) + windowedEnergy(b.amp, b.pha, f.w);
  std::vector<float> const first = f.apply(a.amp, aMoved, a.pha);
  std::vector<float> const carried = f.next(b.amp, bMoved, b.pha);
  std::vector<float> const alone = f.apply(b.amp, bMoved, b.pha);
  double const firstEnergy = windowedEnergy(first, aMoved, f.w);
  double const together = firstEnergy + windowedEnergy(carried, bMoved, f.w);
  double const forgotten = firstEnergy + windowedEnergy(alone, bMoved, f.w);
  EXPECT_LT(db(firstEnergy / windowedEnergy(a.amp, a.pha, f.w)), -1.0) << "the first grain's move takes too little";
  EXPECT_NEAR(db(together / analysed), 0.0, 0.5);
  EXPECT_LT(db(forgotten / analysed), -1.0);
  for (int k = 0; k < kK; ++k) {
    EXPECT_GE(carried[k], b.amp[k]) << "bin " << k;
    EXPECT_LE(carried[k], b.amp[k] * std::sqrt(35.0 / 18.0) * 1.001f) << "bin " << k;
  }
  f.apply(a.amp, aMoved, a.pha);
  f.gain.reset();
  EXPECT_EQ(f.next(b.amp, bMoved, b.pha), alone);
}
// Ten grains moved nearly half the grain off its centre, each held by the bound, then a steady
// grain moved an eighth: the steady grain gets back its own loss whole but what the bounded ones
// were owed only within the bound, so no bin of it is raised beyond both what it gets as a first
// grain and the bound, and the grain stays below its analysed energy raised by the bound (its
// moved phases keep less than the analysed ones), where paying out the debt at once swells it by
// over 15 dB.
TEST(WindowLossGain, ASteadyGrainAfterBoundedOnesIsNotSwelledByWhatTheyWereOwed) {
  Fixture f;
  auto const [a, aMoved] = movedNoise(f.w, 7, 0.45);
  auto const [b, bMoved] = movedNoise(f.w, 8, 1.0 / 8);
  f.gain.reset();
  for (int i = 0; i < 10; ++i) f.next(a.amp, aMoved, a.pha);
  std::vector<float> const steady = f.next(b.amp, bMoved, b.pha, {}, true);
  std::vector<float> const alone = f.apply(b.amp, bMoved, b.pha, {}, true);
  double const analysed = windowedEnergy(b.amp, b.pha, f.w);
  EXPECT_LT(db(windowedEnergy(steady, bMoved, f.w) / analysed), db(35.0 / 18.0));
  EXPECT_NEAR(db(windowedEnergy(alone, bMoved, f.w) / analysed), 0.0, 0.75);
  for (int k = 0; k < kK; ++k)
    EXPECT_LE(steady[k], std::max(alone[k], b.amp[k] * static_cast<float>(std::sqrt(35.0 / 18.0)) * 1.001f)) << "bin " << k;
}
}  // namespace
