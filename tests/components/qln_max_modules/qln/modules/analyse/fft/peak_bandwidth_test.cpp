// A frame's peak bandwidths four or eight at a time: bit for bit the one-peak routine's on
// interleaved amplitude spectra of noise, partials and plateaus, and the cases with too few
// peaks to group.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qln/modules/analyse/fft/peak_bandwidth.h"
#include "qln/modules/peaks/getMinMaxLists.h"

using namespace QLN_NAMESPACE;

namespace {

enum class Kind { noise, partials, plateaus, silentPeaks };

// Amplitudes at the even places of an interleaved amplitude/phase store, as frames hold them.
std::vector<float> store(Kind kind, int bins, std::mt19937& rng) {
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<float> s(2 * static_cast<size_t>(bins));
  for (int k = 0; k < bins; ++k) {
    float a = u(rng);
    if (kind == Kind::partials) a = 1e-3f * a + std::pow(std::cos(0.37f * k), 8.0f);
    if (kind == Kind::plateaus) a = std::floor(4.0f * a) / 4.0f;
    if (kind == Kind::silentPeaks && k % 7 < 3) a = 0.0f;
    s[2 * static_cast<size_t>(k)] = a;
    s[2 * static_cast<size_t>(k) + 1] = -1.0f;
  }
  return s;
}

TEST(PeakBandwidths, FourAtATimeEqualOnePeakAfterTheOther) {
  std::mt19937 rng(11);
  for (Kind kind : {Kind::noise, Kind::partials, Kind::plateaus, Kind::silentPeaks})
    for (int bins : {3, 4, 9, 33, 257, 1025}) {
      SCOPED_TRACE("kind " + std::to_string(static_cast<int>(kind)) + ", bins " + std::to_string(bins));
      std::vector<float> s = store(kind, bins, rng);
      VectorSlice<float> const amp(s.data(), bins, 2);
      LorvekVector<int> minPos, maxPos;
      getMinMaxLists(amp, minPos, maxPos);
      int const P = std::min(maxPos.size(), minPos.size() - 1);
      ASSERT_GE(P, 1);
      // Every start, so each count of peaks left over from the groups of four and of eight is
      // met, through the four-peak form and the one the processor chooses.
      for (int first = 0; first < 8; ++first) {
        if (first > P) continue;
        std::vector<float> slow(static_cast<size_t>(P) + 1, -7.0f);
        for (int m = first; m < P; ++m)
          slow[m] = peakNormalisedBandwidth(amp, minPos[m], minPos[m + 1], amp[maxPos[m]]);
        for (bool chosen : {false, true}) {
          std::vector<float> fast(slow.size(), -7.0f);
          if (chosen) peakNormalisedBandwidths(amp, minPos.data(), maxPos.data(), first, P, fast.data());
          else
            peakNormalisedBandwidthsSse(amp, minPos.data(), maxPos.data(), first, P, fast.data());
          EXPECT_EQ(0, std::memcmp(fast.data(), slow.data(), fast.size() * sizeof(float)))
              << "from peak " << first << (chosen ? "" : ", four at a time");
        }
      }
    }
}

// The grouped routine stands for the single one only if that measures what it should: a
// sinusoid's main lobe is narrower than a noise peak.
TEST(PeakBandwidths, ASinusoidsLobeIsNarrowerThanNoisePeaks) {
  int const bins = 65;
  std::vector<float> s(2 * bins, 0.0f);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(0.5f, 1.0f);
  for (int k = 0; k < bins; ++k) s[2 * k] = 0.01f * u(rng);
  // A Hann window's main lobe around bin 20.3: amplitudes of the transform's magnitude.
  for (int k = 17; k <= 24; ++k) {
    double const x = k - 20.3;
    s[2 * k] += static_cast<float>(std::fabs(std::sin(M_PI * x) / (M_PI * x * (1 - x * x))));
  }
  VectorSlice<float> const amp(s.data(), bins, 2);
  LorvekVector<int> minPos, maxPos;
  getMinMaxLists(amp, minPos, maxPos);
  int const P = std::min(maxPos.size(), minPos.size() - 1);
  std::vector<float> h(P);
  peakNormalisedBandwidths(amp, minPos.data(), maxPos.data(), 0, P, h.data());
  int sine = -1;
  for (int m = 0; m < P; ++m)
    if (maxPos[m] == 20) sine = m;
  ASSERT_GE(sine, 0);
  for (int m = 0; m < P; ++m) {
    if (m == sine || minPos[m + 1] - minPos[m] < 2) continue;
    EXPECT_LT(h[sine], h[m]) << "peak at " << maxPos[m];
  }
}

}  // namespace
