// The voiced/unvoiced cut-off as a host reads it: "-OV" records of a whole instance for a
// voiced sound whose harmonics stop at 4 kHz with noise above, a noise burst, and "-Vuf".
#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../core/interface/InterfaceSupport.h"
#include "qln/core/ArgumentVector.h"
#include "qln/core/EngineInterface.h"
#include "qln/core/RecordReaders.h"
#include "qln/core/TransformSetup.h"
#include "qln/modules/frames/IODataTag.h"

using namespace QLN_NAMESPACE;

namespace {

testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

constexpr double kRate = 44100.0;
constexpr int kL = 1024, kN = 2048;

// White noise with nothing below `low` Hz and the given RMS: random phases over the bins above.
std::vector<float> noiseAbove(double low, int n, double rmsLevel, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> phase(0.0, 2.0 * M_PI);
  std::vector<fftw_complex> spec(n / 2 + 1);
  for (int k = 0; k <= n / 2; ++k) {
    double const a = k * kRate / n >= low && k < n / 2 ? 1.0 : 0.0, p = phase(rng);
    spec[k][0] = a * std::cos(p);
    spec[k][1] = a * std::sin(p);
  }
  std::vector<double> x(n);
  fftw_plan plan = fftw_plan_dft_c2r_1d(n, spec.data(), x.data(), FFTW_ESTIMATE);
  fftw_execute(plan);
  fftw_destroy_plan(plan);
  double s = 0.0;
  for (double v : x) s += v * v;
  double const g = rmsLevel / std::sqrt(s / n);
  std::vector<float> y(n);
  for (int i = 0; i < n; ++i) y[i] = static_cast<float>(g * x[i]);
  return y;
}

// Harmonics of 150 Hz up to 4 kHz at 0.05 each, noise above 4.2 kHz.
std::vector<float> voiced(int n) {
  std::vector<float> x = noiseAbove(4200.0, n, 0.05, 3);
  for (int h = 1; h * 150.0 <= 4000.0; ++h)
    for (int i = 0; i < n; ++i) x[i] += static_cast<float>(0.05 * std::sin(2.0 * M_PI * 150.0 * h * i / kRate + 0.9 * h));
  return x;
}

// The cut-off records of x through an instance analysing with window 1024 in 2048 bins,
// oversampling 8 (the analysis's default), plus `extra` arguments; an error leaves the text in `error`.
std::vector<VufInfo> cutOffs(std::vector<float> const& x, std::vector<std::string> const& extra, std::string& error) {
  ArgumentVector args;
  for (char const* w : {"qln", "-quiet", "-M1024", "-N2048", "-A", "-Imem", "-nmt", "-numC", "1", "-oversamp", "8", "-R44100"})
    args.add(w);
  for (std::string const& w : extra) args.add(w.c_str());
  args.add("-OV");
  args.add("--");
  std::vector<VufInfo> found;
  P_handle* h = nullptr;
  if (qlninit(args.argc(), args.argv(), &h, 256, 0, nullptr)) {
    error = qln_test::errorText();
    return found;
  }
  std::vector<VufInfo> buf(64);
  auto drain = [&] {
    for (int got; (got = getOutput(h, buf.data(), static_cast<int>(buf.size()), nullptr)) > 0;)
      found.insert(found.end(), buf.begin(), buf.begin() + got);
  };
  int const n = static_cast<int>(x.size());
  for (int i = 0; i < n && error.empty(); i += 4096) {
    if (process<float const, float const>(h, x.data() + i, std::min(4096, n - i), nullptr, 0) < 0)
      error = qln_test::errorText();
    drain();
  }
  if (error.empty() && processToEOF(h) < 0) error = qln_test::errorText();
  drain();
  shutdown(h);
  return found;
}

// Records whose frames lie, with a window's margin, inside [from, to) seconds.
std::vector<VufInfo> inside(std::vector<VufInfo> const& r, double from, double to) {
  double const margin = kL / kRate;
  std::vector<VufInfo> v;
  for (VufInfo const& i : r)
    if (i.time >= from + margin && i.time <= to - margin) v.push_back(i);
  return v;
}

TEST(VoicingOutput, VoicedSoundCutsOffWhereItsHarmonicsEnd) {
  int const n = 1 << 16;
  std::string error;
  std::vector<VufInfo> const v = inside(cutOffs(voiced(n), {}, error), 0.0, n / kRate);
  ASSERT_EQ(error, "");
  ASSERT_GT(v.size(), 300u);
  // One band of the cut-off's walk: six main-lobe widths of the hanning window (its first zero
  // at 4 bins of 2048, taken as 10 with the margin the analysis adds), plus the lobe beyond the
  // last harmonic in which the walk's minimum lies.
  double const band = (6 * 10 + 10) * kRate / kN;
  for (VufInfo const& i : v) EXPECT_NEAR(i.vuf, 4000.0, band) << "at " << i.time << " s";
}

TEST(VoicingOutput, ANoiseBurstHasNoVoicedPartAndAGivenCutOffStays) {
  std::string error;
  std::vector<float> x(3 * 44100, 0.0f);
  std::vector<float> const burst = noiseAbove(0.0, 1 << 16, 0.3, 5);
  std::copy(burst.begin(), burst.begin() + 44100, x.begin() + 44100);
  std::vector<VufInfo> const noise = inside(cutOffs(x, {}, error), 1.0, 2.0);
  ASSERT_EQ(error, "");
  ASSERT_GT(noise.size(), 250u);
  // Noise looks sinusoidal now and then: the classification's error level (p = 0.1) marks
  // that share of its peaks as sinusoids, and where a few neighbouring frames agree the median
  // keeps their cut-off. Such runs stay rare; the burst as a whole has none.
  size_t voicedFrames = 0;
  for (VufInfo const& i : noise) voicedFrames += i.vuf != 0.0f;
  EXPECT_LE(voicedFrames, noise.size() / 10);
  std::vector<float> v;
  for (VufInfo const& i : noise) v.push_back(i.vuf);
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  EXPECT_EQ(v[v.size() / 2], 0.0f);

  std::vector<VufInfo> const given = inside(cutOffs(voiced(1 << 15), {"-Vuf", "3000"}, error), 0.0, (1 << 15) / kRate);
  ASSERT_EQ(error, "");
  ASSERT_GT(given.size(), 100u);
  for (VufInfo const& i : given) EXPECT_EQ(i.vuf, 3000.0f) << "\"-Vuf 3000\" at " << i.time << " s";
}

}  // namespace
