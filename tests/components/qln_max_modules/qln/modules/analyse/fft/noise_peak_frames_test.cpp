// The noise frames of the sinusoid thresholds: region lists equal to the general ones on
// spectra with and without plateaus, NaN and short lengths; the generator left where one draw
// per window sample leaves it; every peak's bandwidth as the single-peak measure gives it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "libfft/fft_plan_prepare.h"
#include "qln/modules/analyse/fft/noise_peak_frames.h"
#include "qln/modules/analyse/fft/peak_bandwidth.h"
#include "qln/modules/peaks/getMinMaxLists.h"

using namespace QLN_NAMESPACE;

namespace {

// Copies into the container both list builders take; its indices are int, hence the casts.
LorvekVector<float> spectrum(std::vector<float> const& v) {
  LorvekVector<float> x(static_cast<int>(v.size()));
  for (size_t k = 0; k < v.size(); ++k) x[static_cast<int>(k)] = v[k];
  return x;
}

// The seed fixes the values, so a failing case named "noise 257/2" can be rebuilt exactly.
std::vector<float> noise(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<float> v(static_cast<size_t>(n));
  for (float& a : v) a = u(gen);
  return v;
}

// As std::vector, the lists compare by length and by element, so a leftover tail fails the test as
// well as a wrong bin.
std::vector<int> list(LorvekVector<int> const& v) { return std::vector<int>(v.begin(), v.end()); }

}  // namespace

TEST(NoiseRegionLists, EqualTheGeneralListsOnATableOfSpectra) {
  float const nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::string name;
    std::vector<float> x;
  };
  std::vector<Case> cases;
  // Length 3 is the shortest, with a single inner bin between the two outer ones.
  for (int n : {3, 7, 8, 9, 10, 11, 12, 13, 257, 1025, 2049})
    for (unsigned seed : {1u, 2u, 3u}) cases.push_back({"noise " + std::to_string(n) + "/" + std::to_string(seed), noise(n, seed)});
  std::vector<float> up(40), down(40), zigzag(41);
  for (int k = 0; k < 40; ++k) up[k] = static_cast<float>(k), down[k] = static_cast<float>(40 - k);
  // Runs 0, 1, 0, ... and ends on 0 at bin 40, so every inner bin is a turning point.
  for (int k = 0; k < 41; ++k) zigzag[k] = k % 2 ? 1.0f : 0.0f;
  cases.push_back({"rising", up});
  cases.push_back({"falling", down});
  cases.push_back({"zigzag", zigzag});
  // Takes the spectrum by value, so each case alters its own copy and `base` stays as drawn.
  auto with = [](std::vector<float> v, std::initializer_list<std::pair<int, float>> set) {
    for (auto [k, a] : set) v[k] = a;
    return v;
  };
  std::vector<float> const base = noise(64, 7);
  cases.push_back({"plateau inside", with(base, {{20, 0.5f}, {21, 0.5f}, {22, 0.5f}})});
  cases.push_back({"plateau at bins 1 and 2", with(base, {{1, 0.9f}, {2, 0.9f}})});
  cases.push_back({"plateau at the last two analysed bins", with(base, {{61, 0.2f}, {62, 0.2f}})});
  // Bin 0 ties with bin 1 and bin 63 with bin 62: the equal pairs here each include a bin outside
  // the analysed range 1 to 62.
  cases.push_back({"equal outer bins only", with(base, {{0, base[1]}, {63, base[62]}})});
  cases.push_back({"NaN inside", with(base, {{30, nan}})});
  cases.push_back({"NaN at bin 1", with(base, {{1, nan}})});
  cases.push_back({"NaN at the last analysed bin", with(base, {{62, nan}})});
  cases.push_back({"all equal", std::vector<float>(64, 0.25f)});

  // Declared outside the loop, so `turns` enters each case with whatever the previous spectrum
  // left in it.
  std::vector<int> turns;
  LorvekVector<int> minFast, maxFast, minAll, maxAll;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    LorvekVector<float> const x = spectrum(c.x);
    // Lists left over from a longer spectrum must not show through.
    minFast.resize(300, 7);
    maxFast.resize(300, 7);
    noiseRegionLists(x, turns, minFast, maxFast);
    getMinMaxLists(x, minAll, maxAll);
    EXPECT_EQ(list(maxFast), list(maxAll));
    EXPECT_EQ(list(minFast), list(minAll));
  }
}

// Window lengths around the four-draw groups, at two FFT sizes.
TEST(NoisePeakFrames, DrawsOncePerWindowSampleAndMeasuresEveryPeak) {
  struct Case {
    int N, Lw;
  };
  for (Case cs : {Case{16, 1}, Case{16, 3}, Case{16, 4}, Case{64, 5}, Case{64, 63}, Case{1024, 1023}, Case{2048, 2048}}) {
    SCOPED_TRACE(std::to_string(cs.N) + " " + std::to_string(cs.Lw));
    libfft::fft_plan_prepare<float>(cs.N, false);
    std::vector<float> window(static_cast<size_t>(cs.Lw));
    // The half-sample offset keeps the ends above zero: a length of 1 gives the single weight 1, a
    // length of 4 gives about 0.146, 0.854, 0.854, 0.146.
    for (int k = 0; k < cs.Lw; ++k) window[k] = 0.5f - 0.5f * std::cos(6.2831853f * (k + 0.5f) / cs.Lw);
    // Both generators start from the same seed; `frames` advances `rng`, while `alone` is stepped
    // by hand as the reference.
    lorvek::random::rand48 rng(0x1330E), alone(0x1330E);
    NoisePeakFrames frames(window.data(), cs.Lw, cs.N, true, rng);
    for (int f = 0; f < 3; ++f) {
      frames.next();
      // `alone` is not restarted between frames, so the draws add up: for a window of 5 samples
      // the states are compared after 5, 10 and 15 draws.
      for (int k = 0; k < cs.Lw; ++k) alone();
      ASSERT_EQ(rng.state(), alone.state()) << "frame " << f;
      LorvekVector<float> const& amp = frames.amp();
      LorvekVector<int> const& minPos = frames.minPos();
      LorvekVector<int> const& maxPos = frames.maxPos();
      std::vector<float> const& nbd = frames.bandwidths();
      ASSERT_EQ(static_cast<int>(nbd.size()), maxPos.size());
      // Peak i lies between minima i and i + 1, so the list of minima needs one entry more than
      // the list of maxima.
      for (int i = 0; i < maxPos.size(); ++i)
        ASSERT_EQ(nbd[i], peakNormalisedBandwidth(amp, minPos[i], minPos[i + 1], amp[maxPos[i]])) << "peak " << i;
    }
  }
}

// The frames of the simulation start anywhere in the generator's sequence by this jump.
TEST(Rand48After, EqualsDrawingOneAtATime) {
  for (std::uint64_t draws : {0u, 1u, 2u, 3u, 5u, 1000u, 123457u}) {
    SCOPED_TRACE(draws);
    lorvek::random::rand48 rng(0x1330E);
    for (std::uint64_t k = 0; k < draws; ++k) rng();
    // With 0 draws this also requires that the seed given to the generator is its starting state,
    // unchanged.
    EXPECT_EQ(rand48After(0x1330E, draws), rng.state());
    // Two jumps in a row must land where a single one does; 5 draws split into 2 and 3, and 1 draw
    // into 0 and 1.
    EXPECT_EQ(rand48After(rand48After(0x1330E, draws / 2), draws - draws / 2), rng.state());
  }
}
