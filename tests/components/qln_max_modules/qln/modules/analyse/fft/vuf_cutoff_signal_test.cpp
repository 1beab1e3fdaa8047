// The final voiced/unvoiced cut-off of signals through the analysis: a voiced sound whose
// harmonics stop at 4 kHz with noise above, a noise burst, and a given cut-off.
#include <gtest/gtest.h>

#include <cmath>

#include "libfft/fft_transforms.h"
#include "voicing_test_support.h"

using namespace QLN_NAMESPACE;
using namespace qln_test;

namespace {

constexpr int kN = 2048, kL = 1024, kHop = 128;  // the default oversampling of 8
constexpr double kRate = VoicingChain::kRate;

// White noise with nothing below `low` Hz: zeroed bins of one long transform.
std::vector<double> noiseAbove(double low, int n, double amp, unsigned seed) {
  std::vector<double> x = whiteNoise(n, amp, seed);
  if (!libfft::realfft(x.data(), x.data(), n, 1, nullptr)) return {};
  int const cut = static_cast<int>(std::ceil(low * n / kRate));
  x[0] = 0;
  for (int k = 1; k < cut && 2 * k + 1 < n; ++k) x[2 * k] = x[2 * k + 1] = 0;
  libfft::realfft(x.data(), x.data(), n, -1, nullptr);
  return x;
}

// Harmonics of f0 up to 4 kHz, noise above.
std::vector<double> voiced(int n) {
  std::vector<double> x = noiseAbove(4200.0, n, 0.05, 3);
  for (int h = 1; h * 150.0 <= 4000.0; ++h) {
    std::vector<double> const p = sine(150.0 * h, kRate, n, 0.05, 0.9 * h);
    for (int k = 0; k < n; ++k) x[k] += p[k];
  }
  return x;
}

// Final cut-offs of the frames whose windows lie half a window inside [from, to) samples.
std::vector<double> steadyCutOffs(VoicingChain& c, std::vector<double> const& x, int from, int to, double vuf = -4.0) {
  std::vector<double> v;
  c.run(
      x,
      [&](AnaFrame const& f) {
        double const start = f.fhead.mInTime * kRate;
        if (start >= from + kL / 2 && start + kL + kL / 2 <= to) v.push_back(f.fhead.mVUF);
      },
      vuf);
  return v;
}

}  // namespace

TEST(VufSignal, VoicedSoundCutsOffWhereItsHarmonicsEnd) {
  VoicingChain c(kN, kL, kHop);
  int const n = 1 << 16;
  std::vector<double> const x = voiced(n);
  std::vector<double> const v = steadyCutOffs(c, x, 0, n);
  ASSERT_GT(v.size(), 100u);
  // One band of the walk (vu_nument main-lobe widths of bins), and the lobe beyond its end in
  // which the minimum after its last sinusoid lies.
  float const w = c.fft().mainLobeBins();
  double const band = (std::nearbyint(c.fft().mVuNumBands * w) + w) * kRate / kN;
  double lo = 1e9, hi = 0;
  for (double f : v) {
    lo = std::min(lo, f);
    hi = std::max(hi, f);
    EXPECT_NEAR(f, 4000.0, band);
  }
  std::printf("voiced cut-off %.1f .. %.1f Hz (band %.1f Hz)\n", lo, hi, band);
}

TEST(VufSignal, NoiseBurstHasNoVoicedPartAndAGivenCutOffStays) {
  {
    VoicingChain c(kN, kL, kHop);
    std::vector<double> x(3 * 44100, 0.0);
    std::vector<double> const burst = whiteNoise(44100, 0.3, 5);
    for (int k = 0; k < 44100; ++k) x[44100 + k] = burst[k];
    std::vector<double> const v = steadyCutOffs(c, x, 44100, 2 * 44100);
    ASSERT_GT(v.size(), 100u);
    for (double f : v) EXPECT_EQ(f, 0.0);
  }
  VoicingChain c(kN, kL, kHop);
  int const n = 1 << 16;
  std::vector<double> const v = steadyCutOffs(c, voiced(n), 0, n, 3000.0);
  ASSERT_GT(v.size(), 50u);
  for (double f : v) EXPECT_EQ(f, 3000.0) << "\"-Vuf 3000\"";
}

// Silence and near-silence: digital zero, noise whose samples are float subnormals, noise
// whose squares underflow to zero, a faint sine in faint noise, and zero again. Zero sums
// and empty medians must leave every cut-off a number: the final one 0 or above (no frame
// keeps the "not needed" state after the final stage), the raw and harmonic ones finite.
TEST(VufSignal, SilentAndNearSilentInputGivesNoNaN) {
  VoicingChain c(kN, kL, kHop);
  int const seg = 11025;
  double const levels[] = {0.0, 1e-40, 1e-20, 1e-6, 0.0};
  std::vector<double> x;
  for (int s = 0; s < 5; ++s) {
    std::vector<double> part = whiteNoise(seg, levels[s], 40 + s);
    if (s == 3) {
      std::vector<double> const p = sine(440.0, kRate, seg, 1e-5, 0.3);
      for (int k = 0; k < seg; ++k) part[k] += p[k];
    }
    x.insert(x.end(), part.begin(), part.end());
  }
  int frames = 0, bad = 0;
  c.run(x, [&](AnaFrame const& f) {
    ++frames;
    bool const ok = std::isfinite(f.fhead.mVUF) && f.fhead.mVUF >= 0.0 && std::isfinite(f.mRawVuf) &&
                    std::isfinite(f.mVufAux2);
    if (!ok && bad++ < 5)
      ADD_FAILURE() << "frame at " << f.fhead.mInTime << " s: cut-off " << f.fhead.mVUF << ", raw " << f.mRawVuf
                    << ", harmonic " << f.mVufAux2;
  });
  EXPECT_GT(frames, 300);
  EXPECT_EQ(bad, 0);
}
