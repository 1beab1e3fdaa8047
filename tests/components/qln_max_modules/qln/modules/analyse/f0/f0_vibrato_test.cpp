// The f0 analysis on a sung vowel with vibrato: the track follows the modulated f0 at each
// frame's centre, and the rater's demodulation raises the confidence of its frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>
#include <numeric>

#include "F0Engine.h"

using namespace f0test;

namespace {

testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

}  // namespace

// A 220 Hz vowel with 5.5 Hz vibrato of +-50 cents, window and FFT of 2048 samples. The
// estimator's bound of the steady tones at this size is 2 x 0.17 bin / 3500 Hz of f0, 3.6
// cents at 44.1 kHz (3.9 at 48 kHz); the Hann window (46 ms) averages the vibrato's curvature,
// 50 cents (2 pi 5.5 Hz)^2 over the window's second moment T^2 (1/12 - 1/(2 pi^2)), about
// 1.5 to 2 cents at its turns; the modulated partials smear their peaks: 7 cents in all.
TEST(F0Vibrato, TrackFollowsTheVibratoWithinSevenCents) {
  for (double sr : {44100.0, 48000.0}) {
    SCOPED_TRACE(sr);
    Settings s;
    s.sr = sr;
    s.window = s.fft = 2048;
    double const seconds = 1.0;
    auto r = analyseSound(s, vibratoVowel(220, 5.5, 50, sr, seconds));
    double const half = 1024 / sr;
    int checked = 0;
    double worst = 0;
    for (F0Info const& i : r) {
      if (i.time < half || i.time > seconds - half) continue;
      worst = std::max(worst, std::fabs(cents(i.values[0], vibratoF0(220, 5.5, 50, i.time))));
      ++checked;
    }
    EXPECT_GT(checked, 60);
    EXPECT_LE(worst, 7.0);
  }
}

// A wide vibrato (+-100 cents at 6 Hz) moves the f0 by up to 3800 cents/s; across a rating
// window of eight periods of 220 Hz (36 ms) that is about 130 cents, and the autocorrelation at
// one period sees the upper partials drift apart. Read along the f0 track the frame's f0 is
// constant and its periodicity rises.
TEST(F0Vibrato, DemodulationRaisesTheConfidence) {
  double const sr = 44100, seconds = 1.5;
  auto const x = vibratoVowel(220, 6, 100, sr, seconds);
  // Confidence by frame time, away from the ends.
  auto rate = [&](char const* options) {
    Settings s;
    s.sr = sr;
    s.options = options;
    std::map<double, double> c;
    for (F0Info const& i : analyseSound(s, x))
      if (i.time >= 0.1 && i.time <= seconds - 0.1) c[i.time] = i.values[3];
    return c;
  };
  auto mean = [](std::map<double, double> const& c) {
    double sum = 0;
    for (auto const& e : c) sum += e.second;
    return c.empty() ? 0.0 : sum / c.size();
  };
  auto const plainRates = rate("C,Cwf=8"), demodRates = rate("Cdem,Cwf=8");
  int const plainCount = static_cast<int>(plainRates.size()), demodCount = static_cast<int>(demodRates.size());
  double const plain = mean(plainRates), demod = mean(demodRates);
  EXPECT_EQ(demodCount, plainCount) << "every frame is rated once";
  EXPECT_GT(demod, plain);

  // The frames the drift hurts most (the tenth least confident without demodulation) get
  // back at least half of what they lost to it. The 93 ms frames' estimates follow about 80 %
  // of a 6 Hz vibrato (the Hann window's transform at 0.56 cycles over its length), and the
  // loss grows with the square of the drift left, so most of it should come back; half leaves
  // room for the estimates' own errors, which bend the map between its points.
  std::vector<std::pair<double, double>> worst;
  for (auto const& e : plainRates) worst.emplace_back(e.second, e.first);
  std::sort(worst.begin(), worst.end());
  worst.resize(std::max<size_t>(1, worst.size() / 10));
  double lost = 0, regained = 0;
  for (auto const& w : worst) {
    auto const d = demodRates.find(w.second);
    ASSERT_NE(d, demodRates.end()) << w.second;
    lost += 1 - w.first;
    regained += d->second - w.first;
  }
  EXPECT_GE(regained, 0.5 * lost) << "lost " << lost / worst.size() << " a frame";
}
